/*
 * Checks the path from marked-up text to styled glyph runs: parsing turns UTF-8 into code points
 * that each carry an index into a table of styles, and layout groups them into runs. The tests
 * compare the plain text, the parsed characters and the finished runs, so a tag handled
 * differently by one of these shows up. Tags that cannot be understood must stay visible as typed,
 * and random input must give finite positions and sizes within bounds.
 */
#include "platform/text/rich_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/text/text_layout.hpp"

namespace platform::text {
namespace {

TextStyle Style() {
    TextStyle s;
    s.fontSize = 40;
    s.color = 0x112233FFu;
    return s;
}

struct StyleCase {
    const char* markup;
    std::string plain;
    // Style of the first visible character and of the last one.
    float firstSize, lastSize;
    std::uint32_t firstColor, lastColor;
    bool firstBold, lastBold, firstItalic, lastItalic;
};

TEST(RichTextTest, TagsStyleTheTextBetweenThem) {
    constexpr std::uint32_t kBase = 0x112233FFu;
    // Relative sizes count from the base size of 40, not from the enclosing tag: +10 inside size
    // 70 gives 50, and -15 after 1.5em (60) gives 25. A closing tag returns to the enclosing
    // value, so after 12px inside 200% the size is 80 again.
    const StyleCase cases[] = {
        {"<b>a</b>b", "ab", 40, 40, kBase, kBase, true, false, false, false},
        {"<i>a</i>b", "ab", 40, 40, kBase, kBase, false, false, true, false},
        {"<B>a</B>b", "ab", 40, 40, kBase, kBase, true, false, false, false},
        {"<color=#FF8000>a</color>b", "ab", 40, 40, 0xFF8000FFu, kBase, false, false, false, false},
        {"<color=#ff800080>a</color>b", "ab", 40, 40, 0xFF800080u, kBase, false, false, false,
         false},
        {"<color=#abc>a<color=red>b", "ab", 40, 40, 0xAABBCCFFu, 0xFF0000FFu, false, false, false,
         false},
        {"<color=\"#00FF00\">a", "a", 40, 40, 0x00FF00FFu, 0x00FF00FFu, false, false, false, false},
        {"<size=50%>a</size>b", "ab", 20, 40, kBase, kBase, false, false, false, false},
        {"<size=70>a<size=+10>b", "ab", 70, 50, kBase, kBase, false, false, false, false},
        {"<size=1.5em>a<size=-15>b", "ab", 60, 25, kBase, kBase, false, false, false, false},
        {"<size=200%><size=12px>a</size>b", "ab", 12, 80, kBase, kBase, false, false, false, false},
        {"<b><i><color=#000000>a</color></i></b>b", "ab", 40, 40, 0x000000FFu, kBase, true, false,
         true, false},
        {"<b>a<b>b</b>c</b>d", "abcd", 40, 40, kBase, kBase, true, false, false, false},
        {"a</b></color></size>b", "ab", 40, 40, kBase, kBase, false, false, false, false},
        {"<b>unclosed", "unclosed", 40, 40, kBase, kBase, true, true, false, false},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(PlainText(c.markup), c.plain);
        // A box this wide keeps the text on one line, so the front and back runs hold the first
        // and last visible characters.
        const TextLayout layout = Layout(c.markup, Style(), 10000, 1000);
        ASSERT_FALSE(layout.runs.empty());
        const GlyphRun& first = layout.runs.front();
        const GlyphRun& last = layout.runs.back();
        EXPECT_FLOAT_EQ(first.fontSize, c.firstSize);
        EXPECT_FLOAT_EQ(last.fontSize, c.lastSize);
        EXPECT_EQ(first.color, c.firstColor);
        EXPECT_EQ(last.color, c.lastColor);
        EXPECT_EQ(first.bold, c.firstBold);
        EXPECT_EQ(last.bold, c.lastBold);
        EXPECT_EQ(first.italic, c.firstItalic);
        EXPECT_EQ(last.italic, c.lastItalic);
    }
}

TEST(RichTextTest, MalformedMarkupIsShownAsText) {
    const char* const cases[] = {
        "<color=#12>x",
        "<color=>x",
        "<color=#GGGGGG>x",
        "<color=chartreuse>x",
        "<size=abc>x",
        "<size=0>x",
        "<size=-5%>x",
        "<size=>x",
        "<unknown>x",
        "<b=1>x",
        "</b=1>x",
        "<br=2>x",
        "a < b > c",
        "<b",
        "x<",
        "<<b>>",
        "<3 you",
        "<>",
        "</>",
        "<size=1e9>x",
    };
    // Each entry equals its input except the doubled-bracket one, where the inner b tag is valid
    // and is taken out, leaving the outer pair of brackets.
    const std::string expected[] = {
        "<color=#12>x",
        "<color=>x",
        "<color=#GGGGGG>x",
        "<color=chartreuse>x",
        "<size=abc>x",
        "<size=0>x",
        "<size=-5%>x",
        "<size=>x",
        "<unknown>x",
        "<b=1>x",
        "</b=1>x",
        "<br=2>x",
        "a < b > c",
        "<b",
        "x<",
        "<>",
        "<3 you",
        "<>",
        "</>",
        "<size=1e9>x",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(PlainText(cases[i]), expected[i]) << cases[i];
        const TextLayout layout = Layout(cases[i], Style(), 10000, 1000);
        std::string shown;
        for (const GlyphRun& run : layout.runs) shown += run.text;
        EXPECT_EQ(shown, expected[i]) << cases[i];
    }
}

TEST(RichTextTest, Utf8IsDecodedAndBadBytesBecomeReplacementCharacters) {
    EXPECT_EQ(PlainText("d\xc3\xa9j\xc3\xa0 \xe2\x82\xac \xf0\x9f\x98\x80"),
              "d\xc3\xa9j\xc3\xa0 \xe2\x82\xac \xf0\x9f\x98\x80");
    const std::string replacement = "\xef\xbf\xbd";
    // The literal is split because b is a hex digit and would be read as part of the escape before
    // it.
    EXPECT_EQ(PlainText("a\xff"
                        "b"),
              "a" + replacement + "b");
    EXPECT_EQ(PlainText("\xc3"), replacement);                                      // truncated
    // Each byte of a rejected sequence gets its own replacement character: two here, three for the
    // surrogate below.
    EXPECT_EQ(PlainText("\xc0\xaf"), replacement + replacement);                    // overlong '/'
    EXPECT_EQ(PlainText("\xed\xa0\x80"), replacement + replacement + replacement);  // surrogate
    const RichText parsed = ParseRichText("\xe2\x82\xac<b>\xf0\x9f\x98\x80", SpanStyle{});
    // Tags add no entry to chars: the three-byte euro sign and the four-byte emoji are one entry
    // each, and the bold tag between them shows only in the second one's style.
    ASSERT_EQ(parsed.chars.size(), 2u);
    EXPECT_EQ(parsed.chars[0].cp, U'\u20ac');
    EXPECT_EQ(parsed.chars[1].cp, U'\U0001F600');
    EXPECT_TRUE(parsed.styles[parsed.chars[1].style].bold);
}

TEST(RichTextTest, AnyInputLaysOutWithoutFault) {
    // A fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    // Bytes are picked one at a time, so the two bytes of the accented letter mostly arrive apart
    // and invalid UTF-8 turns up along with broken tags.
    const std::string alphabet =
        "<>/=#%+-bicolrsize BRr\n\r\t0123456789abcdefABCDEF\"'\xc3\xa9\xff";
    for (int n = 0; n < 2000; ++n) {
        std::string text;
        const int length = static_cast<int>(random() % 80);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        TextStyle s = Style();
        s.hAlign = static_cast<HAlign>(random() % 4);
        s.vAlign = static_cast<VAlign>(random() % 4);
        // Zero is a possible width and means no wrapping, so wrapped and unwrapped layouts can
        // both occur.
        const float width = static_cast<float>(random() % 400);
        const TextLayout layout = Layout(text, s, width, 300);
        for (const GlyphRun& run : layout.runs) {
            ASSERT_FALSE(run.text.empty());
            ASSERT_TRUE(std::isfinite(run.x) && std::isfinite(run.y)) << text;
        }
        const float size = FitFontSize(text, s, 10, 60, width, 300);
        ASSERT_TRUE(size >= 10 && size <= 60) << text;
    }
}

TEST(RichTextTest, StylesAreSharedBetweenEqualSpans) {
    const RichText parsed =
        ParseRichText("<b>a</b>b<b>c</b><color=#FFFFFFFF>d</color>", SpanStyle{});
    ASSERT_EQ(parsed.chars.size(), 4u);
    EXPECT_EQ(parsed.chars[0].style, parsed.chars[2].style);
    EXPECT_EQ(parsed.chars[1].style, parsed.chars[3].style);  // white is the base colour
    // Four characters need two styles: bold for a and c, the base for b and d.
    EXPECT_EQ(parsed.styles.size(), 2u);
}

}  // namespace
}  // namespace platform::text
