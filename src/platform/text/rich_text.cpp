/*
 * Turns marked-up text into a flat list of characters, each with an index into a table of distinct
 * styles. Parser::Run walks the text once and offers each '<...>' to Tag; what Tag refuses is
 * emitted as plain characters. Accepted tags push or pop one stack per attribute, and the next
 * emitted character combines the stack tops with the base style. Sizes stay as a scale and an
 * offset, so the result does not depend on the label's font size.
 */
#include "platform/text/rich_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "platform/text/utf8.hpp"

namespace platform::text {
namespace {

// Longer "tags" are text: this also keeps a stray '<' from scanning the rest of a long text.
constexpr std::size_t kMaxTagLength = 64;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Strips one pair of matching quotes and the blanks inside and outside it, so "' red '" gives
// "red". A lone or mismatched quote stays and makes the value fail later.
std::string_view Unquote(std::string_view s) {
    s = Trim(s);
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
        s = Trim(s.substr(1, s.size() - 2));
    }
    return s;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Gives the color as 0xRRGGBBAA, opaque unless the value carries its own alpha. Names ignore case;
// a wrong digit count or a character that is not hexadecimal gives nothing.
std::optional<std::uint32_t> ParseColor(std::string_view v) {
    static const std::map<std::string, std::uint32_t, std::less<>> kNamed = {
        {"aqua", 0x00FFFFFF},    {"black", 0x000000FF},     {"blue", 0x0000FFFF},
        {"brown", 0xA52A2AFF},   {"cyan", 0x00FFFFFF},      {"darkblue", 0x0000A0FF},
        {"fuchsia", 0xFF00FFFF}, {"green", 0x008000FF},     {"grey", 0x808080FF},
        {"gray", 0x808080FF},    {"lightblue", 0xADD8E6FF}, {"lime", 0x00FF00FF},
        {"magenta", 0xFF00FFFF}, {"maroon", 0x800000FF},    {"navy", 0x000080FF},
        {"olive", 0x808000FF},   {"orange", 0xFFA500FF},    {"purple", 0x800080FF},
        {"red", 0xFF0000FF},     {"silver", 0xC0C0C0FF},    {"teal", 0x008080FF},
        {"white", 0xFFFFFFFF},   {"yellow", 0xFFFF00FF},
    };
    if (v.empty()) return std::nullopt;
    if (v.front() != '#') {
        const auto it = kNamed.find(Lower(v));
        if (it == kNamed.end()) return std::nullopt;
        return it->second;
    }
    v.remove_prefix(1);
    std::array<int, 8> d{};
    if (v.size() != 3 && v.size() != 4 && v.size() != 6 && v.size() != 8) return std::nullopt;
    for (std::size_t i = 0; i < v.size(); ++i) {
        d[i] = Hex(v[i]);
        if (d[i] < 0) return std::nullopt;
    }
    std::uint32_t r, g, b, a = 0xFF;
    if (v.size() <= 4) {  // #RGB and #RGBA: each digit doubled
        // Times 17 repeats a hex digit: 8 becomes 136, or 0x88, so #F80 gives 0xFF8800FF.
        r = static_cast<std::uint32_t>(d[0] * 17), g = static_cast<std::uint32_t>(d[1] * 17);
        b = static_cast<std::uint32_t>(d[2] * 17);
        if (v.size() == 4) a = static_cast<std::uint32_t>(d[3] * 17);
    } else {
        r = static_cast<std::uint32_t>(d[0] * 16 + d[1]);
        g = static_cast<std::uint32_t>(d[2] * 16 + d[3]);
        b = static_cast<std::uint32_t>(d[4] * 16 + d[5]);
        if (v.size() == 8) a = static_cast<std::uint32_t>(d[6] * 16 + d[7]);
    }
    return (r << 24) | (g << 16) | (b << 8) | a;
}

std::optional<float> ParseNumber(std::string_view v) {
    float out = 0;
    const auto res = std::from_chars(v.data(), v.data() + v.size(), out);
    // The number must fill the whole value, so "12abc" is refused and not read as 12.
    if (res.ec != std::errc() || res.ptr != v.data() + v.size()) return std::nullopt;
    // Written as a negation so that NaN, which fails every comparison, is refused too. The upper
    // bound also shuts out infinity.
    if (!(out >= 0) || out > 100000) return std::nullopt;
    return out;
}

// The size a <size=...> value gives as (scale of the label's size, offset).
std::optional<std::pair<float, float>> ParseSize(std::string_view v) {
    if (v.empty()) return std::nullopt;
    // A signed value is an offset from the label's size: "+4" gives (1, 4) and "-4" gives (1, -4).
    // ParseNumber refuses negatives, so "+-4" is no size. Further down, "150%" gives (1.5, 0),
    // "2em" gives (2, 0), and both "30" and "30px" give (0, 30), which ignores the label's size.
    if (v.front() == '+' || v.front() == '-') {
        const auto n = ParseNumber(v.substr(1));
        if (!n) return std::nullopt;
        return std::pair<float, float>{1.f, v.front() == '-' ? -*n : *n};
    }
    const auto ends = [&](std::string_view suffix) {
        return v.size() > suffix.size() && Lower(v.substr(v.size() - suffix.size())) == suffix;
    };
    if (ends("%")) {
        const auto n = ParseNumber(v.substr(0, v.size() - 1));
        if (!n || *n <= 0) return std::nullopt;
        return std::pair<float, float>{*n / 100.f, 0.f};
    }
    if (ends("em")) {
        const auto n = ParseNumber(v.substr(0, v.size() - 2));
        if (!n || *n <= 0) return std::nullopt;
        return std::pair<float, float>{*n, 0.f};
    }
    if (ends("px")) v.remove_suffix(2);
    const auto n = ParseNumber(v);
    if (!n || *n <= 0) return std::nullopt;
    return std::pair<float, float>{0.f, *n};
}

// Serves a single text: Run moves the result out at the end, and the stacks and style table are
// not cleared for another.
class Parser {
public:
    Parser(const SpanStyle& base) : base_(base) {
        // The base style is entered first, so index 0 is the label's own, and tags that lead back
        // to it find that entry again.
        out_.styles.push_back(base);
        styleIndex_[Key(base)] = 0;
    }

    RichText Run(std::string_view s) {
        std::size_t i = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '<') {
                // Leaves room for '<', up to kMaxTagLength characters and '>'. The search ends
                // there even when no '>' is found.
                const std::size_t limit = std::min(s.size(), i + 2 + kMaxTagLength);
                const std::size_t close = s.substr(0, limit).find('>', i + 1);
                // When Tag refuses, just the '<' is emitted and scanning goes on right behind it.
                // In "<x<b>" the first attempt reads "x<b" and fails, but "<b>" is still found.
                if (close != std::string_view::npos && Tag(s.substr(i + 1, close - i - 1))) {
                    i = close + 1;
                    continue;
                }
            }
            if (c == '\r') {
                Emit('\n');
                i += (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
                continue;
            }
            Emit(NextCodePoint(s, i));
        }
        return std::move(out_);
    }

private:
    using StyleKey = std::tuple<float, float, std::uint32_t, bool, bool>;
    static StyleKey Key(const SpanStyle& s) {
        return {s.scale, s.offset, s.color, s.bold, s.italic};
    }

    // Returns true when the tag is consumed and false when its characters should appear as text.
    // It must not change any state before returning false, since the same characters are then
    // emitted.
    bool Tag(std::string_view content) {
        // The name follows '<' or '</' at once: "a < b > c" is text.
        if (content.empty() || content.front() == ' ' || content.front() == '\t') return false;
        const bool closing = !content.empty() && content.front() == '/';
        if (closing) content.remove_prefix(1);
        if (content.empty() || content.front() == ' ' || content.front() == '\t') return false;
        const std::size_t eq = content.find('=');
        // Without '=' the position is npos and substr takes the whole content. Trimming lets "<b
        // >" and "<size = 20>" work.
        const std::string name = Lower(Trim(content.substr(0, eq)));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : Unquote(content.substr(eq + 1));
        const bool hasValue = eq != std::string_view::npos;

        if (closing) {
            if (hasValue) return false;
            if (name == "b") return Pop(bold_);
            if (name == "i") return Pop(italic_);
            if (name == "color") return Pop(colors_);
            if (name == "size") return Pop(sizes_);
            return false;
        }
        if ((name == "br" || name == "br/" || name == "br /") && !hasValue) {
            Emit('\n');
            return true;
        }
        if (name == "b" && !hasValue) return Push(bold_, true);
        if (name == "i" && !hasValue) return Push(italic_, true);
        if (name == "color" && hasValue) {
            const auto color = ParseColor(value);
            // A color that does not parse pushes nothing, so the whole tag shows up as text.
            return color && Push(colors_, *color);
        }
        if (name == "size" && hasValue) {
            const auto size = ParseSize(value);
            return size && Push(sizes_, *size);
        }
        return false;
    }

    template <class T>
    bool Push(std::vector<T>& stack, T value) {
        stack.push_back(value);
        // The style is worked out at the next character, not here, so tags with no text between
        // them, as in "<b><i></i></b>", add no entry to the style table.
        dirty_ = true;
        return true;
    }
    template <class T>
    bool Pop(std::vector<T>& stack) {
        // Each attribute has its own stack, so tags may close in a different order than they
        // opened: after "<b><i></b>" the text is still italic.
        if (!stack.empty()) stack.pop_back();
        dirty_ = true;
        return true;
    }

    void Emit(char32_t cp) {
        if (dirty_) {
            current_ = StyleFor();
            dirty_ = false;
        }
        out_.chars.push_back({cp, current_});
    }

    // The innermost color and size replace the outer ones and do not add up: "<size=50%>" inside
    // another "<size=50%>" is still half the label's size. Bold and italic can be added to the
    // base but not taken away from it.
    std::uint16_t StyleFor() {
        SpanStyle s = base_;
        if (!bold_.empty()) s.bold = true;
        if (!italic_.empty()) s.italic = true;
        if (!colors_.empty()) s.color = colors_.back();
        if (!sizes_.empty()) s.scale = sizes_.back().first, s.offset = sizes_.back().second;
        // Offers the index the style would get if appended. If an equal style exists its index is
        // used instead, which keeps the table free of duplicates.
        const auto [it, added] = styleIndex_.try_emplace(Key(s), out_.styles.size());
        if (added) {
            // Indexes must fit the 16 bits of RichChar::style. The map entry is removed again
            // because no style was stored behind it.
            if (out_.styles.size() >= 0xFFFF) {  // absurd markup: keep the last style
                styleIndex_.erase(it);
                return current_;
            }
            out_.styles.push_back(s);
        }
        return static_cast<std::uint16_t>(it->second);
    }

    SpanStyle base_;
    RichText out_;
    std::map<StyleKey, std::size_t> styleIndex_;
    std::vector<bool> bold_, italic_;
    std::vector<std::uint32_t> colors_;
    std::vector<std::pair<float, float>> sizes_;
    std::uint16_t current_ = 0;
    bool dirty_ = false;
};

}  // namespace

RichText ParseRichText(std::string_view rich, const SpanStyle& base) {
    return Parser(base).Run(rich);
}

}  // namespace platform::text
