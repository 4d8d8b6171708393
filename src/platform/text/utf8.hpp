#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

// Decodes the code point at `at` and moves past it. Invalid, overlong or truncated sequences and
// surrogates give U+FFFD and consume one byte, so any byte string decodes without failing.
char32_t NextCodePoint(std::string_view s, std::size_t& at);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace platform::text
