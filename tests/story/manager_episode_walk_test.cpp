/*
 * Drives Manager_Episode::ShowSlot through small episodes built in memory and checks the exact
 * order of what it asks for. A Recorder stands in for the slot builders and the hooks write to the
 * same list, so slots, spacers, loading, saves and reloads can be compared as one sequence. A walk
 * runs from the given passage to a choice, an ending, a dead end or an error; AfterPick has to
 * come before the ShowSlot that starts the stretch following a choice.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/log.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/slot_builders.hpp"
#include "story_fixture.hpp"

using namespace morvane;
using PT = Variables::PassageType;
using platform::LogCapture;
using platform::LogLevel;
using Calls = std::vector<std::string>;

namespace {

// Writes down what the walk asks of the column, and what it asks of the rest of the screen.
class Recorder : public SlotBuilders {
public:
    // Both references must outlive the recorder. The screen does, because it owns the recorder
    // through slotBuilders.
    Recorder(Calls& calls, Manager_Episode& screen) : calls_(calls), screen_(screen) {}
    void BuildSlot(Passage& p) override {
        calls_.push_back("slot " + p.id);
        screen_.lastSlotHeight = static_cast<float>(p.slotHeight);  // as the builder does
    }
    void BuildChoiceSlot(Passage& p) override { calls_.push_back("choice " + p.id); }
    void BuildEndPanel(const Passage& p) override { calls_.push_back("end panel " + p.id); }
    void AddEndSpacer(const Passage&) override { calls_.push_back("end spacer"); }
    void AddDeadEndSpacer(int32_t h) override {
        calls_.push_back("dead-end spacer " + std::to_string(h));
    }
    void ShowErrorPanel(const std::string& id) override { calls_.push_back("error panel " + id); }

private:
    Calls& calls_;
    Manager_Episode& screen_;
};

// The members are public because the loop scripts below reach them through a PassageWalk&, which
// protected access would refuse from inside a test's derived class.
class PassageWalk : public testing_support::StoryTest {
public:
    void SetUp() override {
        StoryTest::SetUp();
        // This record is static and outlives a screen, so a restart noted by one test would
        // otherwise change what the next one sees.
        Manager_Episode::restartedFor.clear();
        Watch(m);
        episode().D_Global_Init.insert_or_assign("x", Var("x", 0));
        episode().D_Local_Init.insert_or_assign("seen", Var("seen", false));
    }
    void TearDown() override {
        Manager_Episode::restartedFor.clear();
        StoryTest::TearDown();
    }
    // Screens watched by the same test share one call list. The reload hook only notes the
    // request, so a test that needs the reloaded screen makes a second Manager_Episode itself.
    void Watch(Manager_Episode& screen) {
        screen.slotBuilders = std::make_unique<Recorder>(calls, screen);
        screen.hooks.finishLoading = [this] { calls.push_back("finish loading"); };
        screen.hooks.saveSerie = [this](const std::string& id) { calls.push_back("save " + id); };
        screen.hooks.reloadScreen = [this] { calls.push_back("reload"); };
        screen.hooks.recordCompletion = [this] { calls.push_back("completion"); };
    }
    // Adds the passage or overwrites these fields of an existing one with the same id. The first
    // id added after idFirstPassage is reset becomes the episode's first passage, so the order of
    // the calls matters.
    Passage& Add(PT type, const std::string& id, const std::string& next = "") {
        Passage& p = episode().D_Passage.try_emplace(id).first->second;
        p.type = type;
        p.id = id;
        p.idNext = next;
        p.slotHeight = type == PT::End ? 0 : 800;
        if (!episode().idFirstPassage) episode().idFirstPassage = id;
        return p;
    }
    Passage& Set(const std::string& id, const std::string& next,
                 std::vector<std::string> expressions) {
        Passage& p = Add(PT::Variable, id, next);
        p.L_SetVariable = std::move(expressions);
        return p;
    }
    // Each branch is the target id followed by its expression. They are tried in order, and one
    // without an expression always holds.
    Passage& Branch(const std::string& id, std::vector<Condition> branches) {
        Passage& p = Add(PT::Condition, id);
        p.L_Condition = std::move(branches);
        return p;
    }
    int X() { return episode().D_Global_Current.at("x").valueInt; }
    Passage& P(const std::string& id) { return episode().D_Passage.at(id); }

    // Declared before the screen, so it is destroyed after the recorder and hooks that refer to
    // it.
    Calls calls;
    Manager_Episode m;
};

}  // namespace

// x starts at 0 and "v1" makes it 2, so "c1" passes over "n3" and goes to "n2". The variable, jump
// and condition passages appear in the log of the walk but ask nothing of the column.
TEST_F(PassageWalk, PassagesWithoutSlotsLeaveNothingBetweenTheSlotsAroundThem) {
    Add(PT::Narration, "n1", "v1");
    Set("v1", "j1", {"x += 2"});
    Add(PT::Jump, "j1", "c1");
    Branch("c1", {{"n3", "x == 0"}, {"n2", "x == 2"}});
    Add(PT::Narration, "n2", "ch");
    Add(PT::Choice, "ch");
    LogCapture log;
    m.ShowSlot("n1");

    EXPECT_EQ(calls, (Calls{"slot n1", "slot n2", "choice ch", "finish loading", "save 1"}));
    std::vector<std::string> walked;
    // The prefix is 10 characters long, so the rest of the line is the passage id.
    for (auto& l : log.Lines()) {
        if (l.text.rfind("Slot id : ", 0) == 0) walked.push_back(l.text.substr(10));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"n1", "v1", "j1", "c1", "n2", "ch"}));
    // The stretch's first passage is the resume point and took the variables from before the
    // update; the choice took them after it.
    EXPECT_EQ(episode().idCurrentPassage, "n1");
    EXPECT_EQ(P("n1").D_Global.at("x").valueInt, 0);
    EXPECT_EQ(P("ch").D_Global.at("x").valueInt, 2);
    // Passages in the middle of a stretch keep no snapshot; only the resume point and the choice
    // do.
    EXPECT_TRUE(P("n2").D_Global.empty());
    EXPECT_TRUE(P("v1").D_Global.empty());
    EXPECT_FALSE(m.RemoveLoading);
}

// After the pick the walk starts with x at 1. From "j2" or directly from "v2", the resume point is
// "v2" with a snapshot of 1, and its update then gives 11.
TEST_F(PassageWalk, TheStretchAfterAPickTakesItsSnapshotAtItsFirstPassageWithASlotOrUpdate) {
    Add(PT::Narration, "n1", "v0");
    Set("v0", "ch", {"x += 1"});
    Add(PT::Choice, "ch");
    Add(PT::Jump, "j2", "v2");
    Set("v2", "n3", {"x += 10"});
    Add(PT::DeadEnd, "n3");
    m.ShowSlot("n1");
    ASSERT_EQ(X(), 1);

    // A jump first passes the snapshot and the resume point on; a variable passage first takes
    // its snapshot before its own updates.
    for (const std::string target : {"j2", "v2"}) {
        calls.clear();
        // The first round leaves x at 11, so it is put back for the second.
        episode().D_Global_Current.at("x").valueInt = 1;  // the choice's variables, restored
        m.AfterPick();
        m.ShowSlot(target);
        EXPECT_EQ(episode().idCurrentPassage, "v2") << target;
        EXPECT_EQ(P("v2").D_Global.at("x").valueInt, 1) << target;
        EXPECT_TRUE(P("j2").D_Global.empty()) << target;
        EXPECT_EQ(X(), 11) << target;
        // The first stretch, before the loop, already finished the loading, so that call does not
        // come again.
        EXPECT_EQ(calls, (Calls{"slot n3", "dead-end spacer 800"}));  // loading lifted once
    }
}

TEST_F(PassageWalk, EndingsAndDeadEndsCloseTheColumnByScreen) {
    struct Case {
        std::string screen;
        PT last;
        Calls calls;
    };
    const Case cases[] = {
        {"Episode",
         PT::End,
         {"slot n1", "end panel last", "end spacer", "finish loading", "completion"}},
        // The preview builds no end panel and records nothing, but still closes the column.
        {ScreenIds::kPreview, PT::End, {"slot n1", "end spacer", "finish loading"}},
        {"Episode", PT::DeadEnd, {"slot n1", "slot last", "dead-end spacer 800", "finish loading"}},
    };
    // The loading state and thisIsAnEnd belong to a screen, so each case gets a new one, along
    // with an emptied episode whose first passage is "n1" again.
    for (const Case& c : cases) {
        episode().D_Passage.clear();
        episode().idFirstPassage.reset();
        calls.clear();
        Manager_Episode screen(c.screen);
        Watch(screen);
        Add(PT::Narration, "n1", "last");
        Add(c.last, "last");
        screen.ShowSlot("n1");
        EXPECT_EQ(calls, c.calls) << c.screen;
        // The flag is set for an ending in the preview too, and stays unset for a dead end, which
        // builds its own slot and then a spacer.
        EXPECT_EQ(screen.thisIsAnEnd, c.last == PT::End);
    }
}

// When no branch holds, the walk goes on to the id "Error", which the episode does not have, and
// so takes the path of a missing passage. The loading was finished by the first stretch, so the
// reload is the only call left to record.
TEST_F(PassageWalk, AMissingLinkRestartsTheEpisodeFromItsFirstPassage) {
    Add(PT::Narration, "n1", "ch");
    Add(PT::Choice, "ch");
    Branch("c2", {{"n1", "x == 5"}});  // never holds: "Error"
    m.ShowSlot("n1");
    calls.clear();
    LogCapture log;
    m.AfterPick();
    m.ShowSlot("c2");
    EXPECT_TRUE(log.Has(LogLevel::Error, "Passage id : Error not found in this episode"));
    EXPECT_TRUE(Variables::isAReplay);
    EXPECT_EQ(calls, (Calls{"reload"}));
}

TEST_F(PassageWalk, MissingPassageRestartsTheScreenOnceNotForEver) {
    // The first stretch meets a missing passage: the screen reloads...
    Add(PT::Narration, "n1", "gone");
    LogCapture log;
    m.ShowSlot("n1");
    EXPECT_EQ(calls, (Calls{"slot n1", "finish loading", "reload"}));

    // ...and the reloaded screen's first walk meets it again: it stops with the error panel.
    calls.clear();
    // A new object plays the reloaded screen. What tells it that the restart was already tried is
    // the static restartedFor, which survives the first screen.
    Manager_Episode reloaded("Episode");
    Watch(reloaded);
    reloaded.ShowSlot("n1");
    EXPECT_EQ(calls, (Calls{"slot n1", "error panel gone", "finish loading"}));
    EXPECT_TRUE(log.Contains("Passage id : gone is still missing after the restart"));

    // A reader who got past it and meets a missing passage later restarts as before.
    calls.clear();
    Manager_Episode later("Episode");
    Watch(later);
    Add(PT::Choice, "ch");
    // "n1" now leads to a choice, so the first stretch of this screen ends normally. That is why
    // the same missing id asks for a reload again and not for the error panel.
    P("n1").idNext = "ch";
    later.ShowSlot("n1");
    later.AfterPick();
    later.ShowSlot("gone");
    EXPECT_EQ(calls, (Calls{"slot n1", "choice ch", "finish loading", "save 1", "reload"}));
}

// A walk that called itself for each passage would need 100,000 nested frames here; it has to be a
// loop.
TEST_F(PassageWalk, LongStretchBuildsWithoutExhaustingTheStack) {
    constexpr int kCount = 100'000;
    // Appended: `"n" + std::to_string(i)` trips GCC 12's false -Wrestrict when inlined.
    auto id = [](int i) {
        std::string s = "n";
        s += std::to_string(i);
        return s;
    };
    for (int i = 0; i < kCount; ++i) Add(PT::Narration, id(i), i + 1 < kCount ? id(i + 1) : "end");
    Add(PT::End, "end");
    m.ShowSlot("n0");
    // The four extra calls are the end panel, the end spacer, the end of loading and the
    // completion.
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kCount) + 4);
    EXPECT_EQ(calls[kCount - 1], "slot n" + std::to_string(kCount - 1));
    EXPECT_EQ(calls.back(), "completion");
}

// Coming back to a passage is an endless loop only if the variables are the same as before. The
// first three cases stop at "n1" with one error and are closed like a dead end; the last one
// changes x on each round and gets out.
TEST_F(PassageWalk, StretchThatComesBackWithTheSameVariablesStopsThere) {
    struct Case {
        std::string name;
        std::function<void(PassageWalk&)> script;
        Calls calls;
        std::string stopsAt;  // "" when the loop is a story that leaves by its condition
    };
    const Case cases[] = {
        {"jump back, nothing changes",
         [](PassageWalk& t) {
             t.Add(PT::Narration, "n1", "j1");
             t.Add(PT::Jump, "j1", "n1");
         },
         {"slot n1", "dead-end spacer 800", "finish loading"},
         "n1"},
        {"an update and its undoing",
         [](PassageWalk& t) {
             t.Add(PT::Narration, "n1", "up");
             t.Set("up", "down", {"x += 1"});
             t.Set("down", "n1", {"x -= 1"});
         },
         {"slot n1", "dead-end spacer 800", "finish loading"},
         "n1"},
        {"back to the first passage resets the variables",
         [](PassageWalk& t) {
             t.Add(PT::Narration, "n1", "up");
             t.Set("up", "n1", {"x += 1"});
         },
         {"slot n1", "dead-end spacer 800", "finish loading"},
         "n1"},
        {"a counter that leaves by its condition",
         [](PassageWalk& t) {
             // "n0" is there so that "n1" is not the first passage and x keeps its value on the
             // way back. The test sees x at 1, 2 and 3, so "n1" is built three times before "out".
             t.Add(PT::Narration, "n0", "n1");
             t.Add(PT::Narration, "n1", "up");
             t.Set("up", "test", {"x += 1"});
             t.Branch("test", {{"out", "x >= 3"}, {"n1", std::nullopt}});
             t.Add(PT::DeadEnd, "out");
         },
         {"slot n0", "slot n1", "slot n1", "slot n1", "slot out", "dead-end spacer 800",
          "finish loading"},
         ""},
    };
    for (const Case& c : cases) {
        episode().D_Passage.clear();
        episode().idFirstPassage.reset();
        calls.clear();
        Manager_Episode screen("Episode");
        Watch(screen);
        c.script(*this);
        LogCapture log;
        screen.ShowSlot(*episode().idFirstPassage);
        EXPECT_EQ(calls, c.calls) << c.name;
        if (c.stopsAt.empty()) {
            EXPECT_EQ(log.Count(LogLevel::Error), 0u) << c.name;
        } else {
            EXPECT_EQ(log.Count(LogLevel::Error), 1u) << c.name;
            EXPECT_TRUE(log.Contains("Passage id : " + c.stopsAt + " is reached again")) << c.name;
        }
    }
}

// The check for repeated variables cannot catch this loop, because x grows on each round; only the
// limit on passages ends it. "n2" is a jump, so no further slot is built after "n1".
TEST_F(PassageWalk, StretchStillWalkingAtTheLimitStopsLikeADeadEnd) {
    const auto limit = Manager_Episode::maxStretch;
    Manager_Episode::maxStretch = 1000;
    Add(PT::Narration, "n1", "up");
    Set("up", "n2", {"x += 1"});  // the variables differ at every round
    Add(PT::Jump, "n2", "up");
    LogCapture log;
    m.ShowSlot("n1");
    // The limit is static, so it is put back as soon as the walk returns, before the expectations.
    Manager_Episode::maxStretch = limit;
    EXPECT_EQ(calls, (Calls{"slot n1", "dead-end spacer 800", "finish loading"}));
    EXPECT_TRUE(log.Contains("1000 passages into one stretch without a stop"));
    // A passage adds at most 1 to x, so more than 1000 would mean that the walk went past the
    // limit.
    EXPECT_LE(X(), 1000);
}

// The walk must resume from the snapshot of "n2", where x is 4, so that "v" brings it to 7 again.
// Starting from the current value of 7 would apply the update twice and give 10.
TEST_F(PassageWalk, ResumingAppliesTheStretchUpdatesOnce) {
    // The saved series: the reader stopped at the choice after "n2", x went from 4 to 7 there.
    Add(PT::Narration, "n1", "n2");
    Add(PT::Narration, "n2", "v");
    Set("v", "ch", {"x += 3"});
    Add(PT::Choice, "ch");
    episode().idCurrentPassage = "n2";
    P("n2").D_Global.insert_or_assign("x", Var("x", 4));
    episode().D_Global_Current.insert_or_assign("x", Var("x", 7));
    // This has to come before the map is cleared, because the snapshot is stored in the passage
    // "n2" itself.
    m.KeepResumeSnapshot(episode());

    // The loading empties the passage map; the script fills it again and the walk resumes.
    episode().D_Passage.clear();
    const std::string script =
        "<e><global><v name=\"x\" type=\"integer\"/></global>"
        "<passage id=\"n1\" type=\"jump\"><next>n2</next></passage>"
        "<passage id=\"n2\" type=\"achievement\"><next>v</next></passage>"
        "<passage id=\"v\" type=\"variable\"><next>ch</next><variables><s>x += 3</s>"
        "</variables></passage>"
        "<passage id=\"ch\" type=\"choice\"><format height=\"1920\"/><choices/></passage></e>";
    m.ParseXml(script);
    // The resumed walk is checked after one frame of the loop, not straight after the parsing.
    loop().Frame(1.0 / 60);
    EXPECT_EQ(X(), 7);
    EXPECT_EQ(P("ch").D_Global.at("x").valueInt, 7);
}
