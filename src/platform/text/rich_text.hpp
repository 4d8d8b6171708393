#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::text {

// The style of a stretch of rich text. Its font size is `scale` x the label's size + `offset`,
// so one parse serves every font size the automatic sizing tries.
struct SpanStyle {
    float scale = 1;
    float offset = 0;
    std::uint32_t color = 0xFFFFFFFFu;  // RGBA
    bool bold = false;
    bool italic = false;
    float SizeAt(float base) const { return base * scale + offset; }
};

struct RichChar {
    char32_t cp;  // '\n' for every line break (<br>, "\n", "\r\n", "\r")
    std::uint16_t style;
};

struct RichText {
    std::vector<RichChar> chars;
    std::vector<SpanStyle> styles;  // styles[0] is the label's own
};

// Tags (names case-insensitive): <b> <i> <color=#RGB|#RGBA|#RRGGBB|#RRGGBBAA|name>
// <size=N|Npx|N%|Nem|+N|-N> with their closing tags, and <br>. A tag that is unknown or has a bad
// value is ordinary text; a closing tag with nothing open is dropped.
RichText ParseRichText(std::string_view rich, const SpanStyle& base);

}  // namespace platform::text
