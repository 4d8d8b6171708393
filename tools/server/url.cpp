/*
 * Splits a request target into a decoded path and query fields, and prepares request text for log
 * lines. ParseTarget and QueryForLog both cut the raw text at its separators first and run
 * DecodePercent on the pieces afterwards, so an escaped "&" or "=" never splits a field. The
 * functions share no state and can be called in any order.
 */
#include "url.hpp"

#include <algorithm>
#include <cctype>

namespace morvane::tools::server {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Makes a single pass, so "%2541" gives "%41" and is not decoded again. On failure `out` keeps
// whatever was decoded before the bad escape, so callers must check the result.
bool DecodePercent(std::string_view text, bool plusIsSpace, std::string* out) {
    out->clear();
    out->reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plusIsSpace) {
            out->push_back(' ');
        } else if (text[i] != '%') {
            out->push_back(text[i]);
        } else {
            // Both digits must lie inside the text: "%4" at the end fails here, before any read
            // past it.
            const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
            const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
            if (low < 0) return false;
            // For "%2F" this is 2 * 16 + 15 = 47, a slash.
            out->push_back(static_cast<char>(high * 16 + low));
            i += 2;
        }
    }
    return true;
}

std::string Target::Param(std::string_view name) const {
    for (const auto& [key, value] : params) {
        if (key == name) return value;
    }
    return "";
}

Target ParseTarget(std::string_view target) {
    Target result;
    const auto mark = target.find('?');
    result.pathValid = DecodePercent(target.substr(0, mark), false, &result.path);
    if (mark == std::string_view::npos) return result;
    result.query = std::string(target.substr(mark + 1));
    // `rest` views `result.query`, so that string must stay unchanged until the loop ends.
    std::string_view rest = result.query;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto piece = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        // "a=1&&b" gives two fields, ("a", "1") and ("b", "").
        if (piece.empty()) continue;
        const auto equals = piece.find('=');
        std::string key, value;
        // Query fields are hints (language, availability): a malformed escape is kept as sent.
        if (!DecodePercent(piece.substr(0, equals), true, &key)) key = piece.substr(0, equals);
        if (equals != std::string_view::npos &&
            !DecodePercent(piece.substr(equals + 1), true, &value)) {
            value = piece.substr(equals + 1);
        }
        result.params.emplace_back(std::move(key), std::move(value));
    }
    return result;
}

std::string QueryForLog(std::string_view query) {
    static constexpr std::string_view kSecretNames[] = {"token", "key", "secret", "password",
                                                        "auth"};
    std::string out;
    out.reserve(query.size());
    // Unlike ParseTarget's loop, this one keeps empty pieces, so "a=1&" comes out with its
    // trailing "&".
    while (true) {
        const auto amp = query.find('&');
        const auto piece = query.substr(0, amp);
        const auto equals = piece.find('=');
        // The name as the handler reads it, so an escaped "%74oken" is caught too.
        std::string name;
        if (!DecodePercent(piece.substr(0, equals), true, &name)) name = piece.substr(0, equals);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool secret =
            equals != std::string_view::npos &&
            std::any_of(std::begin(kSecretNames), std::end(kSecretNames),
                        [&](std::string_view s) { return name.find(s) != std::string::npos; });
        // The name is written as sent, not decoded: "%74oken=abc" becomes "%74oken=-".
        out += secret ? std::string(piece.substr(0, equals)) + "=-" : std::string(piece);
        if (amp == std::string_view::npos) break;
        out += '&';
        query.remove_prefix(amp + 1);
    }
    return out;
}

std::string EscapeForLog(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so bytes from 0x80 up are not taken for control characters and pass through
    // unchanged.
    for (unsigned char c : text) {
        // Escaping the backslash too keeps a real newline, written \x0a, distinct from those four
        // characters typed literally.
        if (c < 0x20 || c == 0x7f || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace morvane::tools::server
