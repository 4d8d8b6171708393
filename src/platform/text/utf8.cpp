/*
 * Converts between UTF-8 bytes and code points. The decoder is meant to be called in a loop with
 * an index that it advances itself, while the encoder appends to the caller's string. Both fall
 * back to U+FFFD, so neither has an error result to check.
 */
#include "platform/text/utf8.hpp"

namespace platform::text {

// `at` must be below `s.size()`, since the lead byte is read unchecked. That byte gives the length
// and the top bits, and each continuation byte adds six more: E2 82 AC gives 2, then 0x82, then
// 0x20AC.
char32_t NextCodePoint(std::string_view s, std::size_t& at) {
    constexpr char32_t kBad = 0xFFFD;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(at);
    if (b0 < 0x80) {
        ++at;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // The smallest value that needs this length: C0 80 decodes to 0, which is below 0x80, and is
    // refused as overlong.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++at;
        return kBad;
    }
    if (at + static_cast<std::size_t>(len) > s.size()) {
        ++at;
        return kBad;
    }
    for (int k = 1; k < len; ++k) {
        const unsigned char b = byte(at + static_cast<std::size_t>(k));
        if ((b & 0xC0) != 0x80) {
            ++at;
            return kBad;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++at;
        return kBad;
    }
    at += static_cast<std::size_t>(len);
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace platform::text
