/*
 * Checks measuring, wrapping, alignment and automatic sizing of text against the real fonts named
 * in the settings. SDL_ttf serves as the ruler for widths, and known font-unit figures, 2384 units
 * per line on a 2048 em, give the expected heights. PreferredSize, Layout and FitFontSize are also
 * checked against one another: wrapped lines are measured again with PreferredSize, and a fitted
 * size is tried out with it. The expected numbers hold for one particular font, so pointing the
 * settings at another breaks the tests.
 */
#include "platform/text/text_layout.hpp"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/settings.hpp"
#include "platform/text/text_test_support.hpp"

namespace platform::text {
namespace {

using testing_support::LineTexts;
using testing_support::RightEdge;

TextStyle Style(float size = 100, HAlign h = HAlign::Left, VAlign v = VAlign::Top) {
    TextStyle s;
    s.fontSize = size;
    s.hAlign = h;
    s.vAlign = v;
    return s;
}

// A limit of 0 turns wrapping off, so this is the natural width of the longest line.
float Width(const std::string& text, float size = 100) {
    return PreferredSize(text, Style(size), 0).width;
}

// DejaVu Sans at 2048 pixels per em measures in font units.
class SdlFont {
public:
    // Starts SDL_ttf if that has not been done yet and leaves it running. Hinting is off because
    // it may alter glyph advances and throw the comparison off. A failed open leaves font_ null,
    // so callers check it before Width.
    explicit SdlFont(const std::string& path) {
        if (!TTF_WasInit()) TTF_Init();
        font_ = TTF_OpenFont(path.c_str(), 2048);
        if (font_) TTF_SetFontHinting(font_, TTF_HINTING_NONE);
    }
    ~SdlFont() {
        if (font_) TTF_CloseFont(font_);
    }
    float Width(const std::string& text, float size) const {
        int w = 0, h = 0;
        TTF_SizeUTF8(font_, text.c_str(), &w, &h);
        return static_cast<float>(w) * size / 2048.f;
    }
    TTF_Font* font_ = nullptr;
};

TEST(TextLayoutTest, MeasuresWithTheRealFont) {
    const SdlFont regular(Settings::Get().fontRegular);
    const SdlFont bold(Settings::Get().fontBold);
    ASSERT_NE(regular.font_, nullptr);
    ASSERT_NE(bold.font_, nullptr);
    for (const char* text : {"Hello", "AVATAR Wave", "Mmmmm iiiii", "Ça été déjà ŒUVRE"}) {
        SCOPED_TRACE(text);
        // The same figure as SDL_ttf's own measure of the line, which is what gets drawn.
        EXPECT_NEAR(Width(text), regular.Width(text, 100), 1e-3);
        EXPECT_NEAR(Width(std::string("<b>") + text + "</b>"), bold.Width(text, 100), 1e-3);
    }
    // DejaVu Sans: 'x' is 1212 units wide, lines are 2384 units apart, on a 2048 em.
    EXPECT_FLOAT_EQ(Width("x", 2048), 1212);
    EXPECT_FLOAT_EQ(PreferredSize("x", Style(2048), 0).height, 2384);
    // A tab is four spaces of room; control characters take none.
    EXPECT_FLOAT_EQ(Width("a\tb"), Width("a    b"));
    // The literal is split so that b is not read as part of the hex escape. The three bytes after
    // it are a UTF-8 byte order mark, which must take no room either.
    EXPECT_FLOAT_EQ(Width("a\x01\x1b"
                          "b\xef\xbb\xbf"),
                    Width("ab"));
    EXPECT_EQ(LineTexts(Layout("a\tb", Style(100), 1000, 1000)), std::vector<std::string>{"ab"});
}

TEST(TextLayoutTest, MetricsScaleWithTheFontSize) {
    const std::string text = "The quick brown fox, <b>jumps</b> over the lazy dog.";
    const Size at100 = PreferredSize(text, Style(100), 0);
    const Size at25 = PreferredSize(text, Style(25), 0);
    EXPECT_FLOAT_EQ(at25.width * 4, at100.width);
    EXPECT_FLOAT_EQ(at25.height * 4, at100.height);
    // Wrapping at a proportional width gives the same lines.
    EXPECT_EQ(LineTexts(Layout(text, Style(100), 1500, 1e6)),
              LineTexts(Layout(text, Style(25), 375, 1e6)));
}

struct WrapCase {
    const char* name;
    std::string text;
    float limit;  // canvas units, at font size 100
    std::vector<std::string> lines;
    // Counts empty lines too, which the lines above leave out because they have no runs.
    int lineCount;
};

TEST(TextLayoutTest, WrapsAtSpacesHyphensAndInsideOverlongWords) {
    const float oneTwo = Width("one two");
    // Limits are built from measured widths, with one unit to spare where rounding must not
    // decide. Five spaces before "three" overrun the limit but hang past the edge instead of
    // starting a line. CR LF counts as one break, and a final line break opens one more empty
    // line: a, empty, b, empty makes 4.
    const WrapCase cases[] = {
        {"fits", "one two three", Width("one two three"), {"one two three"}, 1},
        {"breaks at the last space", "one two three", oneTwo + 1, {"one two", "three"}, 2},
        {"exact width fits", "one two three", oneTwo, {"one two", "three"}, 2},
        {"spaces hang at the break", "one two     three", oneTwo + 1, {"one two", "three"}, 2},
        {"no limit", "one two three", 0, {"one two three"}, 1},
        {"hyphen", "well-known", Width("known") + 1, {"well-", "known"}, 2},
        {"ideographs",
         "\u4e00\u4e8c\u4e09\u56db",
         Width("\u4e00\u4e8c") + 1,
         {"\u4e00\u4e8c", "\u4e09\u56db"},
         2},
        {"no-break space holds",
         "go one\u00a0two",
         Width("one\u00a0two") + 1,
         {"go", "one\u00a0two"},
         2},
        {"line breaks", "a\nb<br>c\r\nd\re<BR/>f", 0, {"a", "b", "c", "d", "e", "f"}, 6},
        {"empty lines count", "a\n\nb\n", 0, {"a", "b"}, 4},
        {"empty text", "", 100, {}, 0},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TextLayout layout = Layout(c.text, Style(100), c.limit, 1e6);
        EXPECT_EQ(LineTexts(layout), c.lines);
        EXPECT_EQ(layout.lineCount, c.lineCount);
        const Size preferred = PreferredSize(c.text, Style(100), c.limit);
        EXPECT_FLOAT_EQ(preferred.height, layout.height);
        EXPECT_FLOAT_EQ(preferred.height, c.lineCount * 116.40625f);  // 2384 / 2048 x 100
        if (c.limit > 0) {
            EXPECT_LE(preferred.width, c.limit + 1e-3f);
        }
    }
}

TEST(TextLayoutTest, AWordWiderThanTheLineIsCutWhereItNoLongerFits) {
    const std::string word = "Constantinople";
    // Leading spaces stay on the first line and use up its width; a line of nothing but spaces
    // would fail the fullness check below.
    for (const std::string prefix : {"", "   "}) {
        for (const float share : {0.35f, 0.5f, 0.8f}) {
            const float limit = Width(word) * share;
            SCOPED_TRACE(testing::Message() << '"' << prefix << "\" at " << limit);
            const auto lines = LineTexts(Layout(prefix + word, Style(100), limit, 1e6));
            ASSERT_GE(lines.size(), 2u);
            std::string joined;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                joined += lines[i];
                EXPECT_LE(Width(lines[i]), limit + 1e-3f);
                if (i + 1 < lines.size()) {  // each cut line is as full as it can be
                    // The first character of the next line would have gone over the limit. Taking
                    // one byte works because the word is plain ASCII.
                    EXPECT_GT(Width(lines[i] + lines[i + 1].substr(0, 1)), limit);
                }
            }
            EXPECT_EQ(joined, prefix + word);
        }
    }
}

TEST(TextLayoutTest, NoWrapKeepsOneLinePerParagraph) {
    TextStyle s = Style(100);
    s.wrap = false;
    const TextLayout layout = Layout("one two three\nfour", s, 50, 1000);
    EXPECT_EQ(LineTexts(layout), (std::vector<std::string>{"one two three", "four"}));
    EXPECT_FLOAT_EQ(layout.width, Width("one two three"));
}

// A run's y is the top of its line and x its left edge, so alignment only shares out the free
// room: in a height of 500, Middle starts the line at (500 - 116.40625) / 2 = 191.796875.
TEST(TextLayoutTest, AlignsInTheBox) {
    const float w = Width("Hi");
    const float lineHeight = 116.40625f;
    struct Case {
        HAlign h;
        VAlign v;
        float x;
        float y;
    } const cases[] = {
        {HAlign::Left, VAlign::Top, 0, 0},
        {HAlign::Center, VAlign::Middle, (1000 - w) / 2, (500 - lineHeight) / 2},
        {HAlign::Right, VAlign::Bottom, 1000 - w, 500 - lineHeight},
        {HAlign::Justified, VAlign::Top, 0, 0},  // a last line is not stretched
    };
    for (const Case& c : cases) {
        const TextLayout layout = Layout("Hi", Style(100, c.h, c.v), 1000, 500);
        ASSERT_EQ(layout.runs.size(), 1u);
        EXPECT_FLOAT_EQ(layout.runs[0].x, c.x);
        EXPECT_FLOAT_EQ(layout.runs[0].y, c.y);
        EXPECT_FALSE(layout.overflow);
    }
    // Midline: the middle of the x-height (1120 units of 2048) sits on the box's middle.
    const TextLayout mid = Layout("Hi", Style(2048, HAlign::Left, VAlign::Midline), 5000, 4000);
    ASSERT_EQ(mid.runs.size(), 1u);
    // y plus baseline is where the letters stand; going up by 560, half the x-height, must land on
    // 2000, half the box height.
    EXPECT_FLOAT_EQ(mid.runs[0].y + mid.runs[0].baseline - 1120 / 2.f, 2000);
    // Over two lines: midway between the first x-height top and the last baseline.
    const TextLayout two = Layout("x\nx", Style(2048, HAlign::Left, VAlign::Midline), 5000, 8000);
    ASSERT_EQ(two.runs.size(), 2u);
    // Top of the x-height on the first line, then the baseline of the second; their midpoint must
    // be half of 8000.
    const float upper = two.runs[0].y + two.runs[0].baseline - 1120;
    const float lower = two.runs[1].y + two.runs[1].baseline;
    EXPECT_FLOAT_EQ((upper + lower) / 2, 4000);
}

TEST(TextLayoutTest, JustifiedLinesFillTheWidthExceptParagraphEnds) {
    const std::string text = "aa bb cc dd ee ff gg hh\nii jj";
    // Room for four words plus 20 units, too little for a space and a fifth word, so the line
    // breaks there and has 20 units to share out.
    const float box = Width("aa bb cc dd") + 20;
    const TextLayout layout = Layout(text, Style(100, HAlign::Justified), box, 1e6);
    const auto lines = LineTexts(layout);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "aa bb cc dd");
    EXPECT_EQ(lines[1], "ee ff gg hh");  // ends its paragraph: left as it is
    EXPECT_FLOAT_EQ(RightEdge(layout, 0), box);
    // RightEdge compares y for equality, which works because 116.40625 and its double are exact in
    // a float.
    const float y1 = 116.40625f;
    EXPECT_NEAR(RightEdge(layout, y1), Width("ee ff gg hh"), 1e-3);
    EXPECT_NEAR(RightEdge(layout, 2 * y1), Width("ii jj"), 1e-3);
    // Four words on the first line: three gaps of equal extra room.
    ASSERT_GE(layout.runs.size(), 4u);
    // The words of a stretched line come as separate runs. The space's own width is already inside
    // a run, so the distance measured is just the added room: 20 / 3, about 6.67.
    const float gap1 = layout.runs[1].x - (layout.runs[0].x + layout.runs[0].width);
    const float gap3 = layout.runs[3].x - (layout.runs[2].x + layout.runs[2].width);
    EXPECT_NEAR(gap1, 20.f / 3, 1e-3);
    EXPECT_NEAR(gap3, 20.f / 3, 1e-3);
}

TEST(TextLayoutTest, OverflowAndLineSpacing) {
    TextStyle s = Style(100);
    s.lineSpacing = 1.5f;
    const TextLayout layout = Layout("a\nb", s, 1000, 300);
    // Two lines of 174.609375 make 349.21875, more than the box height of 300, hence the overflow.
    EXPECT_FLOAT_EQ(layout.height, 2 * 1.5f * 116.40625f);
    EXPECT_TRUE(layout.overflow);
    ASSERT_EQ(layout.runs.size(), 2u);
    EXPECT_FLOAT_EQ(layout.runs[1].y - layout.runs[0].y, 1.5f * 116.40625f);
    // The glyphs sit in the middle of the taller line.
    const float ascent = 1901 / 20.48f, descent = 483 / 20.48f;
    // Dividing by 20.48 is scaling by 100 / 2048: ascent is about 92.82 and descent 23.58. The
    // extra 58.2 of the line is halved, which puts the baseline near 121.92.
    EXPECT_NEAR(layout.runs[0].baseline, ascent + (1.5f * 116.40625f - ascent - descent) / 2, 1e-3);
}

TEST(TextLayoutTest, MixedSizesTakeTheTallestOnTheLine) {
    const TextLayout layout = Layout("small <size=200%>BIG</size>\nnext", Style(50), 5000, 1e6);
    ASSERT_EQ(layout.lineCount, 2);
    const float tall = 100 * 2384 / 2048.f;
    ASSERT_EQ(layout.runs.size(), 3u);
    // The small run takes the height and baseline of its line, set by the text of size 100, so
    // mixed sizes stand on one baseline. The next line starts below that and adds its own
    // 58.203125.
    EXPECT_FLOAT_EQ(layout.runs[0].height, tall);
    EXPECT_FLOAT_EQ(layout.runs[1].fontSize, 100);
    EXPECT_FLOAT_EQ(layout.runs[0].baseline, layout.runs[1].baseline);
    EXPECT_FLOAT_EQ(layout.runs[2].y, tall);
    EXPECT_FLOAT_EQ(layout.height, tall + 50 * 2384 / 2048.f);
}

}  // namespace
}  // namespace platform::text

// FitFontSize: the automatic size of a label.
namespace platform::text {
namespace {

TextStyle At(float size) {
    TextStyle s;
    s.fontSize = size;
    return s;
}

// The slack of 0.001 absorbs float rounding. w must be above 0, since 0 would switch wrapping off
// in PreferredSize.
bool Fits(const std::string& text, float size, float w, float h) {
    const Size p = PreferredSize(text, At(size), w);
    return p.width <= w + 1e-3f && p.height <= h + 1e-3f;
}

struct FitCase {
    const char* name;
    std::string text;
    float min, max, width, height;
};

TEST(FitFontSizeTest, LargestSizeThatFitsBetweenMinAndMax) {
    const std::string sentence =
        "Tu ouvres la porte du grenier et une odeur de poussi\xc3\xa8re te saute au visage.";
    const FitCase cases[] = {
        {"short text keeps the maximum", "Oui", 20, 60, 800, 200},
        {"long text shrinks", sentence, 20, 60, 800, 200},
        {"a narrow box shrinks a single word", "Extraordinaire", 10, 80, 300, 500},
        {"markup sizes shrink with it", "<size=150%>Titre</size>\n" + sentence, 10, 80, 900, 300},
        {"line breaks count", "a\nb\nc\nd\ne", 10, 100, 1000, 300},
        {"nothing fits: the minimum", sentence, 30, 60, 200, 40},
        {"min above max is swapped", sentence, 60, 20, 800, 200},
        {"empty text keeps the maximum", "", 20, 60, 10, 10},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float lo = std::min(c.min, c.max), hi = std::max(c.min, c.max);
        const float size = FitFontSize(c.text, At(40), c.min, c.max, c.width, c.height);
        ASSERT_GE(size, lo);
        ASSERT_LE(size, hi);
        // When even the lower bound is too big, the result must be that bound exactly, and the
        // checks for a fit do not apply.
        if (!Fits(c.text, lo, c.width, c.height)) {
            EXPECT_EQ(size, lo);
            continue;
        }
        EXPECT_TRUE(Fits(c.text, size, c.width, c.height)) << size;
        if (size < hi) {
            // Sizes step by 0.01, so a result below the maximum must stop fitting one step higher.
            // At the maximum there is nothing larger to try.
            EXPECT_FALSE(Fits(c.text, size + 0.01f, c.width, c.height)) << size;
        }
    }
}

TEST(FitFontSizeTest, OneWordAndASentenceEndAtTheSentencesSize) {
    // Captions of one slot: each pass lowers the shared maximum to the smallest fitted size.
    const std::string captions[] = {
        "Non", "Je prends la route de la for\xc3\xaat, malgr\xc3\xa9 la nuit."};
    float shared = 1e9f;
    for (int pass = 0; pass < 3; ++pass) {
        for (const std::string& caption : captions) {
            // The cap of 72 applies until a caption has lowered shared below it; from then on
            // shared itself is the maximum, so it can go down but not up.
            shared = std::min(shared,
                              FitFontSize(caption, At(40), 18, std::min(shared, 72.f), 700, 150));
        }
    }
    EXPECT_FLOAT_EQ(shared, FitFontSize(captions[1], At(40), 18, 72, 700, 150));
    EXPECT_LT(shared, 72);
    EXPECT_EQ(FitFontSize(captions[0], At(40), 18, shared, 700, 150), shared);
}

TEST(FitFontSizeTest, AbsurdBoundsGiveASizeNotAFault) {
    const float nan = std::nanf("");
    // A NaN minimum gives way to the maximum here, and a negative minimum does not hold the size
    // down; a NaN width or a zero box counts as fitting nothing and gives the minimum.
    EXPECT_EQ(FitFontSize("abc", At(40), nan, 50, 1000, 1000), 50);
    EXPECT_EQ(FitFontSize("abc", At(40), -20, 30, 1000, 1000), 30);
    EXPECT_EQ(FitFontSize("abc", At(40), 10, 30, nan, 1000), 10);
    EXPECT_EQ(FitFontSize("abc", At(40), 10, 30, 0, 0), 10);
    const float huge =
        FitFontSize("abc", At(40), 10, std::numeric_limits<float>::infinity(), 1000, 1000);
    EXPECT_GT(huge, 100);
    EXPECT_TRUE(Fits("abc", huge, 1000, 1000));
}

// Bounds beyond the size cap once reached the 0.01 grid unclamped, overflowing its integers.
TEST(FitFontSizeTest, HugeBoundsDoNotOverflowTheSizeGrid) {
    // Neither size fits a 7.5 box, so the minimum comes back unchanged, even above the cap.
    EXPECT_EQ(FitFontSize("abc", At(40), 1e20f, 1e20f, 7.5f, 7.5f), 1e20f);
    EXPECT_EQ(FitFontSize("abc", At(40), 1e20f, 1e30f, 7.5f, 7.5f), 1e20f);
    // A reversed range with a huge end is capped like an ordinary one.
    const float reversed = FitFontSize("abc", At(40), 1e20f, 36, 1000, 1000);
    EXPECT_GT(reversed, 100);
    EXPECT_LE(reversed, 1e5f);
    EXPECT_TRUE(Fits("abc", reversed, 1000, 1000));
}

TEST(FitFontSizeTest, SizesAreMonotonicInTheBox) {
    const std::string text = "Le vent se l\xc3\xa8ve sur la lande, et la lanterne vacille.";
    float previous = 0;
    // Growing the height at a fixed width may keep the size, as at the bounds 8 and 90, but must
    // not reduce it.
    for (float height = 60; height <= 600; height += 30) {
        const float size = FitFontSize(text, At(40), 8, 90, 640, height);
        EXPECT_GE(size, previous) << height;
        previous = size;
    }
}

}  // namespace
}  // namespace platform::text
