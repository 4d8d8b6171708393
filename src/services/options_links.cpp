/*
 * Builds address strings: escaped query text, a mail link and document addresses under a web host.
 * It only returns text and opens nothing.
 */
#include "services/options_links.hpp"

#include <cctype>

namespace morvane {

namespace {
// The form escaping of the platform: letters, digits and "-_.~" as they are, a space as "+",
// every other byte as %XX.
std::string FormEscape(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: std::isalnum is undefined for negative values, and the shift
    // below needs 0 to 255.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High four bits first: "&" is 0x26 and becomes "%26".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
}  // namespace

std::string OptionsLinks::MyEscapeURL(std::string_view url) {
    std::string escaped = FormEscape(url);
    std::string out;
    out.reserve(escaped.size());
    for (char c : escaped) {
        // A "+" here can only be a former space, so "a b+c" ends as "a%20b%2Bc".
        if (c == '+') {
            out += "%20";
        } else {
            out += c;
        }
    }
    return out;
}

std::string OptionsLinks::Mail(const std::string& supportMail) {
    return "mailto:" + supportMail + "?subject=" + MyEscapeURL("") + "&body=" + MyEscapeURL("");
}

std::string OptionsLinks::Document(const std::string& webHost, const std::string& name) {
    // An empty host returns the name alone, without a leading slash.
    if (webHost.empty() || webHost.back() == '/') return webHost + name;
    return webHost + "/" + name;
}

}  // namespace morvane
