/*
 * Checks how UI elements turn anchors, pivot, offset and size into rectangles, and how the element
 * tree finds, orders and destroys its children. The layout tests set up a parent of known size and
 * compare WorldRect or ScreenRect with numbers worked out by hand, y pointing up. The tests on the
 * stage add what needs a screen or a running loop: canvas scale, and destruction in two steps,
 * detached at once and freed when a frame has run.
 */
#include <gtest/gtest.h>

#include "platform/ui/element.hpp"
#include "platform/ui/image.hpp"
#include "ui_fixture.hpp"

using namespace platform;

namespace {

class ElementStage : public testing_support::StageTest {};

// Parent 1000 x 800 with its pivot at the centre.
struct RectCase {
    const char* what;
    Vec2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    RectF expectedLocal;  // in the parent's space (bottom-left corner, size)
};

class RectMath : public ::testing::TestWithParam<RectCase> {};

// The parent sits at the origin with a central pivot, so world coordinates equal its own space and
// its bottom-left corner is at (-500, -400).
TEST_P(RectMath, ChildRectangleInParentSpace) {
    const RectCase& c = GetParam();
    Element parent("parent");
    parent.SetSizeDelta({1000, 800});
    Element& child = parent.CreateChild("child");
    child.SetAnchors(c.anchorMin, c.anchorMax);
    child.SetPivot(c.pivot);
    child.SetAnchoredPosition(c.anchoredPosition);
    child.SetSizeDelta(c.sizeDelta);
    const RectF r = child.WorldRect();
    EXPECT_NEAR(r.x, c.expectedLocal.x, 1e-3) << c.what;
    EXPECT_NEAR(r.y, c.expectedLocal.y, 1e-3) << c.what;
    EXPECT_NEAR(r.width, c.expectedLocal.width, 1e-3) << c.what;
    EXPECT_NEAR(r.height, c.expectedLocal.height, 1e-3) << c.what;
}

// Offset of a fully stretched child with a central pivot: unequal insets move its centre by half
// their difference. Left 30 and right 70 give -20, top 100 and bottom 20 give -40. The size delta
// has to shrink by the sums of the insets.
Vec2 Margins(float l, float r, float t, float b) {
    return {0.5f * (l - r), 0.5f * (b - t)};
}

// For the top-left case the anchor is at (-500, 400) and the offset puts the pivot at (-490, 380);
// the height of 50 hangs below it, so the bottom is 330. In the stretch at the top the width is
// 1000 - 40 and the bottom is 400 - 10 - 100 = 290. Tests are named by index because the
// descriptions hold spaces and commas, which test names do not allow.
INSTANTIATE_TEST_SUITE_P(
    Anchors, RectMath,
    ::testing::Values(
        RectCase{"centred",
                 {0.5f, 0.5f},
                 {0.5f, 0.5f},
                 {0.5f, 0.5f},
                 {0, 0},
                 {100, 50},
                 {-50, -25, 100, 50}},
        RectCase{"top-left anchor, top-left pivot",
                 {0, 1},
                 {0, 1},
                 {0, 1},
                 {10, -20},
                 {100, 50},
                 {-490, 330, 100, 50}},
        RectCase{"bottom-right pivot",
                 {1, 0},
                 {1, 0},
                 {1, 0},
                 {-10, 10},
                 {100, 50},
                 {390, -390, 100, 50}},
        RectCase{
            "full stretch", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {-500, -400, 1000, 800}},
        RectCase{"stretch with negative size delta",
                 {0, 0},
                 {1, 1},
                 {0.5f, 0.5f},
                 {0, 0},
                 {-100, -60},
                 {-450, -370, 900, 740}},
        RectCase{"horizontal stretch at top",
                 {0, 1},
                 {1, 1},
                 {0.5f, 1},
                 {0, -10},
                 {-40, 100},
                 {-480, 290, 960, 100}},
        // A bubble inset from its slot by margins left 30, right 70, top 100, bottom 20.
        RectCase{"margins as insets",
                 {0, 0},
                 {1, 1},
                 {0.5f, 0.5f},
                 Margins(30, 70, 100, 20),
                 {-30 - 70, -100 - 20},
                 {-470, -380, 900, 680}},
        // Negative margins mean the same insets computed from the text height elsewhere; the
        // maths is the same with a zero margin on one side.
        RectCase{"inset on one side",
                 {0, 0},
                 {1, 1},
                 {0.5f, 0.5f},
                 Margins(0, 0, 680, 0),
                 {0, -680},
                 {-500, -400, 1000, 120}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ElementTransform, LocalPositionFollowsAnchoredPositionAndScaleRotationCompose) {
    Element parent("p");
    parent.SetSizeDelta({1000, 1000});
    Element& c = parent.CreateChild("c");
    c.SetAnchors({0, 1}, {0, 1});
    c.SetPivot({0.5f, 1});
    c.SetSizeDelta({200, 100});
    c.SetAnchoredPosition({100, -50});
    // Top-left anchor of a centred parent is at (-500, 500).
    EXPECT_FLOAT_EQ(c.localPosition().x, -400);
    EXPECT_FLOAT_EQ(c.localPosition().y, 450);
    // Works the other way round: the centre of the parent is 500 right of and 500 below the
    // anchor. Depth has no part in anchoring and is kept as given.
    c.SetLocalPosition({0, 0, 3});
    EXPECT_FLOAT_EQ(c.anchoredPosition().x, 500);
    EXPECT_FLOAT_EQ(c.anchoredPosition().y, -500);
    EXPECT_FLOAT_EQ(c.localPosition().z, 3);

    c.SetLocalScale({2, 0.5f, 1});
    RectF r = c.WorldRect();
    EXPECT_NEAR(r.width, 400, 1e-3);
    EXPECT_NEAR(r.height, 50, 1e-3);
    // Scale is set back so that the rotation is measured alone; a quarter turn swaps the 200 and
    // the 100.
    c.SetLocalScale({1, 1, 1});
    c.SetLocalRotation({0, 0, 90});
    r = c.WorldRect();
    EXPECT_NEAR(r.width, 100, 1e-3);
    EXPECT_NEAR(r.height, 200, 1e-3);
    // Turned half round the vertical axis the rectangle mirrors but keeps its footprint.
    c.SetLocalRotation({0, 180, 0});
    r = c.WorldRect();
    EXPECT_NEAR(r.width, 200, 1e-3);
}

TEST(ElementTransform, ParentChangesReachCachedChildren) {
    Element root("root");
    root.SetSizeDelta({100, 100});
    Element& a = root.CreateChild("a");
    Element& b = a.CreateChild("b");
    b.SetAnchors({0, 0}, {1, 1});
    b.SetSizeDelta({0, 0});
    // Reading before the change matters: a rectangle remembered from here would be out of date
    // below. b has no size of its own and takes the width of a.
    EXPECT_FLOAT_EQ(b.WorldRect().width, 100);
    a.SetSizeDelta({300, 100});
    EXPECT_FLOAT_EQ(b.WorldRect().width, 300);
    root.SetAnchoredPosition({50, 0});
    // a is 300 wide and centred on the root, now at 50, so the left edge is at -100. The move
    // comes from two levels up.
    EXPECT_FLOAT_EQ(b.WorldRect().x, 50 - 150);
}

TEST_F(ElementStage, CanvasScaleFollowsScreenWidth) {
    // The canvas stays 1080 wide: 540 / 1080 gives the scale 0.5, and the height becomes 960 / 0.5
    // = 1920.
    stage->SetScreenSize(540, 960);
    EXPECT_FLOAT_EQ(stage->canvasScale(), 0.5f);
    EXPECT_FLOAT_EQ(stage->canvas().Size().x, 1080);
    EXPECT_FLOAT_EQ(stage->canvas().Size().y, 1920);
    Element& e = stage->canvas().CreateChild("e");
    e.SetAnchors({0, 0}, {0, 0});
    e.SetPivot({0, 0});
    e.SetSizeDelta({200, 100});
    e.SetAnchoredPosition({100, 100});
    // Anchored at the bottom-left corner, so each number is simply halved on the screen.
    EXPECT_EQ(e.ScreenRect(), (RectF{50, 50, 100, 50}));
}

TEST(ElementTree, FindChildrenSiblingIndexAndComponents) {
    Element root("root");
    Element& a = root.CreateChild("a");
    // Two elements share this name, and the one under the earlier sibling has to be found.
    Element& dupFirst = a.CreateChild("dup");
    Element& b = root.CreateChild("b");
    b.CreateChild("dup");
    Element& hidden = b.CreateChild("hidden");
    hidden.SetShown(false);
    hidden.Add<Image>();
    EXPECT_EQ(root.Find("dup"), &dupFirst);  // first in depth-first order
    EXPECT_EQ(root.Find("hidden"), &hidden);
    EXPECT_EQ(root.Find("missing"), nullptr);
    EXPECT_EQ(root.Child(1), &b);
    // An index past the end gives null, not an error.
    EXPECT_EQ(root.Child(5), nullptr);
    EXPECT_EQ(b.siblingIndex(), 1);
    // Moves b in front of a, which shifts to index 1.
    b.SetSiblingIndex(0);
    EXPECT_EQ(root.Child(0), &b);
    // A search by component passes over hidden elements unless told to include them, while Find by
    // name reaches them.
    EXPECT_EQ(root.GetInChildren<Image>(), nullptr);
    EXPECT_EQ(root.GetInChildren<Image>(true), hidden.Get<Image>());
    EXPECT_FALSE(hidden.ShownInHierarchy());
}

TEST_F(ElementStage, DestroyDetachesAtOnceAndFreesInCleanup) {
    Element& parent = stage->canvas().CreateChild("parent");
    for (int i = 0; i < 5; ++i) parent.CreateChild("c" + std::to_string(i));
    // Handles are taken before the destruction, since the children cannot be reached through the
    // parent afterwards.
    Handle<Element> last = parent.Child(4);
    Handle<Element> first = parent.Child(0);
    // Removing from the last child backwards, as a column is cut after a choice.
    while (parent.childCount() > 2) parent.Child(parent.childCount() - 1)->Destroy();
    // Destroy lowers the count at once; the loop above relies on that to end.
    EXPECT_EQ(parent.childCount(), 2u);
    EXPECT_TRUE(last.Alive());  // still in memory until the frame ends
    EXPECT_TRUE(last->destroyed());
    EXPECT_FALSE(last->ShownInHierarchy());
    loop().Frame(1.0 / 60);
    EXPECT_FALSE(last.Alive());
    EXPECT_EQ(last.Get(), nullptr);
    // Get returns null for a freed element, but going through the arrow throws instead of touching
    // freed memory.
    EXPECT_THROW((void)last->name(), std::runtime_error);
    EXPECT_TRUE(first.Alive());
    // Expires when the element is freed, a second way to see it without a handle.
    std::weak_ptr<void> token = first->Lifetime();
    parent.DestroyChildren();
    loop().Frame(1.0 / 60);
    EXPECT_TRUE(token.expired());
}

}  // namespace
