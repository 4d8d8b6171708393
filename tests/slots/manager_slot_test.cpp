/*
 * Checks one animated slot from the script's entry to the finished motion. AddAnimation turns
 * entries into a sequence while the slot is building; the first frame arms it, and it plays once
 * the column brings it to the middle line, then switches itself off unless a loop is endless. The
 * tests follow that path: build the slot and its entries, run a frame, scroll with ReachLine, let
 * time pass with Run and read positions, colours and state. Both helpers use the loop's virtual
 * time, so the numbers do not depend on the machine.
 */
#include "slots/manager_slot.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/tween/ease.hpp"
#include "platform/ui/dump.hpp"
#include "platform/ui/layout_groups.hpp"
#include "slot_fixture.hpp"

using morvane::AnimPatches;
using morvane::Manager_Slot;
using morvane::Variables;
using platform::tween::Ease;
using platform::tween::LoopType;

namespace {

// A numeric entry with the defaults these tests want: one second, outQuad, no loops, appended to
// the sequence. insertTime matters to an Insert entry, which is placed at that time instead of
// after the last one.
AnimPatches Step(std::string path, float value, float time = 1, std::string ease = "outQuad",
                 int loops = 0, std::string loopType = "", Variables::Op op = Variables::Op::Append,
                 float insertTime = 0) {
    return AnimPatches(op, std::move(path), value, std::move(ease), time, loops,
                       std::move(loopType), insertTime);
}

// The picture form of an entry: the value is a string, and ease and time are left blank and zero
// because a swap happens at one moment.
AnimPatches Swap(std::string path, std::string picture, Variables::Op op = Variables::Op::Append,
                 float insertTime = 0) {
    return AnimPatches(op, std::move(path), std::move(picture), "", 0, 0, "", insertTime);
}

class ManagerSlotTest : public testing_support::SlotTest {
protected:
    platform::Element& Background(const std::string& id = "p1") {
        return *stage->Find("background - " + id);
    }
    // Runs frames of 1/60 s for `seconds`.
    void Run(double seconds) { loop().Advance(seconds); }
    // Brings the slot 2000 units down the column to the middle and runs the frame that sees it.
    void ReachLine(float depth = 2000) {
        MoveColumn(CentredY(depth));
        loop().Frame(0.02);
    }
};

TEST_F(ManagerSlotTest, EaseNamesOfTheScriptAndEverythingElseIsSineIn) {
    const std::vector<std::pair<std::string, Ease>> cases = {
        {"inSine", Ease::InSine},
        {"outSine", Ease::OutSine},
        {"inOutQuad", Ease::InOutQuad},
        {"outCubic", Ease::OutCubic},
        {"inOutQuart", Ease::InOutQuart},
        {"inQuint", Ease::InQuint},
        {"outExpo", Ease::OutExpo},
        {"inOutCirc", Ease::InOutCirc},
        {"inElastic", Ease::InElastic},
        {"outBack", Ease::OutBack},
        {"inOutBounce", Ease::InOutBounce},
        // Not in the vocabulary: letter case differs, linear, nothing, a typo.
        {"OutQuad", Ease::InSine},
        {"outquad", Ease::InSine},
        {"linear", Ease::InSine},
        {"", Ease::InSine},
        {"outQuad ", Ease::InSine},
    };
    for (const auto& [name, ease] : cases) {
        EXPECT_EQ(Manager_Slot::GetEase(name), ease) << '"' << name << '"';
    }
    // Every curve of the tween engine except linear is reachable by its script name.
    for (int e = static_cast<int>(Ease::InSine); e <= static_cast<int>(Ease::InOutBounce); ++e) {
        const auto ease = static_cast<Ease>(e);
        EXPECT_EQ(Manager_Slot::GetEase(platform::tween::EaseName(ease)), ease);
    }
}

TEST_F(ManagerSlotTest, LoopTypeIsRestartOnlyByName) {
    EXPECT_EQ(Manager_Slot::GetLoopType("restart"), LoopType::Restart);
    for (const char* name : {"yoyo", "", "Restart", "incremental"}) {
        EXPECT_EQ(Manager_Slot::GetLoopType(name), LoopType::Yoyo) << name;
    }
}

TEST_F(ManagerSlotTest, AppendedMoveStartsWhenTheSlotReachesTheMiddle) {
    Manager_Slot& slot = Slot("p1", 2000);
    slot.AddAnimation(Step("background,position,x", 100));
    EXPECT_EQ(slot.state(), Manager_Slot::State::Building);
    EXPECT_TRUE(slot.canBeLaunched);

    // The first frame starts the behaviour, which waits for the end of that frame.
    std::vector<Manager_Slot::State> duringFrame;
    // The state is sampled in the Render phase, inside the frame: after Frame returns the slot is
    // already Armed and Waiting can no longer be seen.
    auto probe = loop().On(platform::Phase::Render, [&] { duringFrame.push_back(slot.state()); });
    loop().Frame(0.02);
    probe.Reset();
    EXPECT_EQ(duringFrame, std::vector<Manager_Slot::State>{Manager_Slot::State::Waiting});
    EXPECT_EQ(slot.state(), Manager_Slot::State::Armed);
    EXPECT_FLOAT_EQ(slot.threshold, 960 + 400);

    // Scrolled to just short of the line: nothing moves.
    MoveColumn(CentredY(2000) - 1);
    Run(2);
    EXPECT_EQ(slot.state(), Manager_Slot::State::Armed);
    EXPECT_FALSE(slot.SequencePlaying());
    EXPECT_FLOAT_EQ(Background().localPosition().x, 0);

    ReachLine();
    EXPECT_EQ(slot.state(), Manager_Slot::State::Playing);
    EXPECT_TRUE(slot.SequencePlaying());
    Run(0.5);
    // Halfway through, outQuad is 1 - 0.5 * 0.5 = 0.75, so the background stands near 75.
    EXPECT_NEAR(Background().localPosition().x, 100 * platform::tween::Evaluate(Ease::OutQuad, 0.5),
                0.01);
    Run(0.5);
    EXPECT_FLOAT_EQ(Background().localPosition().x, 100);
    // One more frame lets the slot see that the sequence has finished before Off is checked.
    loop().Frame(1.0 / 60);
    EXPECT_EQ(slot.state(), Manager_Slot::State::Off);
    EXPECT_FALSE(slot.enabled);
    EXPECT_FALSE(slot.SequencePlaying());
}

TEST_F(ManagerSlotTest, AppendsFollowEachOtherAndAnInsertAtZeroJoinsTheFirst) {
    Manager_Slot& slot = Slot("p1", 2000);
    platform::Element& hero = Entity("p1", "hero");
    // On the sequence's own clock x runs from 0 to 1 s, y from 1 to 2 s, and the opacity, inserted
    // at 0, runs beside x.
    slot.AddAnimation(Step("background,position,x", 100, 1, "inSine"));
    slot.AddAnimation(Step("background,position,y", 50, 1, "inSine"));
    slot.AddAnimation(
        Step("characters,hero,opacity", 0, 1, "inSine", 0, "", Variables::Op::Insert, 0));
    loop().Frame(0.02);
    ReachLine();
    Run(0.5);
    EXPECT_GT(Background().localPosition().x, 0);
    EXPECT_LT(Background().localPosition().x, 100);
    EXPECT_FLOAT_EQ(Background().localPosition().y, 0);
    const float alpha = hero.Get<platform::Image>()->color.a;
    EXPECT_GT(alpha, 0);
    EXPECT_LT(alpha, 1);
    // 1.5 s in: x and the opacity are done, y is on its way.
    Run(1);
    EXPECT_FLOAT_EQ(Background().localPosition().x, 100);
    EXPECT_GT(Background().localPosition().y, 0);
    EXPECT_LT(Background().localPosition().y, 50);
    EXPECT_FLOAT_EQ(hero.Get<platform::Image>()->color.a, 0);
    Run(0.6);
    EXPECT_FLOAT_EQ(Background().localPosition().y, 50);
    EXPECT_EQ(slot.state(), Manager_Slot::State::Off);
}

TEST_F(ManagerSlotTest, LoopsRestartOrGoBackAndForth) {
    struct Case {
        const char* loopType;
        double progress;  // eased progress a quarter into the second of two 1 s passes
    };
    // Restart begins the curve again; yoyo plays it backwards.
    for (const Case& c : {Case{"restart", 0.25}, Case{"yoyo", 0.75}, Case{"", 0.75}}) {
        SCOPED_TRACE(c.loopType);
        // The loop and the screen are set up anew for each row, so a slot of the previous row
        // cannot take part.
        loop().Reset();
        Screen(1080, 1920);
        Manager_Slot& slot = Slot("p1", 2000);
        slot.AddAnimation(Step("background,position,x", 100, 1, "outQuad", 2, c.loopType));
        loop().Frame(0.02);
        ReachLine();
        // 0.25 s into the second pass: restart is at outQuad(0.25) = 0.4375, so 43.75, and yoyo
        // runs back from the end at outQuad(0.75) = 0.9375, so 93.75.
        Run(1.25);
        EXPECT_NEAR(Background().localPosition().x,
                    100 * platform::tween::Evaluate(Ease::OutQuad, c.progress), 0.05);
        Run(0.8);
        EXPECT_EQ(slot.state(), Manager_Slot::State::Off);
    }
}

TEST_F(ManagerSlotTest, EndlessLoopKeepsTheSlotPlaying) {
    Manager_Slot& slot = Slot("p1", 2000);
    slot.AddAnimation(Step("background,scale,x", 2, 0.5f, "inOutSine", -1, "yoyo"));
    loop().Frame(0.02);
    ReachLine();
    // 20.5 passes of half a second. Stopping in the middle of a pass matters, because at the end
    // of a backward pass the scale would be 1 again and the check below would fail.
    Run(10.25);
    EXPECT_EQ(slot.state(), Manager_Slot::State::Playing);
    EXPECT_TRUE(slot.SequencePlaying());
    EXPECT_GT(Background().localScale().x, 1);
    EXPECT_FLOAT_EQ(Background().localScale().y, 1);
}

TEST_F(ManagerSlotTest, RotationEntryKeepsTheOtherAxes) {
    Manager_Slot& slot = Slot("p1", 2000);
    platform::Element& hero = Entity("p1", "hero");
    hero.SetLocalRotation({30, 0, 0});
    slot.AddAnimation(Step("characters,hero,rotation,z", 45, 1));
    // The target angles are fixed when the entry is added.
    hero.SetLocalRotation({30, 10, 0});
    loop().Frame(0.02);
    ReachLine();
    Run(1.1);
    // The target was fixed as 30, 0, 45 before y was turned to 10, so the tween brings y back to
    // 0.
    EXPECT_NEAR(hero.localRotation().x, 30, 1e-3);
    EXPECT_NEAR(hero.localRotation().y, 0, 1e-3);
    EXPECT_NEAR(hero.localRotation().z, 45, 1e-3);
}

TEST_F(ManagerSlotTest, PropertiesAndAxesOutsideTheTableAddNothingSilently) {
    Manager_Slot& slot = Slot("p1", 2000);
    platform::Element& hero = Entity("p1", "hero");
    platform::LogCapture log;
    // There is no w axis and no colour property: these two entries are dropped without a warning,
    // while the third has no axis and moves y.
    slot.AddAnimation(Step("characters,hero,rotation,w", 45, 1));
    slot.AddAnimation(Step("characters,hero,colour,r", 1, 1));
    slot.AddAnimation(Step("characters,hero,position", 70, 1));  // no axis: y
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(slot.canBeLaunched);
    loop().Frame(0.02);
    ReachLine();
    Run(1.1);
    EXPECT_EQ(hero.localRotation().z, 0);
    EXPECT_FLOAT_EQ(hero.localPosition().y, 70);
    EXPECT_EQ(slot.state(), Manager_Slot::State::Off);
}

TEST_F(ManagerSlotTest, EntriesThatCannotBeBuiltAddNothingAndWarnOnce) {
    const std::vector<AnimPatches> bad = {
        Step("background,position", 1),           // sound: a background move along y
        Step("hero,position", 1),                 // two parts
        Step("background", 1),                    // one part, shifted to two
        Swap("background,position,x", "fast"),    // a numeric property without a number
        Step("characters,ghost,position,x", 10),  // no such element
        Step("characters,hero ,position,x", 10),  // parts are not trimmed
    };
    Manager_Slot& slot = Slot("p1", 2000);
    Entity("p1", "hero");
    platform::LogCapture log;
    // The first entry is a good one, kept for the second slot, so this loop starts at 1: five
    // refused entries, five warnings.
    for (std::size_t i = 1; i < bad.size(); ++i) slot.AddAnimation(bad[i]);
    ASSERT_EQ(log.Lines().size(), bad.size() - 1);
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.level, platform::LogLevel::Warning);
        EXPECT_NE(line.text.find("Animation of slot p1 skipped"), std::string::npos) << line.text;
    }
    // With nothing built the slot is not launchable and has no sequence at all, which is what
    // sends it down the half-second path.
    EXPECT_FALSE(slot.canBeLaunched);
    EXPECT_FALSE(slot.mySequence.Valid());
    // The slot then behaves as one without animations.
    loop().Frame(0.02);
    ReachLine();
    Run(0.45);
    EXPECT_EQ(slot.state(), Manager_Slot::State::Armed);
    Run(0.1);
    EXPECT_EQ(slot.state(), Manager_Slot::State::Off);

    log.Clear();
    Manager_Slot& other = Slot("p2", 4000);
    other.AddAnimation(bad[0]);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(other.canBeLaunched);
}

TEST_F(ManagerSlotTest, SlotWithoutAnimationsSwitchesOffHalfASecondAfterTheLine) {
    Manager_Slot& slot = Slot("p1", 2000);
    loop().Frame(0.02);
    // The half second counts from the line, not from the first frame: three seconds below it
    // change nothing.
    Run(3);
    EXPECT_EQ(slot.state(), Manager_Slot::State::Armed);
    ReachLine();
    const double reachedAt = loop().time();
    EXPECT_FALSE(slot.mySequence.Valid());
    while (slot.enabled && loop().time() < reachedAt + 2) loop().Frame(1.0 / 60);
    // The slot can notice the time only at a frame, hence a tolerance of one and a half frames.
    EXPECT_NEAR(loop().time() - reachedAt, 0.5, 1.5 / 60);
    EXPECT_EQ(slot.state(), Manager_Slot::State::Off);
}

// The walk builds slots after the frame's layout: until the next layout they all stand at the
// column's top, on the line.
TEST_F(ManagerSlotTest, SlotBelowTheScreenIsNotSwitchedOffBeforeItsFirstLayout) {
    column->Add<platform::VerticalLayoutGroup>().spacing = 20;
    column->Add<platform::ContentSizeFitter>();
    platform::Element& spacer = column->CreateChild("emptySlotStart");
    // 1000 units of spacer and 20 of spacing push the slot down, but only when the layout has run.
    spacer.SetSizeDelta({1080, 1000});
    Manager_Slot& low = Slot("low", 0);
    // Before that layout the slot already measures as past the line, so a check at this moment
    // would start its half-second countdown.
    ASSERT_GE(low.PivotScreenY(), 960 + 400);  // where it stands before any layout
    loop().Frame(0.02);                        // a fixed step, then the layout
    Run(2);
    EXPECT_EQ(low.state(), Manager_Slot::State::Armed);
    EXPECT_LT(low.PivotScreenY(), 1360);
}

// A long column costs a frame what its near slots cost: the ones still far below sleep, and each
// wakes in the fixed step in which the column brings it to the line, or in which its place in
// the column changes.
TEST_F(ManagerSlotTest, ArmedSlotsFarBelowSleepAndPlayInTheStepThatBringsThemToTheLine) {
    Manager_Slot& near = Slot("near", 2000);
    Manager_Slot& far = Slot("far", 20000);
    Manager_Slot& moved = Slot("moved", 40000);
    for (Manager_Slot* s : {&near, &far, &moved}) s->AddAnimation(Step("background,scale,x", 2));
    loop().Frame(0.02);
    loop().Frame(0.02);
    for (Manager_Slot* s : {&near, &far, &moved}) {
        EXPECT_EQ(s->state(), Manager_Slot::State::Armed) << s->id;
        EXPECT_TRUE(s->asleep()) << s->id;
    }

    ReachLine(2000);
    EXPECT_EQ(near.state(), Manager_Slot::State::Playing);
    // One unit short of the line for the far slot; after a second of this it must still be armed
    // and asleep, so nothing wakes it early.
    MoveColumn(CentredY(20000) - 1);
    Run(1);
    EXPECT_EQ(far.state(), Manager_Slot::State::Armed);
    EXPECT_TRUE(far.asleep());
    ReachLine(20000);
    EXPECT_EQ(far.state(), Manager_Slot::State::Playing);
    EXPECT_TRUE(moved.asleep());

    // Lifted within the column to where the column already shows the line.
    moved.element().SetAnchoredPosition({0, -20000});
    // The column still shows depth 20000 at the line from the step above, so the slot arrives
    // there without any scrolling and has to wake from the change of its own place.
    loop().Frame(0.02);
    EXPECT_EQ(moved.state(), Manager_Slot::State::Playing);
}

TEST_F(ManagerSlotTest, PictureSwapByNameFromPackagesThenPreview) {
    const auto door = platform::SolidPicture("assets/door_open", 4, 4, 0xFF0000FF);
    std::vector<std::string> asked, previewed;
    // Both questions go to functions set by the test: FromPackages answers with a picture or null,
    // Request says whether it took the name over.
    struct Pictures : morvane::PictureSource {
        std::function<platform::PicturePtr(const std::string&)> packages;
        std::function<bool(const std::string&)> request;
        platform::PicturePtr FromPackages(const std::string& key) override {
            return packages(key);
        }
        bool Request(const std::string& name, platform::Image&, platform::Element*) override {
            return request(name);
        }
    };
    auto pictures = std::make_shared<Pictures>();
    pictures->packages = [&](const std::string& key) {
        asked.push_back(key);
        return key == "assets/door_open" ? door : nullptr;
    };
    // Accepts the name but sets no picture, so the image stays empty after the first swap.
    pictures->request = [&](const std::string& name) {
        previewed.push_back(name);
        return true;
    };
    Manager_Slot& slot = Slot("p1", 2000);
    slot.pictures = pictures;
    Background().SetSizeDelta({600, 700});
    // The move fills the first second, which puts the appended swap at 1 s; the inserted one comes
    // at 0.5 s although it is added last.
    slot.AddAnimation(Step("background,position,x", 100, 1));
    slot.AddAnimation(Swap("background,image", "door_open"));
    slot.AddAnimation(Swap("background,sprite", "Door_Closed", Variables::Op::Insert, 0.5f));
    loop().Frame(0.02);
    ReachLine();
    Run(0.6);
    // At 0.6 s the inserted swap alone has run. Its key kept its capitals, the packages had no
    // such picture, and the name without the prefix went on to the preview.
    EXPECT_EQ(asked, std::vector<std::string>{"assets/Door_Closed"});  // as written
    EXPECT_EQ(previewed, std::vector<std::string>{"Door_Closed"});
    EXPECT_EQ(Background().Get<platform::Image>()->picture, nullptr);
    Run(0.5);
    EXPECT_EQ(Background().Get<platform::Image>()->picture, door);
    EXPECT_EQ(Background().Size(), (platform::Vec2{600, 700}));
}

TEST_F(ManagerSlotTest, PassageShownTwiceAnimatesEachSlotsOwnBackground) {
    Manager_Slot& first = Slot("p1", 0);
    Manager_Slot& second = Slot("p1", 2000);
    first.AddAnimation(Step("background,position,x", 100, 1));
    second.AddAnimation(Step("background,position,x", -100, 1));
    // Both backgrounds have the same name and a search by name gives the first, so this one is
    // reached by its place under the second slot.
    platform::Element& secondBackground = *column->Child(1)->Child(0)->Child(0);
    loop().Frame(0.02);
    ReachLine();
    Run(1.1);
    EXPECT_FLOAT_EQ(secondBackground.localPosition().x, -100);
    EXPECT_FLOAT_EQ(Background().localPosition().x, 100);  // above the line: played too
}

TEST_F(ManagerSlotTest, SequenceOutlivingItsSlotStopsQuietly) {
    Manager_Slot& slot = Slot("p1", 2000);
    Entity("p1", "hero");
    slot.AddAnimation(Step("background,position,x", 100, 1));
    slot.AddAnimation(Swap("characters,hero,image", "door_open"));
    loop().Frame(0.02);
    ReachLine();
    // Stops halfway through the move, with the swap still due at 1 s. The second that follows the
    // destruction runs past the end of the move and the time of the swap.
    Run(0.5);
    column->Child(0)->Destroy();  // a new pick cuts the slot off while it plays
    platform::LogCapture log;
    Run(1);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ManagerSlotTest, DumpShowsStateAndWhetherTheSequencePlays) {
    Manager_Slot& slot = Slot("p7", 2000);
    slot.AddAnimation(Step("background,position,x", 100, 1));
    // Dumps anew at each call; the slot is the column's first child and its Manager_Slot the first
    // behaviour.
    const auto entry = [&] { return platform::DumpElement(*column->Child(0))["behaviours"][0]; };
    EXPECT_EQ(entry()["type"], "Manager_Slot");
    EXPECT_EQ(entry()["id"], "p7");
    EXPECT_EQ(entry()["state"], "building");
    loop().Frame(0.02);
    EXPECT_EQ(entry()["state"], "armed");
    EXPECT_EQ(entry()["sequencePlaying"], false);
    ReachLine();
    EXPECT_EQ(entry()["state"], "playing");
    EXPECT_EQ(entry()["sequencePlaying"], true);
    Run(1.1);
    EXPECT_EQ(entry()["state"], "off");
    EXPECT_EQ(entry()["enabled"], false);
}

}  // namespace
