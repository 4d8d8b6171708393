/*
 * Checks how FocusOnSlot scrolls the column so that a named slot stands in the middle of the
 * screen. The tests stack slots under a real vertical layout group, start the routine, run frames
 * and compare the column's position with the centring sum. One test joins this to Manager_Slot:
 * the position that centres a slot must also be the one that starts its animation. A last,
 * separate test covers the slider's single instance.
 */
#include "slots/focus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/core/routine.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/scroll_view.hpp"
#include "slot_fixture.hpp"
#include "slots/manager_slider.hpp"

using morvane::Manager_Slot;

namespace {

class FocusTest : public testing_support::SlotTest {
protected:
    // The episode screen's column: a vertical layout group with its size fitter in a scroll view,
    // both switched off as the preview screen leaves them while it rebuilds.
    void StackColumn() {
        column->Add<platform::VerticalLayoutGroup>().spacing = 20;
        fitter = &column->Add<platform::ContentSizeFitter>();
        // Starts off so that the tests can see the focus switch it on again.
        fitter->SetEnabled(false);
        scroll = &stage->canvas().Add<platform::ScrollView>();
        scroll->content = column;
        scroll->SetOn(false);
    }
    platform::Element& Stacked(const std::string& name, float height) {
        platform::Element& e = column->CreateChild(name);
        e.SetPivot({0.5f, 1});
        e.SetSizeDelta({1080, height});
        return e;
    }
    platform::RoutineHandle Focus(const std::string& id) {
        // The tests drop the returned handle and the routine still runs, so the handle is not what
        // keeps it alive.
        return routines.Start(morvane::FocusOnSlot({column, scroll, fitter}, id));
    }

    platform::Routines routines;
    platform::ContentSizeFitter* fitter = nullptr;
    platform::ScrollView* scroll = nullptr;
};

TEST_F(FocusTest, FocusInTheFrameOfTheBuildFindsTheLaidOutSlot) {
    StackColumn();
    platform::LogCapture log;
    // Requested while the column is still empty: the routine has to put off its search until the
    // slots exist and have been laid out.
    Focus("p2");
    // The same frame goes on building the column after the request.
    Stacked("emptySlotStart", 300);
    Stacked("Slot_p1", 800);
    platform::Element& p2 = Stacked("Slot_p2", 600);
    loop().Frame(1.0 / 60);
    EXPECT_FLOAT_EQ(p2.localPosition().y, -(300 + 20 + 800 + 20));
    // Centring leaves (1920 - 600) / 2 = 660 above the slot. Its top lies 1140 down the column, so
    // the column moves up by 1140 - 660 = 480.
    EXPECT_FLOAT_EQ(column->anchoredPosition().y, -0.5f * (1920 - 600) + 1140);
    EXPECT_TRUE(fitter->enabled());
    EXPECT_TRUE(scroll->on());
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines()[0].text, "Focus to slot : p2");
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(FocusTest, PassageShownTwiceCentresTheFirst) {
    StackColumn();
    Stacked("Slot_p1", 800);
    Stacked("Slot_p2", 800);
    Stacked("Slot_p1", 800);
    Focus("p1");
    loop().Frame(1.0 / 60);
    // The first slot starts at the column's top, so the result is -560. Centring the third, 1640
    // further down, would give 1080.
    EXPECT_FLOAT_EQ(column->anchoredPosition().y, -0.5f * (1920 - 800));
}

TEST_F(FocusTest, MissingSlotOnlyLogsAndSwitchesTheScrollingBackOn) {
    StackColumn();
    Stacked("Slot_p1", 800);
    // An arbitrary position that must survive, since a missing slot gives nothing to scroll to.
    column->SetAnchoredPosition({0, 123});
    platform::LogCapture log;
    Focus("gone");
    loop().Frame(1.0 / 60);
    EXPECT_FLOAT_EQ(column->anchoredPosition().y, 123);
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[1].text, "Didn't find the focused slot");
    EXPECT_TRUE(fitter->enabled());
    EXPECT_TRUE(scroll->on());
}

// The slot template hangs from its top edge: the trigger line is then reached exactly when the
// centring rule has put the slot in the middle, whatever the screen.
TEST_F(FocusTest, SlotCentredByTheFocusReachesItsLine) {
    struct Case {
        int width, height;
        float slotHeight;
    };
    for (const Case& c : {Case{1080, 1920, 800}, Case{1536, 2048, 1200}, Case{2160, 1920, 801},
                          Case{1080, 1919, 333}, Case{720, 1280, 2400}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        loop().Reset();
        Screen(c.width, c.height);
        // Comes after Screen because it hangs its components on the current stage and column.
        StackColumn();
        Stacked("emptySlotStart", 200);
        Manager_Slot& before = Slot("p0", 0, c.slotHeight);
        Manager_Slot& slot = Slot("p1", 0, c.slotHeight);
        Manager_Slot& after = Slot("p2", 0, c.slotHeight);
        for (Manager_Slot* s : {&before, &slot, &after}) {
            // Without an animation a slot that reaches its line stays Armed for a while, so each
            // gets one that lasts long enough to be seen as Playing.
            s->AddAnimation(morvane::AnimPatches(morvane::Variables::Op::Append,
                                                 "background,position,x", 100.0f, "outQuad", 1, 0,
                                                 "", 0));
        }
        column->SetAnchoredPosition({0, -5000});  // everything below the line
        // Lays out the column and takes the slots from Building to Armed while they are still far
        // below the line.
        loop().Frame(0.02);
        Focus("p1");
        // The first frame scrolls the column; the second lets the slots see where they now stand.
        loop().Frame(0.02);
        loop().Frame(0.02);
        // The slot before the focused one is already past its line, so it plays as well; the one
        // after it is still below.
        EXPECT_EQ(before.state(), Manager_Slot::State::Playing);
        EXPECT_EQ(slot.state(), Manager_Slot::State::Playing);
        EXPECT_EQ(after.state(), Manager_Slot::State::Armed);
    }
}

TEST_F(FocusTest, SecondSliderRemovesItsOwnElement) {
    auto& first = stage->canvas().CreateChild("slider").Add<morvane::Manager_Slider>();
    platform::Element& other = stage->canvas().CreateChild("slider2");
    other.Add<morvane::Manager_Slider>();
    // The removal shows after a frame. The whole element goes, not just its slider, and the first
    // slider stays the instance and can still be updated.
    loop().Frame(0.02);
    EXPECT_EQ(morvane::Manager_Slider::instance(), &first);
    EXPECT_EQ(stage->Find("slider2"), nullptr);
    first.UpdateSlider(12);
}

}  // namespace
