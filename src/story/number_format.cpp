/*
 * Turns text into floats and 32-bit integers, and gives nullopt unless the whole trimmed text is a
 * number. Both float functions share one parser, which first tries a quick pass over plain digits.
 * Other spellings are rebuilt into a form std::from_chars reads, with group separators dropped and
 * the decimal separator made a point. Nothing is kept between calls.
 */
#include "story/number_format.hpp"

#include <charconv>
#include <cstdint>
#include <string>

namespace morvane {
namespace {

bool IsSpace(char c) {
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Length of a group separator at the start of `s`, 0 if there is none.
std::size_t GroupSeparatorAt(std::string_view s, char decimalSeparator) {
    if (s.empty()) return 0;
    // The decimal separator fixes the grouping: commas go with a point, spaces with a comma.
    if (decimalSeparator == '.') return s.front() == ',' ? 1 : 0;
    if (s.front() == ' ') return 1;
    if (s.starts_with("\xC2\xA0")) return 2;      // no-break space
    if (s.starts_with("\xE2\x80\xAF")) return 3;  // narrow no-break space
    return 0;
}

// from_chars reads the float with correct rounding; a value too small for a float reads as
// zero, one too large is no decimal.
// `tiny`: the magnitude is below 1, so out of range means too small.
std::optional<float> FromChars(std::string_view clean, bool tiny) {
    float value = 0;
    const char* last = clean.data() + clean.size();
    auto [ptr, ec] = std::from_chars(clean.data(), last, value, std::chars_format::general);
    // This error covers both ends of the range, so the wider type tells them apart: 1e-60 becomes
    // zero and 1e60 is refused. If a double cannot hold it either, as with 1e-400, the caller's
    // `tiny` decides.
    if (ec == std::errc::result_out_of_range) {
        double wide = 0;
        auto [p2, e2] = std::from_chars(clean.data(), last, wide, std::chars_format::general);
        if (e2 == std::errc() && p2 == last) tiny = wide < 1 && wide > -1;
        if (!tiny) return std::nullopt;
        return clean.front() == '-' ? -0.0f : 0.0f;
    }
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

std::optional<float> Parse(std::string_view text, char decimalSeparator) {
    std::string_view s = Trim(text);
    // from_chars takes no leading plus, so it is removed here. A second sign is refused, or "+-5"
    // would read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }

    // Most values are plain digits with a point: read them in place. A mantissa below 2^24 and
    // at most ten decimals are exact floats, so one division rounds exactly as from_chars does.
    {
        std::size_t i = s.empty() || s.front() != '-' ? 0 : 1;
        const bool negative = i == 1;
        bool digits = false, point = false, plain = true, tiny = true, small = true;
        uint32_t mantissa = 0;
        int decimals = 0;
        for (; i < s.size(); ++i) {
            const char c = s[i];
            if (IsDigit(c)) {
                digits = true;
                // A digit other than zero before the point means the magnitude is at least 1.
                if (c != '0' && !point) tiny = false;
                if (small) {
                    mantissa = mantissa * 10 + static_cast<uint32_t>(c - '0');
                    if (point) ++decimals;
                    // Once false this stays false and the mantissa stops growing, so it cannot
                    // overflow: below 2^24, one more digit still fits in 32 bits. It also keeps
                    // `decimals` within kPow10.
                    small = mantissa < (1u << 24) && decimals <= 10;
                }
            } else if (c == '.' && !point) {
                point = true;
            } else {
                plain = false;
                break;
            }
        }
        // With a comma as decimal separator, a text holding a point is left to the slower path,
        // which refuses "1.234".
        if (plain && (decimalSeparator == '.' || !point)) {
            if (!digits) return std::nullopt;
            if (small) {
                static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                   1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
                // "12.5" gives mantissa 125 and one decimal, so 125 / 10.
                const float v = static_cast<float>(mantissa) / kPow10[decimals];
                return negative ? -v : v;
            }
            return FromChars(s, tiny);
        }
    }

    std::string clean;  // sign, digits, ".", exponent: what from_chars reads
    clean.reserve(s.size());
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') {
        clean += '-';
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
    // Digits on one side of the separator are enough, so ",5" passes and a lone sign does not.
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
    // Only the exponent's sign is known here, so it serves as the hint for values beyond even a
    // double.
    return FromChars(clean, negativeExponent);
}

}  // namespace

std::optional<float> ParseDecimal(std::string_view text) {
    return Parse(text, '.');
}

std::optional<float> ParseLocalDecimal(std::string_view text, char decimalSeparator) {
    // Anything but a comma is treated as a point.
    return Parse(text, decimalSeparator == ',' ? ',' : '.');
}

// Group separators are not accepted here. "12a" fails because reading stops early, and 2147483648
// because it exceeds 32 bits.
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
