/*
 * Checks what text measurement falls back on when a configured label font is missing or is not a
 * font, by pointing the settings at other paths, reloading the metrics and comparing widths,
 * sources and logged errors. Settings and font metrics are shared by the whole process, so the
 * fixture saves both paths before a test and puts them back, with one more reload, afterwards.
 */
#include "platform/text/font_metrics.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/text/text_layout.hpp"

namespace platform::text {
namespace {

// Points the label fonts elsewhere for one test and restores them after.
class FontSwap : public ::testing::Test {
protected:
    void SetUp() override {
        regular_ = Settings::Get().fontRegular;
        bold_ = Settings::Get().fontBold;
    }
    void TearDown() override {
        Settings::Get().fontRegular = regular_;
        Settings::Get().fontBold = bold_;
        FontMetrics::Get().Reload();
    }
    void Use(const std::string& regular, const std::string& bold) {
        Settings::Get().fontRegular = regular;
        Settings::Get().fontBold = bold;
        FontMetrics::Get().Reload();
    }
    std::string regular_, bold_;
};

float Width(const std::string& text) {
    TextStyle s;
    s.fontSize = 100;
    return PreferredSize(text, s, 0).width;
}

TEST_F(FontSwap, AMissingBoldFontFallsBackToTheRegularOneEmboldened) {
    // Measured before the swap, while the saved fonts are still the ones in use.
    const float regularWidth = Width("Bonjour");
    LogCapture log;
    Use(regular_, "/nonexistent/Bold.ttf");
    EXPECT_TRUE(log.Contains("Font not found: /nonexistent/Bold.ttf"));
    EXPECT_EQ(FontMetrics::Get().Source(FontFace::Bold), regular_);
    EXPECT_FLOAT_EQ(Width("Bonjour"), regularWidth);
    EXPECT_GE(Width("<b>Bonjour</b>"), regularWidth);
}

TEST_F(FontSwap, AMissingRegularFontUsesTheBoldOne) {
    const float regularWidth = Width("Bonjour");
    // Bold in both slots gives the width plain text must have once the regular font is missing.
    Use(bold_, bold_);
    const float boldWidth = Width("Bonjour");
    EXPECT_GT(boldWidth, regularWidth);  // the same text is measured again after a reload
    Use(regular_, bold_);
    EXPECT_FLOAT_EQ(Width("Bonjour"), regularWidth);
    LogCapture log;
    Use("/nonexistent/Regular.ttf", bold_);
    // The capture starts after the two good reloads, so the count covers just the failing one: one
    // bad path, one error.
    EXPECT_EQ(log.Count(LogLevel::Error), 1u);
    EXPECT_FLOAT_EQ(Width("Bonjour"), boldWidth);
}

TEST_F(FontSwap, WithoutAnyFontTextIsMeasuredApproximately) {
    LogCapture log;
    Use("/nonexistent/a.ttf", "/nonexistent/b.ttf");
    EXPECT_TRUE(log.Contains("No font could be opened"));
    EXPECT_EQ(FontMetrics::Get().Source(FontFace::Regular), "");
    TextStyle s;
    s.fontSize = 100;
    // Seven characters at size 100 have to come out wider than 200 even when estimated, or the
    // break at the space would not happen.
    const TextLayout layout = Layout("abc def", s, 200, 1000);
    EXPECT_EQ(layout.lineCount, 2);
    EXPECT_GT(layout.width, 0);
    EXPECT_GT(FitFontSize("abc def", s, 10, 100, 200, 100), 10);
}

TEST_F(FontSwap, ANonFontFileIsNotAFont) {
    LogCapture log;
    Use(std::string(MORVANE_SOURCE_DIR) + "/CMakeLists.txt", bold_);
    EXPECT_EQ(log.Count(LogLevel::Error), 1u);
    EXPECT_EQ(FontMetrics::Get().Source(FontFace::Regular), bold_);
}

}  // namespace
}  // namespace platform::text
