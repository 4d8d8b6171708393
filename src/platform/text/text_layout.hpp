#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

enum class HAlign : int { Left, Center, Right, Justified };
// Midline: the middle of the text's x-height sits on the box's middle.
enum class VAlign : int { Top, Middle, Midline, Bottom };

// Sizes and positions are in the caller's units (canvas units on screens). The font size is the
// em size; lines are the font's line skip apart (DejaVu Sans: 1.164 x the font size) times
// `lineSpacing`. Metrics: platform/text/font_metrics.hpp.
struct TextStyle {
    float fontSize = 36;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wrap = true;
    float lineSpacing = 1.0f;
    std::uint32_t color = 0xFFFFFFFFu;  // RGBA
    bool bold = false;
    bool italic = false;
};

// A piece of one line in one style, placed in the box (origin top-left, y down).
struct GlyphRun {
    std::string text;  // UTF-8
    float x = 0;
    float y = 0;  // top of the line box
    float width = 0;
    float height = 0;
    float baseline = 0;  // from y
    float fontSize = 0;
    std::uint32_t color = 0xFFFFFFFFu;
    bool bold = false;
    bool italic = false;
};

struct TextLayout {
    float width = 0;   // of the widest line
    float height = 0;  // of all lines
    int lineCount = 0;
    bool overflow = false;  // did not fit the box's height
    std::vector<GlyphRun> runs;
};

struct Size {
    float width = 0;
    float height = 0;
};

// Lays out rich text (<b>, <i>, <color=#RRGGBB[AA]>, <size=N%>/<size=N>, <br>, "\n") in a box,
// wrapped at the box's width when `style.wrap`. Markup syntax: platform/text/rich_text.hpp.
TextLayout Layout(std::string_view rich, const TextStyle& style, float boxWidth, float boxHeight);
// The size the text wants when wrapped at `widthLimit` (<= 0: no limit).
Size PreferredSize(std::string_view rich, const TextStyle& style, float widthLimit);
// The largest font size in [minSize, maxSize] at which the text fits the box.
float FitFontSize(std::string_view rich, const TextStyle& style, float minSize, float maxSize,
                  float boxWidth, float boxHeight);
// The text without its markup.
std::string PlainText(std::string_view rich);

}  // namespace platform::text
