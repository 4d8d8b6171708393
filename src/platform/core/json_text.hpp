#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

// The one way we write JSON: a byte of a string that is not UTF-8 becomes U+FFFD instead of
// aborting the write. `indent` < 0 writes one line.
std::string JsonText(const nlohmann::json& doc, int indent = -1);
std::string JsonText(const nlohmann::ordered_json& doc, int indent = -1);

}  // namespace platform
