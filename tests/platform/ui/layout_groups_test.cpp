/*
 * Checks the sizes and positions that vertical and grid groups give their children, and the height
 * a content fitter takes from a group or a label. Each test builds elements on the canvas, runs a
 * layout pass directly or through a frame, and compares rectangles. World y grows upwards, so a
 * top edge is y plus height.
 */
#include "platform/ui/layout_groups.hpp"

#include <gtest/gtest.h>

#include "platform/ui/label.hpp"
#include "ui_fixture.hpp"

using namespace platform;

namespace {

using LayoutTest = testing_support::StageTest;

// Of the four paddings, the third is the top one: the gap above child a must be 30.
TEST_F(LayoutTest, VerticalGroupStacksWithSpacingPaddingAndFitsHeight) {
    struct Case {
        ChildAlignment align;
        float aX;  // left edge of child a inside the column
    };
    // The column is 600 wide with 10 of padding on each side and child a is 300 wide. Centred, it
    // starts at 10 + (580 - 300) / 2 = 150; on the right, at 600 - 10 - 300 = 290.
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
        col.Destroy();
        loop().Frame(0.01);
    }
}

TEST_F(LayoutTest, HiddenChildrenLeaveNoGapAndChangesRelayout) {
    Element& col = Column(10, {}, ChildAlignment::UpperLeft);
    stage->UpdateLayout();
    EXPECT_FLOAT_EQ(col.Size().y, 370);
    col.Child(1)->SetShown(false);
    loop().Frame(0.01);
    EXPECT_FLOAT_EQ(col.Size().y, 160);
    // The position is that of the child's centre measured from the column's top: 100 for a, one
    // spacing of 10, then half of c's 50.
    EXPECT_FLOAT_EQ(col.Child(2)->localPosition().y, -100 - 10 - 25);
    col.Child(0)->SetSizeDelta({300, 300});
    loop().Frame(0.01);
    EXPECT_FLOAT_EQ(col.Size().y, 360);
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
    for (int i = 0; i < 7; ++i) Add(grid, "cell", {1, 1});
    stage->UpdateLayout();
    // Seven cells in three columns need three rows, the last holding one cell, with two gaps
    // between them.
    EXPECT_FLOAT_EQ(grid.Size().y, 3 * 100 + 2 * 10);
    const RectF gr = grid.WorldRect();
    const RectF c4 = grid.Child(4)->WorldRect();  // row 1, column 1
    EXPECT_FLOAT_EQ(c4.width, 200);
    EXPECT_FLOAT_EQ(c4.x - gr.x, (1000 - 640) / 2.0f + 220);
    EXPECT_FLOAT_EQ(gr.y + gr.height - (c4.y + c4.height), 110);
}

// The fitter replaces the starting height of 10 with what the label needs at width 300.
TEST_F(LayoutTest, SizeFitterFollowsALabelsPreferredHeight) {
    Element& e = Add(stage->canvas(), "text", {300, 10});
    Label& l = e.Add<Label>();
    e.Add<ContentSizeFitter>();
    l.SetText("short");
    loop().Frame(0.01);
    const float oneLine = e.Size().y;
    EXPECT_FLOAT_EQ(oneLine, l.PreferredSize("short", 300).height);
    l.SetText("a much longer text that wraps over more than one line at this width");
    loop().Frame(0.01);
    EXPECT_GT(e.Size().y, oneLine);
}

}  // namespace
