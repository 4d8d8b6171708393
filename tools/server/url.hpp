#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::tools::server {

// Decodes %-escapes (and '+' as a space when `plusIsSpace`, as forms and queries write it);
// false when a '%' is not followed by two hex digits.
bool DecodePercent(std::string_view text, bool plusIsSpace, std::string* out);

// A request target split into its decoded path and its query fields, in order.
struct Target {
    std::string path;
    bool pathValid = true;  // false when the path holds a malformed %-escape
    std::string query;      // as sent, without the '?'
    std::vector<std::pair<std::string, std::string>> params;

    // The first value of a query field, or "" when absent.
    std::string Param(std::string_view name) const;
};

Target ParseTarget(std::string_view target);

// A text for a log line: control characters and '\' written as \xHH, so a request cannot
// forge lines or colour the terminal.
std::string EscapeForLog(std::string_view text);

// A query as sent, for a log line, with the values of fields that may hold credentials (names
// holding "token", "key", "secret", "password" or "auth", in any case) left out: "token=-".
std::string QueryForLog(std::string_view query);

}  // namespace morvane::tools::server
