#include "story/number_format.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace morvane {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Length of a group separator at the start of `s`, 0 if there is none.
std::size_t GroupSeparatorAt(std::string_view s, char decimalSeparator) {
    if (s.empty()) return 0;
    if (decimalSeparator == '.') return s.front() == ',' ? 1 : 0;
    if (s.front() == ' ') return 1;
    if (s.starts_with("\xC2\xA0")) return 2;      // no-break space
    if (s.starts_with("\xE2\x80\xAF")) return 3;  // narrow no-break space
    return 0;
}

std::optional<float> Parse(std::string_view text, char decimalSeparator) {
    std::string_view s = Trim(text);
    std::string clean;  // sign, digits, ".", exponent: what from_chars reads
    clean.reserve(s.size());
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') clean += '-';
        ++i;
    }
    bool digits = false;
    while (i < s.size()) {
        if (IsDigit(s[i])) {
            clean += s[i++];
            digits = true;
        } else if (std::size_t n = digits ? GroupSeparatorAt(s.substr(i), decimalSeparator) : 0) {
            i += n;
        } else {
            break;
        }
    }
    if (i < s.size() && s[i] == decimalSeparator) {
        clean += '.';
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            clean += s[i++];
            digits = true;
        }
    }
    if (!digits) return std::nullopt;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        clean += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negativeExponent = s[i] == '-';
            clean += s[i++];
        }
        if (i >= s.size() || !IsDigit(s[i])) return std::nullopt;
        while (i < s.size() && IsDigit(s[i])) clean += s[i++];
    }
    if (i != s.size()) return std::nullopt;

    double value = 0;
    const char* first = clean.data();
    const char* last = clean.data() + clean.size();
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        if (!negativeExponent) return std::nullopt;
        value = clean.front() == '-' ? -0.0 : 0.0;  // too small: reads as zero
    } else if (ec != std::errc() || ptr != last) {
        return std::nullopt;
    }
    if (std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(value);
}

}  // namespace

std::optional<float> ParseDecimal(std::string_view text) { return Parse(text, '.'); }

std::optional<float> ParseLocalDecimal(std::string_view text, char decimalSeparator) {
    return Parse(text, decimalSeparator == ',' ? ',' : '.');
}

std::optional<int32_t> ParseInteger(std::string_view text) {
    std::string_view s = Trim(text);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace morvane
