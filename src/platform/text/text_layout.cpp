/*
 * Breaks rich text into lines, places it in a box and finds the largest font size that fits. Shape
 * turns the markup into glyphs with widths in ems, and ShapeCached keeps the last result, so
 * trying another size repeats no parsing. Breaker applies a font size to the shape and yields
 * lines with their extents. Layout turns those lines into positioned runs of one style, while
 * PreferredSize and FitFontSize use just the totals. The shared cache has no lock, so the
 * measuring functions belong on one thread.
 */
#include "platform/text/text_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/text/font_metrics.hpp"
#include "platform/text/rich_text.hpp"
#include "platform/text/utf8.hpp"

namespace platform::text {
namespace {

constexpr float kFitSlack = 1e-3f;  // canvas units a measure may exceed a box by and still fit
constexpr int kTabSpaces = 4;

// U+2007, the figure space, is left out because it must not break; the no-break space U+00A0 is
// missing for the same reason. Both are measured and drawn as ordinary characters.
bool IsSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000 || (c >= 0x2000 && c <= 0x200A && c != 0x2007) ||
           c == 0x205F;
}

// Ideographic scripts break between any two characters.
bool IsIdeographic(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The characters stay at the end of their line and the break follows them. U+200B, the zero-width
// space, marks a break with nothing to see.
bool BreaksAfter(char32_t c) {
    return c == '-' || c == 0x2010 || c == 0x2013 || c == 0x2014 || c == 0x200B;
}

bool Invisible(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0xFEFF;
}

// One character with its size-independent metrics.
struct Glyph {
    char32_t cp;
    std::uint16_t style;
    float advance;  // ems
    bool space;
    bool breakBefore;  // a soft line break may come just before it
};

struct Shaped {
    std::vector<Glyph> glyphs;
    std::vector<SpanStyle> styles;
};

FontFace FaceOf(const SpanStyle& s) {
    return s.bold ? FontFace::Bold : FontFace::Regular;
}

// Reads the color, bold and italic of the style but not its font size, wrapping or alignment.
// ShapeCached relies on this: anything more that is read here must also join its comparison.
Shaped Shape(std::string_view rich, const TextStyle& style) {
    SpanStyle base;
    base.color = style.color;
    base.bold = style.bold;
    base.italic = style.italic;
    RichText parsed = ParseRichText(rich, base);
    FontMetrics& fonts = FontMetrics::Get();
    Shaped out;
    out.styles = std::move(parsed.styles);
    out.glyphs.reserve(parsed.chars.size());
    for (const RichChar& rc : parsed.chars) {
        if (Invisible(rc.cp)) continue;
        const SpanStyle& s = out.styles[rc.style];
        Glyph g{rc.cp, rc.style, 0, IsSpace(rc.cp), false};
        if (rc.cp == '\t') {
            // A tab is a fixed width of four spaces, not a jump to the next tab stop.
            g.advance = kTabSpaces * fonts.Advance(FaceOf(s), ' ');
        } else if (rc.cp != '\n') {
            g.advance = fonts.Advance(FaceOf(s), rc.cp);
        }
        if (!out.glyphs.empty()) {
            const Glyph& prev = out.glyphs.back();
            // A space does not get a break before it, so it stays with the line it ends: in "ab
            // cd" the one opportunity is before 'c'. Next to a '\n' there is none, as that breaks
            // the line anyway.
            g.breakBefore = rc.cp != '\n' && prev.cp != '\n' && !g.space &&
                            (prev.space || BreaksAfter(prev.cp) || IsIdeographic(prev.cp) ||
                             IsIdeographic(rc.cp));
        }
        out.glyphs.push_back(g);
    }
    return out;
}

// Label, PreferredSize and FitFontSize ask about the same text in a row: keep the last shape.
const Shaped& ShapeCached(std::string_view rich, const TextStyle& style) {
    // The returned reference is to this one stored shape, and the next call with a different text
    // or style overwrites it. Use it up before asking for another.
    static std::string lastText;
    static std::uint32_t lastColor = 0;
    static bool lastBold = false, lastItalic = false, valid = false;
    static unsigned lastFonts = 0;
    static Shaped last;
    const unsigned fonts = FontMetrics::Get().generation();
    if (!valid || lastText != rich || lastColor != style.color || lastBold != style.bold ||
        lastItalic != style.italic || lastFonts != fonts) {
        last = Shape(rich, style);
        lastFonts = fonts;
        lastText.assign(rich);
        lastColor = style.color;
        lastBold = style.bold;
        lastItalic = style.italic;
        valid = true;
    }
    return last;
}

struct Line {
    std::size_t begin = 0, inkEnd = 0, end = 0;  // glyphs; [inkEnd, end) are hanging spaces
    float width = 0;                             // up to the last visible glyph
    float ascent = 0, descent = 0, height = 0;   // height: baseline to the next baseline
    float baseline = 0;                          // from the line's top
    float xHeight = 0;
    bool paragraphEnd = false;
    int spaces = 0;  // stretchable spaces before inkEnd
};

struct Measured {
    std::vector<Line> lines;
    float width = 0;
    float height = 0;
};

// Ties a shape to one font size. It keeps a reference to the shape, which must outlive it, and the
// size of each style is computed once up front.
class Breaker {
public:
    Breaker(const Shaped& text, const TextStyle& style)
        : text_(text),
          fonts_(FontMetrics::Get()),
          base_(style.fontSize),
          spacing_(style.lineSpacing > 0 ? style.lineSpacing : 1) {
        sizes_.reserve(text.styles.size());
        // A negative offset may exceed the label's size: "<size=-50>" at size 30 would give -20,
        // which becomes 0.
        for (const SpanStyle& s : text.styles) sizes_.push_back(std::max(0.f, s.SizeAt(base_)));
    }

    float Size(const Glyph& g) const { return sizes_[g.style]; }
    float Advance(const Glyph& g) const { return g.advance * Size(g); }

    // Fills each line as far as it goes before starting the next. A width of 0 or less turns
    // wrapping off, leaving just the '\n' breaks. Empty text gives no lines at all.
    Measured Run(float wrapWidth) {
        Measured m;
        const auto& gs = text_.glyphs;
        const std::size_t n = gs.size();
        if (n == 0) return m;
        const bool wrap = wrapWidth > 0;
        std::size_t lineStart = 0, lastBreak = 0, firstInk = kNone;
        float pen = 0;
        std::size_t i = 0;
        while (i < n) {
            const Glyph& g = gs[i];
            if (g.cp == '\n') {
                Close(m, lineStart, i, i, true);
                lineStart = i + 1, lastBreak = 0, firstInk = kNone, pen = 0;
                ++i;
                continue;
            }
            if (g.breakBefore && i > lineStart) lastBreak = i;
            const float step = Advance(g);
            // Spaces may run past the edge, since they hang there and do not count. The first
            // visible glyph of a line is accepted even when it is too wide; otherwise the cut
            // would fall on the same glyph forever.
            if (wrap && !g.space && firstInk != kNone && pen + step > wrapWidth + kFitSlack) {
                // Break at the last opportunity after some visible text, else inside the word.
                const std::size_t cut = (lastBreak > firstInk) ? lastBreak : i;
                // With "ab cd", 10 units per glyph and a width of 40, 'd' would reach 50. The last
                // break is before 'c', so the line takes "ab " with a width of 20 and scanning
                // goes back to 'c'. A break no later than the first visible glyph is passed over,
                // as it would leave a line of nothing but spaces.
                Close(m, lineStart, cut, cut, false);
                lineStart = cut, lastBreak = 0, firstInk = kNone, pen = 0;
                i = cut;
                continue;
            }
            if (!g.space && firstInk == kNone) firstInk = i;
            pen += step;
            ++i;
        }
        // Adds the last line even when it is empty, so "a\n" counts two lines.
        Close(m, lineStart, n, n, true);
        return m;
    }

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    void Close(Measured& m, std::size_t begin, std::size_t end, std::size_t styleAt,
               bool paragraphEnd) {
        const auto& gs = text_.glyphs;
        Line line;
        line.begin = begin, line.end = end, line.paragraphEnd = paragraphEnd;
        line.inkEnd = end;
        while (line.inkEnd > begin && gs[line.inkEnd - 1].space) --line.inkEnd;
        float width = 0;
        for (std::size_t j = begin; j < line.inkEnd; ++j) {
            width += Advance(gs[j]);
            // Tabs keep their width in justified text, so they are not counted as stretchable.
            if (gs[j].space && gs[j].cp != '\t') ++line.spaces;
        }
        line.width = width;
        // An empty line takes the size of the break that ends it (or of the text's last style).
        const auto measure = [&](const Glyph& g) {
            const float size = Size(g);
            const FaceMetrics& f = fonts_.Face(FaceOf(text_.styles[g.style]));
            line.ascent = std::max(line.ascent, f.ascent * size);
            line.descent = std::max(line.descent, f.descent * size);
            line.height = std::max(line.height, f.lineSkip * size);
            line.xHeight = std::max(line.xHeight, f.xHeight * size);
        };
        if (begin < end) {
            // Hanging spaces are measured too: a large space at the end still makes its line
            // taller, though not wider.
            for (std::size_t j = begin; j < end; ++j) measure(gs[j]);
        } else {
            // After a final '\n' the position lies one past the end, so it is held to the last
            // glyph.
            measure(gs[std::min(styleAt, gs.size() - 1)]);
        }
        line.height *= spacing_;
        // What the line height has beyond ascent and descent is split evenly above and below. With
        // ascent 8, descent 2 and height 12 the baseline is at 8 + 2 / 2 = 9.
        line.baseline = line.ascent + (line.height - line.ascent - line.descent) / 2;
        m.width = std::max(m.width, line.width);
        m.height += line.height;
        m.lines.push_back(line);
    }

    const Shaped& text_;
    FontMetrics& fonts_;
    float base_;
    float spacing_;
    std::vector<float> sizes_;
};

Measured Measure(const Shaped& text, const TextStyle& style, float wrapWidth) {
    return Breaker(text, style).Run(style.wrap ? wrapWidth : 0);
}

// The room is negative when a line is wider than the box: centered text then sticks out equally on
// both sides, right-aligned text to the left. Justified lines start at the left edge.
float Offset(float room, HAlign align) {
    switch (align) {
        case HAlign::Center:
            return room / 2;
        case HAlign::Right:
            return room;
        default:
            return 0;
    }
}

}  // namespace

std::string PlainText(std::string_view rich) {
    const RichText parsed = ParseRichText(rich, SpanStyle{});
    std::string out;
    out.reserve(rich.size());
    for (const RichChar& c : parsed.chars) AppendUtf8(out, c.cp);
    return out;
}

Size PreferredSize(std::string_view rich, const TextStyle& style, float widthLimit) {
    const Measured m = Measure(ShapeCached(rich, style), style, widthLimit);
    return {m.width, m.height};
}

TextLayout Layout(std::string_view rich, const TextStyle& style, float boxWidth, float boxHeight) {
    const Shaped& text = ShapeCached(rich, style);
    Breaker metrics(text, style);
    const Measured m = metrics.Run(style.wrap ? boxWidth : 0);
    TextLayout layout;
    layout.width = m.width;
    layout.height = m.height;
    layout.lineCount = static_cast<int>(m.lines.size());
    // Tells of height alone; a line too wide for the box does not set it.
    layout.overflow = m.height > boxHeight + kFitSlack;
    if (m.lines.empty()) return layout;

    float top = 0;
    switch (style.vAlign) {
        case VAlign::Top:
            break;
        case VAlign::Middle:
            top = (boxHeight - m.height) / 2;
            break;
        case VAlign::Bottom:
            top = boxHeight - m.height;
            break;
        case VAlign::Midline: {
            // From the top of the first line's x-height to the last line's baseline.
            const Line& first = m.lines.front();
            const Line& last = m.lines.back();
            const float upper = first.baseline - first.xHeight;
            const float lower = m.height - last.height + last.baseline;
            // Centers the span between those two edges. One line with baseline 9, x-height 5 and
            // height 12 spans 4 to 9, so in a box of 40 the top is 20 - 6.5 = 13.5.
            top = boxHeight / 2 - (upper + lower) / 2;
            break;
        }
    }

    float y = top;
    for (const Line& line : m.lines) {
        const bool justify = style.hAlign == HAlign::Justified && !line.paragraphEnd &&
                             line.spaces > 0 && boxWidth > line.width;
        // Spreads the free room over the spaces: a line of 80 in a box of 100 with 4 spaces gets 5
        // more at each. The last line of a paragraph keeps its natural width.
        const float extra = justify ? (boxWidth - line.width) / static_cast<float>(line.spaces) : 0;
        float pen = Offset(boxWidth - line.width, style.hAlign);
        GlyphRun* run = nullptr;
        bool splitNext = true;
        for (std::size_t j = line.begin; j < line.inkEnd; ++j) {
            const Glyph& g = text.glyphs[j];
            const SpanStyle& s = text.styles[g.style];
            if (splitNext || !run || run->fontSize != metrics.Size(g) || run->color != s.color ||
                run->bold != s.bold || run->italic != s.italic) {
                // Adding a run may move the earlier ones in memory, so the pointer is renewed here
                // each time and not kept from before.
                run = &layout.runs.emplace_back();
                run->x = pen;
                run->y = y;
                run->height = line.height;
                run->baseline = line.baseline;
                run->fontSize = metrics.Size(g);
                run->color = s.color;
                run->bold = s.bold;
                run->italic = s.italic;
                splitNext = false;
            }
            const float advance = metrics.Advance(g);
            pen += advance;
            if (g.cp == '\t') {
                splitNext = true;  // a tab is room, not a character to draw
                run->width = pen - run->x;
                continue;
            }
            AppendUtf8(run->text, g.cp);
            run->width = pen - run->x;
            if (justify && g.space) {
                // Added after the run's width is set, so the extra room lies between two runs. The
                // next word then needs a run of its own to start at the shifted position.
                pen += extra;
                splitNext = true;
            }
        }
        y += line.height;
    }
    // Tabs at the start of a run leave it empty.
    std::erase_if(layout.runs, [](const GlyphRun& r) { return r.text.empty(); });
    return layout;
}

// Tries the largest size first, then searches between the limits by halving. When nothing fits it
// returns the minimum, so the caller may still get text that overflows.
float FitFontSize(std::string_view rich, const TextStyle& style, float minSize, float maxSize,
                  float boxWidth, float boxHeight) {
    if (!std::isfinite(minSize)) minSize = 0;
    if (!std::isfinite(maxSize)) maxSize = std::max(minSize, 1e5f);
    if (maxSize < minSize) std::swap(minSize, maxSize);
    // Capped after the swap, so a reversed range with a huge end is capped too.
    if (maxSize > 1e5f) maxSize = std::max(minSize, 1e5f);
    minSize = std::max(minSize, 0.f);
    maxSize = std::max(maxSize, 0.f);
    const Shaped& text = ShapeCached(rich, style);
    TextStyle s = style;
    const auto fits = [&](float size) {
        s.fontSize = size;
        const Measured m = Measure(text, s, boxWidth);
        // The width decides when wrapping is off or a single glyph is wider than the box.
        return m.height <= boxHeight + kFitSlack && m.width <= boxWidth + kFitSlack;
    };
    if (fits(maxSize)) return maxSize;
    // Only a minimum above the cap leaves no range, and its grid would not fit a long.
    if (maxSize <= minSize) return minSize;
    // Sizes are tried on a grid of 0.01; metrics scale linearly, so fitting is monotonic.
    long lo = static_cast<long>(std::ceil(minSize * 100.0));
    // The low end is rounded up and the high end down so that the grid stays inside the limits: a
    // minimum of 12.345 starts at 1235, which is 12.35.
    long hi = static_cast<long>(std::floor(maxSize * 100.0));
    if (lo > hi || !fits(static_cast<float>(lo) / 100.f)) return minSize;
    while (lo < hi) {
        // In this loop lo is known to fit and nothing above hi does. The middle is rounded up
        // because with lo 3 and hi 4 a lower middle would be 3 again, and a fit would change
        // nothing.
        const long mid = lo + (hi - lo + 1) / 2;
        if (fits(static_cast<float>(mid) / 100.f)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return static_cast<float>(lo) / 100.f;
}

}  // namespace platform::text
