#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// The one way we write JSON: a byte of a string that is not UTF-8 becomes U+FFFD instead of
// aborting the write. `indent` < 0 writes one line.
std::string JsonText(const nlohmann::json& doc, int indent = -1);
std::string JsonText(const nlohmann::ordered_json& doc, int indent = -1);

// `text` as a JSON string, quotes included, appended to `out` in one pass over a buffer
// reserved once: the bytes JsonText writes for it. For texts of megabytes (a pushed script).
void AppendJsonString(std::string& out, std::string_view text);

// Reads the JSON string that starts at `text[at]` (its opening quote) into `out` in one pass,
// and moves `at` past the closing quote. False, with `at` and `out` unspecified, when it is not
// a well-formed string of UTF-8: the caller then leaves the text to the full parser, which
// reports the fault.
bool ReadJsonString(std::string_view text, std::size_t& at, std::string& out);

}  // namespace platform
