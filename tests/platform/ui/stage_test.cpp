/*
 * Drives the stage with simulated touches and keys and checks hit order, clicks, input phases and
 * scrolling. Touches are queued through the static Input functions and take effect when the loop
 * runs a frame, so the tests alternate between the two. Positions are in screen pixels with y
 * growing upwards, and the canvas is 1080 by 1920 unless a test changes the screen size.
 */
#include <gtest/gtest.h>

#include "platform/ui/button.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/input.hpp"
#include "platform/ui/opacity_group.hpp"
#include "platform/ui/scroll_view.hpp"
#include "ui_fixture.hpp"

using namespace platform;

namespace {

class HitTest : public testing_support::StageTest {
protected:
    // Turns the hits into names, keeping their order, so that a failure prints something readable.
    std::vector<std::string> Names(Vec2 p) {
        std::vector<std::string> out;
        for (Element* e : stage->HitTest(p)) out.push_back(e->name());
        return out;
    }
    // Press and release get a frame each, so the stage sees the touch begin before it sees it end.
    void Tap(Vec2 p) {
        Input::PressTouch(0, p);
        loop().Frame(0.01);
        Input::ReleaseTouch(0, p);
        loop().Frame(0.01);
    }
};

TEST_F(HitTest, ReturnsEveryHitElementFrontFirst) {
    Element& back = Add(stage->canvas(), "back", {1080, 1920});
    back.Add<Image>();
    Element& panel = Add(back, "panel", {400, 400});
    panel.Add<Image>();
    Element& label = Add(panel, "noHits", {400, 400});
    label.Add<Image>().takesHits = false;
    Element& front = Add(stage->canvas(), "front", {100, 100});
    front.Add<Image>();
    EXPECT_EQ(Names({540, 960}), (std::vector<std::string>{"front", "panel", "back"}));
    // The panel reaches 200 from the centre and the front element only 50, so 150 to the side
    // misses the front one. The "noHits" element covers the same area as the panel but never
    // appears in the list.
    EXPECT_EQ(Names({540 + 150, 960}), (std::vector<std::string>{"panel", "back"}));
    EXPECT_EQ(Names({10, 10}), (std::vector<std::string>{"back"}));
    panel.SetShown(false);
    EXPECT_EQ(Names({540 + 150, 960}), (std::vector<std::string>{"back"}));
    panel.SetShown(true);
    panel.Add<OpacityGroup>().blocksHits = false;
    EXPECT_EQ(Names({540 + 150, 960}), (std::vector<std::string>{"back"}));
    // Rotated a quarter turn, a wide element covers a tall area.
    Element& bar = Add(stage->canvas(), "bar", {600, 20});
    bar.Add<Image>();
    bar.SetLocalRotation({0, 0, 90});
    // After the turn the bar is 20 wide and reaches 300 above the centre, so 250 up hits it and
    // 250 to the side does not.
    EXPECT_EQ(Names({540, 960 + 250}).front(), "bar");
    EXPECT_EQ(Names({540 + 250, 960}).front(), "back");
}

TEST_F(HitTest, CanvasScaleMapsPixelsToCanvasUnits) {
    // Half the canvas size in both directions makes one pixel two canvas units, so the 200 unit
    // square ends at pixel 100.
    stage->SetScreenSize(540, 960);
    Element& e = stage->canvas().CreateChild("e");
    e.SetAnchors({0, 0}, {0, 0});
    e.SetPivot({0, 0});
    e.SetSizeDelta({200, 200});
    e.Add<Image>();
    EXPECT_EQ(Names({99, 99}).size(), 1u);
    EXPECT_TRUE(Names({101, 50}).empty());
}

TEST_F(HitTest, TapClicksTheButtonUnderTheFingerInOrder) {
    Element& b = Add(stage->canvas(), "button", {200, 200});
    b.Add<Image>();
    Button& button = b.Add<Button>();
    Element& icon = Add(b, "icon", {50, 50});
    icon.Add<Image>();
    std::vector<int> calls;
    button.AddClickHandler([&] { calls.push_back(1); });
    // A handler that throws must not stop the ones after it, so the third is still called and the
    // list reads 1, 3.
    button.AddClickHandler([&] { throw std::runtime_error("broken handler"); });
    button.AddClickHandler([&] { calls.push_back(3); });
    // The icon takes the hit but has no button, so the click has to find its way up to the parent.
    Tap({540, 960});  // on the icon, inside the button
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    Tap({10, 10});
    EXPECT_EQ(calls.size(), 2u);
    button.interactable = false;
    Tap({540, 960});
    EXPECT_EQ(calls.size(), 2u);
    button.interactable = true;
    // Pressed on the button, released elsewhere: no click.
    Input::PressTouch(0, {540, 960});
    loop().Frame(0.01);
    Input::ReleaseTouch(0, {10, 10});
    loop().Frame(0.01);
    EXPECT_EQ(calls.size(), 2u);
    button.RemoveAllClickHandlers();
    Tap({540, 960});
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(HitTest, TouchPhasesReachTheInputAsTheTapReaderSeesThem) {
    Input::PressTouch(0, {100, 200});
    // The different y tells the two phases apart: 200 while the touch begins, 215 once it ends.
    // The touch is gone in the frame after that.
    Input::ReleaseTouch(0, {100, 215});  // same frame: the end waits for the next one
    loop().Frame(0.01);
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).position.y, 200);
    loop().Frame(0.01);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_FLOAT_EQ(Input::GetTouch(0).position.y, 215);
    loop().Frame(0.01);
    EXPECT_EQ(Input::touchCount(), 0);
    Input::PressKey(Key::Back);
    loop().Frame(0.01);
    EXPECT_TRUE(Input::GetKeyDown(Key::Back));
    loop().Frame(0.01);
    // A key counts as down for one frame only, without any release being sent.
    EXPECT_FALSE(Input::GetKeyDown(Key::Back));
}

TEST_F(HitTest, ScrollViewDragsWithInertiaClampsAndTakesNoClick) {
    Element& view = Add(stage->canvas(), "view", {1080, 1920});
    view.Add<Image>();
    Element& content = Add(view, "content", {1080, 4000});
    // Anchored and pivoted at the top, the content starts at y 0 and rises as it scrolls. It is
    // 4000 high in a view of 1920, so 2080 is the furthest it can go.
    content.SetAnchors({0.5f, 1}, {0.5f, 1});
    content.SetPivot({0.5f, 1});
    Element& b = Add(content, "button", {1080, 400});
    b.Add<Image>();
    int clicks = 0;
    b.Add<Button>().AddClickHandler([&] { ++clicks; });
    ScrollView& sv = view.Add<ScrollView>();
    sv.content = &content;
    loop().Frame(0.01);
    Input::PressTouch(0, {540, 900});
    loop().Frame(1.0 / 60);
    // The finger moves 50 a frame and has travelled 350 by the release, which gives the view a
    // speed to carry on with.
    for (int y = 950; y <= 1200; y += 50) {
        Input::MoveTouch(0, {540, static_cast<float>(y)});
        loop().Frame(1.0 / 60);
    }
    Input::ReleaseTouch(0, {540, 1250});
    loop().Frame(1.0 / 60);
    EXPECT_EQ(clicks, 0);
    const float released = content.anchoredPosition().y;
    EXPECT_GT(released, 300);
    loop().Advance(0.2);
    EXPECT_GT(content.anchoredPosition().y, released);  // goes on after the finger left
    // Ends the glide; the position must then stay the same although time goes on.
    sv.StopMovement();
    const float stopped = content.anchoredPosition().y;
    loop().Advance(0.2);
    EXPECT_FLOAT_EQ(content.anchoredPosition().y, stopped);
    // A long throw stops at the content's bottom edge.
    Input::PressTouch(0, {540, 100});
    loop().Frame(1.0 / 60);
    for (int i = 0; i < 20; ++i) {
        // The finger travels 6000 in all, far past the 2080 available, so the end position shows
        // the limit and not the drag.
        Input::MoveTouch(0, {540, 100.0f + 300.0f * static_cast<float>(i + 1)});
        loop().Frame(1.0 / 60);
    }
    Input::ReleaseTouch(0, {540, 6100});
    loop().Advance(2);
    EXPECT_FLOAT_EQ(content.anchoredPosition().y, 4000 - 1920);
    // Off, it ignores drags.
    sv.SetOn(false);
    // This drag goes down, a direction in which the content has room to move, so an unchanged
    // position is due to the view being off and not to the limit.
    Input::PressTouch(0, {540, 900});
    loop().Frame(1.0 / 60);
    Input::MoveTouch(0, {540, 500});
    loop().Frame(1.0 / 60);
    Input::ReleaseTouch(0, {540, 500});
    loop().Frame(1.0 / 60);
    EXPECT_FLOAT_EQ(content.anchoredPosition().y, 4000 - 1920);
}

}  // namespace
