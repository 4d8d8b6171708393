#include "platform/core/json_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// The length of the well-formed UTF-8 sequence (RFC 3629, as the JSON library checks it) that
// starts at `p`, a byte of 0x80 or more; 0 when it is not one.
std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    const std::size_t left = static_cast<std::size_t>(end - p);
    auto tail = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !tail(1) || !tail(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !tail(1) || !tail(2) || !tail(3)) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
        if (c == 0xF4 && p[1] > 0x8F) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

// Writes a code point as UTF-8 at `w`; past what it wrote. A \\u escape takes six bytes or
// more and gives four at most, so the room made for the text suffices.
char* AppendUtf8(char* w, unsigned code) {
    if (code < 0x80) {
        *w++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *w++ = static_cast<char>(0xC0 | (code >> 6));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (code >> 12));
        *w++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (code >> 18));
        *w++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return w;
}

// Eight bytes at a time: a mask whose lowest set bit marks the first byte that a JSON string
// cannot hold as it is (a quote, a back-slash, a control character or a byte of 0x80 or more).
// Borrows can only set bits above that first byte, so the lowest one is exact.
constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
inline std::uint64_t Special(const unsigned char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    auto zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    return zero(x ^ (kOnes * '"')) | zero(x ^ (kOnes * '\\')) | ((x - kOnes * 0x20) & ~x & kHigh) |
           (x & kHigh);
}

// Copies the next eight bytes from `p` to `w` (both must have that many) and says how many of
// them are plain, so kept: all eight, or those before the first special one.
inline std::size_t CopyPlain(const unsigned char* p, char* w) {
    const std::uint64_t special = Special(p);
    std::memcpy(w, p, 8);
    return special == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(special) / 8);
}

// Four hex digits at `p`, or -1.
int Hex4(const char* p) {
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

std::string JsonText(const nlohmann::json& doc, int indent) {
    return doc.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonText(const nlohmann::ordered_json& doc, int indent) {
    return doc.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void AppendJsonString(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    // Written through a pointer into room made once for the usual text (an escape in eight
    // bytes); a text with more escapes makes more room as it goes.
    std::size_t room = text.size() + text.size() / 8 + 16;
    out.resize(start + room);
    char* w = out.data() + start;
    char* limit = out.data() + out.size();
    *w++ = '"';
    static constexpr char kHex[] = "0123456789abcdef";
    while (p < end) {
        // Room for eight bytes copied and one escape after up to seven of them.
        if (limit - w < 16) {
            const std::size_t used = static_cast<std::size_t>(w - out.data());
            room += room / 2 + static_cast<std::size_t>(end - p) + 16;
            out.resize(start + room);
            w = out.data() + used;
            limit = out.data() + out.size();
        }
        if (end - p >= 8) {
            const std::size_t plain = CopyPlain(p, w);
            w += plain;
            p += plain;
            if (plain == 8) continue;
        }
        const unsigned char c = *p;
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            *w++ = static_cast<char>(c);
            ++p;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t n = Utf8Length(p, end);
            if (n == 0) {
                // Bytes that are not UTF-8: the library's own replacement, byte for byte.
                out.resize(start);
                out += JsonText(nlohmann::json(text));
                return;
            }
            for (std::size_t i = 0; i < n; ++i) *w++ = static_cast<char>(p[i]);
            p += n;
            continue;
        }
        *w++ = '\\';
        switch (c) {
            case '"': *w++ = '"'; break;
            case '\\': *w++ = '\\'; break;
            case '\b': *w++ = 'b'; break;
            case '\f': *w++ = 'f'; break;
            case '\n': *w++ = 'n'; break;
            case '\r': *w++ = 'r'; break;
            case '\t': *w++ = 't'; break;
            default:
                *w++ = 'u';
                *w++ = '0';
                *w++ = '0';
                *w++ = kHex[c >> 4];
                *w++ = kHex[c & 0xF];
        }
        ++p;
    }
    *w++ = '"';
    out.resize(static_cast<std::size_t>(w - out.data()));
}

bool ReadJsonString(std::string_view text, std::size_t& at, std::string& out) {
    if (at >= text.size() || text[at] != '"') return false;
    const char* p = text.data() + at + 1;
    const char* end = text.data() + text.size();
    // Written through a pointer into room for a short value; one that outgrows it gets room
    // for all the text left at once, which no value can exceed (a pushed script is read with
    // one copy, not a dozen doublings).
    std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(end - p), 256);
    out.resize(room);
    char* w = out.data();
    for (;;) {
        // Room for eight bytes copied and a character after up to seven of them.
        if (static_cast<std::size_t>(w - out.data()) + 16 > room) {
            const std::size_t used = static_cast<std::size_t>(w - out.data());
            room = used + static_cast<std::size_t>(end - p) + 16;
            out.resize(room);
            w = out.data() + used;
        }
        if (end - p >= 8) {
            const std::size_t plain = CopyPlain(reinterpret_cast<const unsigned char*>(p), w);
            w += plain;
            p += plain;
            if (plain == 8) continue;
        }
        if (p == end) return false;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') break;
        if (c >= 0x20 && c != '\\' && c < 0x80) {
            *w++ = *p++;
            continue;
        }
        if (c < 0x20) return false;
        if (c >= 0x80) {
            const auto* u = reinterpret_cast<const unsigned char*>(p);
            const std::size_t n = Utf8Length(u, reinterpret_cast<const unsigned char*>(end));
            if (n == 0) return false;
            for (std::size_t i = 0; i < n; ++i) *w++ = p[i];
            p += n;
            continue;
        }
        if (end - p < 2) return false;
        switch (p[1]) {
            case '"': *w++ = '"'; break;
            case '\\': *w++ = '\\'; break;
            case '/': *w++ = '/'; break;
            case 'b': *w++ = '\b'; break;
            case 'f': *w++ = '\f'; break;
            case 'n': *w++ = '\n'; break;
            case 'r': *w++ = '\r'; break;
            case 't': *w++ = '\t'; break;
            case 'u': {
                if (end - p < 6) return false;
                int code = Hex4(p + 2);
                if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // A high surrogate must be followed by a low one.
                    if (end - p < 12 || p[6] != '\\' || p[7] != 'u') return false;
                    const int low = Hex4(p + 8);
                    if (low < 0xDC00 || low > 0xDFFF) return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                }
                w = AppendUtf8(w, static_cast<unsigned>(code));
                p += 6;
                continue;
            }
            default: return false;
        }
        p += 2;
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    at = static_cast<std::size_t>(p + 1 - text.data());
    return true;
}

}  // namespace platform
