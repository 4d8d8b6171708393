#pragma once
#include <nlohmann/json.hpp>

#include "script_lint.hpp"

namespace morvane::tools {

// The whole model as read, every field under its own name, plus the findings (and the fault).
nlohmann::ordered_json ToJson(const Report& report);

}  // namespace morvane::tools
