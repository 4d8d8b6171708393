#pragma once
#include <nlohmann/json.hpp>

#include "catalogue/user.hpp"
#include "story/serie.hpp"

namespace morvane::tools {

// A save as JSON: {"User": {...}} or {"Serie": {...}}, every saved member in the order of
// its class, maps as objects in their order, null strings as null, enumerations by name.
nlohmann::ordered_json ToJson(const User& u);
nlohmann::ordered_json ToJson(const Serie& s);
// Throws std::runtime_error naming the member at fault.
User UserFromJson(const nlohmann::ordered_json& j);
Serie SerieFromJson(const nlohmann::ordered_json& j);

}  // namespace morvane::tools
