/*
 * Checks the search for the largest font size at which a text fits a box. Rather than fixed sizes,
 * which would depend on the font, most checks measure the text again at the returned size and just
 * above it. The rest cover bounds that are reversed, huge or not numbers, and the repeated fitting
 * of captions that share one size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/text/text_layout.hpp"

namespace platform::text {
namespace {

TextStyle At(float size) {
    TextStyle s;
    s.fontSize = size;
    return s;
}

// Measures with wrapping at the box width. The small tolerance absorbs float rounding, so a text
// that exactly fills the box still counts as fitting.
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
    // Accented letters are written as UTF-8 bytes. A hex escape swallows any hex digits after it,
    // so mind the next letter when changing such a text.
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
        // When even the smallest size is too big, the answer must be exactly that size, and the
        // checks below do not apply.
        if (!Fits(c.text, lo, c.width, c.height)) {
            EXPECT_EQ(size, lo);
            continue;
        }
        EXPECT_TRUE(Fits(c.text, size, c.width, c.height)) << size;
        // Below the maximum, one step of 0.01 more must overflow the box; otherwise the search
        // stopped too early.
        if (size < hi) {
            EXPECT_FALSE(Fits(c.text, size + 0.01f, c.width, c.height)) << size;
        }
    }
}

TEST(FitFontSizeTest, OneWordAndASentenceEndAtTheSentencesSize) {
    // Captions of one slot: each pass lowers the shared maximum to the smallest fitted size.
    const std::string captions[] = {
        "Non", "Je prends la route de la for\xc3\xaat, malgr\xc3\xa9 la nuit."};
    // Starts above any real size, so the first call is bounded by 72 alone.
    float shared = 1e9f;
    for (int pass = 0; pass < 3; ++pass) {
        for (const std::string& caption : captions) {
            shared = std::min(shared,
                              FitFontSize(caption, At(40), 18, std::min(shared, 72.f), 700, 150));
        }
    }
    // The long sentence decides: later passes must neither shrink the shared size further nor let
    // the short word raise it.
    EXPECT_FLOAT_EQ(shared, FitFontSize(captions[1], At(40), 18, 72, 700, 150));
    EXPECT_LT(shared, 72);
    EXPECT_EQ(FitFontSize(captions[0], At(40), 18, shared, 700, 150), shared);
}

TEST(FitFontSizeTest, AbsurdBoundsGiveASizeNotAFault) {
    const float nan = std::nanf("");
    // A minimum that is not a number leaves the maximum in charge. The result of 50 also shows
    // that the 40 in the style is no ceiling.
    EXPECT_EQ(FitFontSize("abc", At(40), nan, 50, 1000, 1000), 50);
    EXPECT_EQ(FitFontSize("abc", At(40), -20, 30, 1000, 1000), 30);
    // A width that is not a number, like an empty box, counts as nothing fitting and gives the
    // minimum.
    EXPECT_EQ(FitFontSize("abc", At(40), 10, 30, nan, 1000), 10);
    EXPECT_EQ(FitFontSize("abc", At(40), 10, 30, 0, 0), 10);
    const float huge =
        FitFontSize("abc", At(40), 10, std::numeric_limits<float>::infinity(), 1000, 1000);
    EXPECT_GT(huge, 100);
    EXPECT_TRUE(Fits("abc", huge, 1000, 1000));
}

// Bounds beyond the size cap once reached the 0.01 grid unclamped, overflowing its integers.
TEST(FitFontSizeTest, HugeBoundsDoNotOverflowTheSizeGrid) {
    // Nothing fits at such sizes, so the lower bound comes back unchanged, even far above the cap.
    EXPECT_EQ(FitFontSize("abc", At(40), 1e20f, 1e20f, 7.5f, 7.5f), 1e20f);
    EXPECT_EQ(FitFontSize("abc", At(40), 1e20f, 1e30f, 7.5f, 7.5f), 1e20f);
    // A reversed range with a huge end is capped like an ordinary one.
    const float reversed = FitFontSize("abc", At(40), 1e20f, 36, 1000, 1000);
    EXPECT_GT(reversed, 100);
    EXPECT_LE(reversed, 1e5f);
    EXPECT_TRUE(Fits("abc", reversed, 1000, 1000));
}

// Runs through 19 heights from 60 to 600 at a fixed width: a taller box may keep the size or raise
// it, but never lower it.
TEST(FitFontSizeTest, SizesAreMonotonicInTheBox) {
    const std::string text = "Le vent se l\xc3\xa8ve sur la lande, et la lanterne vacille.";
    float previous = 0;
    for (float height = 60; height <= 600; height += 30) {
        const float size = FitFontSize(text, At(40), 8, 90, 640, height);
        EXPECT_GE(size, previous) << height;
        previous = size;
    }
}

}  // namespace
}  // namespace platform::text
