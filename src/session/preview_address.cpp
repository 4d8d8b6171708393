/*
 * Checks a host typed by the user and builds the socket and picture addresses from it. Both
 * builders insert the host as it stands, so it must have passed IsPreviewHost first; only the
 * picture name is encoded.
 */
#include "session/preview_address.hpp"

namespace morvane {
namespace {
// ASCII only, whatever the locale.
bool AsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool AsciiHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
}  // namespace

bool IsPreviewHost(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (host.front() == '[') {
        // Only the characters between the brackets are checked, not the address's structure.
        // "[::1]" passes, while "[]" is too short.
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2)) {
            if (!AsciiHex(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        }
        return true;
    }
    for (char c : host) {
        // A colon is refused outside brackets, so "host:80" cannot bring its own port.
        if (!AsciiAlnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    }
    return true;
}

std::string PreviewSocketAddress(const std::string& host, int port) {
    return "ws://" + host + ":" + std::to_string(port);
}

std::string PreviewPictureAddress(const std::string& host, int port, std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "http://" + host + ":" + std::to_string(port) + "/";
    for (const char ch : name) {
        // Without the unsigned cast, a byte above 127 could be negative and index outside kHex.
        // "a/b" becomes "a%2Fb", and the byte 0xC3 becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (AsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace morvane
