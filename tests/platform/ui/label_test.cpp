#include "platform/ui/label.hpp"

#include <gtest/gtest.h>

#include "platform/text/text_layout.hpp"
#include "ui_fixture.hpp"

using namespace platform;

namespace {

using LayoutTest = testing_support::StageTest;

TEST_F(LayoutTest, LabelAutoSizeUsesTheTextMeasure) {
    Element& box = Add(stage->canvas(), "box", {400, 100});
    Label& label = box.Add<Label>();
    label.SetFontSizeRange(10, 80);
    label.SetAutoSize(true);
    label.SetText("a text long enough to need several lines in a narrow box");
    loop().Frame(0.01);
    const float fitted = label.CurrentFontSize();
    // The measure the label promises: the fitted size is the text interface's own answer.
    EXPECT_FLOAT_EQ(fitted, text::FitFontSize(label.text(), label.Style(80), 10, 80, 400, 100));
    EXPECT_LE(text::PreferredSize(label.text(), label.Style(fitted), 400).height, 100);
    EXPECT_LT(fitted, 80);
    // A larger box lets the text grow; a lower maximum caps it.
    box.SetSizeDelta({1000, 600});
    loop().Frame(0.01);
    EXPECT_GT(label.CurrentFontSize(), fitted);
    label.SetMaxFontSize(12);
    label.ForceLayout();
    EXPECT_LE(label.CurrentFontSize(), 12);
    // Without auto size the font size is the set one.
    label.SetAutoSize(false);
    label.SetFontSize(33);
    EXPECT_FLOAT_EQ(label.CurrentFontSize(), 33);
    const text::Size p = label.PreferredSize("some words", 1024);
    EXPECT_EQ(p.height, text::PreferredSize("some words", label.Style(33), 1024).height);
}

}  // namespace
