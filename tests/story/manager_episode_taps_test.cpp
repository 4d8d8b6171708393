/*
 * Feeds touches and keys through the platform input to a running Manager_Episode and checks which
 * slot it centres and which hooks it calls. The fixture puts three slots, "a", "b" and "c", in a
 * column with matching passages in the episode, and starts from "Slot_a".
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/input.hpp"
#include "platform/ui/stage.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story_fixture.hpp"

using namespace morvane;

namespace {

// A started controller over a column of two passage slots, 800 high each.
class TapInput : public testing_support::StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        // Input state is static, so it is cleared before and after each test to keep a touch or
        // key from reaching the next one.
        platform::Input::Reset();
        stage = std::make_unique<platform::Stage>(1080, 1920);
        Variables::canvasScale = stage->canvasScale();
        platform::Element& column = stage->canvas().CreateChild("MovingPanel");
        for (const char* id : {"a", "b", "c"}) {
            column.CreateChild(std::string("Slot_") + id).SetSizeDelta({1080, 800});
            Passage& p = episode().D_Passage.try_emplace(id).first->second;
            p.id = id;
        }
        m = &column.Add<Manager_Episode>("Episode");
        m->parent_MovingPanel = &column;
        m->currentCenteredSlot = "Slot_a";
        m->hooks.onClickHome = [this] { calls.push_back("home"); };
        loop().Frame(1.0 / 60);
        loop().Advance(1);
    }
    void TearDown() override {
        stage.reset();
        platform::Input::Reset();
        StoryTest::TearDown();
    }
    // Press and release are given separate frames so that the controller sees each of them; the
    // time after that lets the tap take effect.
    void Tap(float y) {
        platform::Input::PressTouch(0, {540, y});
        loop().Frame(1.0 / 60);
        platform::Input::ReleaseTouch(0, {540, y});
        loop().Frame(1.0 / 60);
        loop().Advance(0.3);
    }
    std::unique_ptr<platform::Stage> stage;
    Manager_Episode* m = nullptr;
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(TapInput, WhileAPromptIsOpenOnlyTheBackKeyWorks) {
    m->touchAvailable = false;
    Tap(600);
    platform::Input::PressKey(platform::Key::Down);
    loop().Frame(1.0 / 60);
    EXPECT_EQ(m->currentCenteredSlot, "Slot_a");
    platform::Input::PressKey(platform::Key::Back);
    loop().Frame(1.0 / 60);
    EXPECT_EQ(calls, (std::vector<std::string>{"home"}));

    // The same tap at the same height now moves on, so it was the flag that stopped the first one,
    // not the point touched.
    m->touchAvailable = true;
    Tap(600);
    EXPECT_EQ(m->currentCenteredSlot, "Slot_b");
}
