/*
 * Covers the layout pass from several sides: where groups put children, how a fitter derives a
 * height, which elements a frame visits and how a label picks its font size. Most tests start from
 * the column built by the fixture, change one thing and run a frame. UpdateLayout and ForceRebuild
 * give results without a frame. After a plain property change, sizes stay old until one of these
 * has run.
 */
#include <gtest/gtest.h>

#include "platform/text/text_layout.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_groups.hpp"
#include "ui_fixture.hpp"

using namespace platform;

namespace {

// Adds the shared column to the stage fixture. The expected numbers in the tests are sums over its
// child heights of 100, 200 and 50, so changing a child here changes them all.
class LayoutTest : public testing_support::StageTest {
protected:
    // A column 600 wide pinned to the top of the canvas, with three children 100, 200, 50 high.
    Element& Column(float spacing, Padding padding, ChildAlignment align) {
        Element& col = stage->canvas().CreateChild("column");
        // Both anchors are the same point, so the column does not stretch with the canvas and its
        // size delta is its size. With the pivot on the top edge as well, a change of height moves
        // only the bottom edge.
        col.SetAnchors({0.5f, 1}, {0.5f, 1});
        col.SetPivot({0.5f, 1});
        col.SetSizeDelta({600, 0});
        auto& g = col.Add<VerticalLayoutGroup>();
        g.spacing = spacing;
        g.padding = padding;
        g.childAlignment = align;
        // The height was set to 0 above; the fitter fills it in from the group's spacing, padding
        // and children once a layout pass runs.
        col.Add<ContentSizeFitter>();
        Add(col, "a", {300, 100});
        Add(col, "b", {600, 200});
        Add(col, "c", {100, 50});
        return col;
    }
};

TEST_F(LayoutTest, VerticalGroupStacksWithSpacingPaddingAndFitsHeight) {
    struct Case {
        ChildAlignment align;
        float aX;  // left edge of child a inside the column
    };
    // Only the horizontal alignment differs between the cases, so the height of 460 and the
    // vertical gaps must come out the same in all three.
    for (auto c : {Case{ChildAlignment::UpperLeft, 10}, Case{ChildAlignment::UpperCenter, 150},
                   Case{ChildAlignment::UpperRight, 290}}) {
        Element& col = Column(20, {10, 10, 30, 40}, c.align);
        stage->UpdateLayout();
        EXPECT_FLOAT_EQ(col.Size().y, 30 + 100 + 20 + 200 + 20 + 50 + 40);
        const RectF colRect = col.WorldRect();
        const RectF a = col.Child(0)->WorldRect(), b = col.Child(1)->WorldRect();
        EXPECT_FLOAT_EQ(colRect.y + colRect.height - (a.y + a.height), 30);
        EXPECT_FLOAT_EQ(a.x - colRect.x, c.aX);
        EXPECT_FLOAT_EQ(a.y - (b.y + b.height), 20);  // spacing between a and b
        // Each case gets a new column, so the old one is destroyed and a frame run before the loop
        // goes on.
        col.Destroy();
        loop().Frame(0.01);
    }
}

TEST_F(LayoutTest, HiddenChildrenLeaveNoGapAndChangesRelayout) {
    Element& col = Column(10, {}, ChildAlignment::UpperLeft);
    stage->UpdateLayout();
    EXPECT_FLOAT_EQ(col.Size().y, 370);
    // Hiding b takes away its height and one spacing: 370 - 200 - 10 = 160. A group that only
    // skipped the height would give 170.
    col.Child(1)->SetShown(false);
    loop().Frame(0.01);
    EXPECT_FLOAT_EQ(col.Size().y, 160);
    EXPECT_FLOAT_EQ(col.Child(2)->localPosition().y, -100 - 10 - 25);
    col.Child(0)->SetSizeDelta({300, 300});
    loop().Frame(0.01);
    EXPECT_FLOAT_EQ(col.Size().y, 360);
    // With b hidden and c gone, a is alone and no spacing is left, so the height is just its 300.
    col.Child(2)->Destroy();
    loop().Frame(0.01);
    EXPECT_FLOAT_EQ(col.Size().y, 300);
}

TEST_F(LayoutTest, GridPlacesCellsInRows) {
    Element& grid = stage->canvas().CreateChild("grid");
    grid.SetSizeDelta({1000, 0});
    auto& g = grid.Add<GridLayoutGroup>();
    g.cellSize = {200, 100};
    g.spacing = {20, 10};
    g.columnCount = 3;
    g.childAlignment = ChildAlignment::UpperCenter;
    grid.Add<ContentSizeFitter>();
    // The cells ask for 1 by 1, so the width of 200 checked below can only come from the group's
    // cellSize.
    for (int i = 0; i < 7; ++i) Add(grid, "cell", {1, 1});
    stage->UpdateLayout();
    EXPECT_FLOAT_EQ(grid.Size().y, 3 * 100 + 2 * 10);
    const RectF gr = grid.WorldRect();
    const RectF c4 = grid.Child(4)->WorldRect();  // row 1, column 1
    EXPECT_FLOAT_EQ(c4.width, 200);
    // A row is 3 * 200 + 2 * 20 = 640 wide, which leaves 180 on each side of the 1000. The second
    // column starts one cell and one gap later, at 180 + 220 = 400.
    EXPECT_FLOAT_EQ(c4.x - gr.x, (1000 - 640) / 2.0f + 220);
    EXPECT_FLOAT_EQ(gr.y + gr.height - (c4.y + c4.height), 110);
}

// Counts its layout runs, to show which elements a pass visits.
struct Probe : Component {
    int runs = 0;
    std::string TypeName() const override { return "Probe"; }
    // A clone starts with a count of 0 and does not take over the runs of its source.
    std::unique_ptr<Component> Clone() const override { return std::make_unique<Probe>(); }
    void OnLayout() override { ++runs; }
};

TEST_F(LayoutTest, CleanFramesRunNoLayoutAndChangesRunOnlyTheirPart) {
    Element& col = Column(0, {}, ChildAlignment::UpperLeft);
    Probe& colProbe = col.Add<Probe>();
    Probe& aProbe = col.Child(0)->Add<Probe>();
    Probe& cProbe = col.Child(2)->Add<Probe>();
    // The first frame lays out the new column, so the counts taken after it are the baseline for
    // everything below.
    loop().Frame(0.01);
    const int colRuns = colProbe.runs, aRuns = aProbe.runs, cRuns = cProbe.runs;
    loop().Advance(0.5);
    EXPECT_EQ(colProbe.runs, colRuns);
    EXPECT_EQ(aProbe.runs, aRuns);
    col.Child(0)->SetSizeDelta({300, 120});
    loop().Frame(0.01);
    // Only a rise is asked for, not an exact count, so a pass may visit an element more than once.
    EXPECT_GT(colProbe.runs, colRuns);  // the group places its children again
    EXPECT_GT(aProbe.runs, aRuns);
    EXPECT_EQ(cProbe.runs, cRuns);  // a sibling that did not change is not visited
    // Moving an element needs no layout.
    const int after = colProbe.runs;
    col.SetAnchoredPosition({0, 500});
    loop().Frame(0.01);
    EXPECT_EQ(colProbe.runs, after);
}

TEST_F(LayoutTest, ForcedRebuildLaysOutASubtreeAtOnce) {
    Element& col = Column(5, {}, ChildAlignment::UpperLeft);
    stage->ForceRebuild(col);
    // No frame has run: 100 + 200 + 50 plus two spacings of 5. Adding d later brings 40 and one
    // more spacing, hence 405.
    EXPECT_FLOAT_EQ(col.Size().y, 360);
    Add(col, "d", {10, 40});
    EXPECT_FLOAT_EQ(col.Size().y, 360);  // not yet
    stage->ForceRebuild(col);
    EXPECT_FLOAT_EQ(col.Size().y, 405);
}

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
    // The chosen size has to be one at which the wrapped text really fits the box height of 100.
    EXPECT_LE(text::PreferredSize(label.text(), label.Style(fitted), 400).height, 100);
    EXPECT_LT(fitted, 80);
    // A larger box lets the text grow; a lower maximum caps it.
    box.SetSizeDelta({1000, 600});
    loop().Frame(0.01);
    EXPECT_GT(label.CurrentFontSize(), fitted);
    label.SetMaxFontSize(12);
    // Runs the label's layout at once, so the new maximum can be checked without another frame.
    label.ForceLayout();
    EXPECT_LE(label.CurrentFontSize(), 12);
    // Without auto size the font size is the set one.
    label.SetAutoSize(false);
    label.SetFontSize(33);
    EXPECT_FLOAT_EQ(label.CurrentFontSize(), 33);
    const text::Size p = label.PreferredSize("some words", 1024);
    EXPECT_EQ(p.height, text::PreferredSize("some words", label.Style(33), 1024).height);
}

TEST_F(LayoutTest, SizeFitterFollowsALabelsPreferredHeight) {
    Element& e = Add(stage->canvas(), "text", {300, 10});
    Label& l = e.Add<Label>();
    e.Add<ContentSizeFitter>();
    l.SetText("short");
    loop().Frame(0.01);
    const float oneLine = e.Size().y;
    // The label is measured at the element's width of 300, as wrapping decides the height.
    EXPECT_FLOAT_EQ(oneLine, l.PreferredSize("short", 300).height);
    l.SetText("a much longer text that wraps over more than one line at this width");
    loop().Frame(0.01);
    EXPECT_GT(e.Size().y, oneLine);
}

}  // namespace
