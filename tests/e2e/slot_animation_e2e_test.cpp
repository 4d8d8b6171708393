// Slot animations and choice picks on the episode screen, run headless and followed through the
// slot and choice behaviours' entries in the dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "episode_fixture.hpp"

using namespace e2e;

namespace {

const fs::path kAnim = kFixtures / "anim.xml";
// From the first slot on to the next, one tap at a time past the 0.2 s guard.
std::string Forward(int taps) {
    std::string s;
    for (int i = 0; i < taps; ++i) s += "tap 540 600\nwait 0.3\n";
    return s;
}

class SlotAnimationE2E : public EpisodeE2E {
protected:
    json Slot(const std::string& dump, const std::string& id) {
        return Node(Dump(dump), "Slot_" + id)["behaviours"][0];
    }
    json Element(const std::string& dump, const std::string& name) {
        return Node(Dump(dump), name);
    }
    double X(const std::string& dump, const std::string& name) {
        return Element(dump, name)["localPosition"][0].get<double>();
    }
};

}  // namespace

TEST_F(SlotAnimationE2E, AppendedMovesPlayInTurnFromTheMomentTheSlotReachesTheMiddle) {
    const std::string steps =
        "frames 3\ndump @0.json\n"
        "tap 540 600\nwait 0.5\ndump @1.json\n"  // the focus tween of 0.5 s brings "move" up
        "wait 0.5\ndump @2.json\n"               // half a second into its sequence
        "wait 0.6\ndump @3.json\n"               // the first move done, the second under way
        "wait 1\ndump @4.json\n";
    ASSERT_EQ(Run(kAnim, steps), 0) << ReadText(dir.path() / "out.txt");
    EXPECT_EQ(Slot("0.json", "move")["state"], "armed");
    EXPECT_EQ(X("0.json", "background - move"), 0);
    EXPECT_EQ(X("1.json", "background - move"), 0);

    const json playing = Slot("2.json", "move");
    EXPECT_EQ(playing["state"], "playing");
    EXPECT_EQ(playing["sequencePlaying"], true);
    // outQuad at about half time: 75 of 100, give or take the frames of the trigger.
    EXPECT_NEAR(X("2.json", "background - move"), 75, 5);
    EXPECT_EQ(Element("2.json", "background - move")["localPosition"][1], 0);
    // The fade inserted at 0 runs beside the first move.
    const double alpha = Element("2.json", "gull - move")["image"]["color"][3].get<double>();
    EXPECT_GT(alpha, 0.5);
    EXPECT_LT(alpha, 0.95);

    EXPECT_EQ(X("3.json", "background - move"), 100);
    EXPECT_GT(Element("3.json", "background - move")["localPosition"][1].get<double>(), 0);
    EXPECT_EQ(Element("3.json", "gull - move")["image"]["color"][3], 0);

    EXPECT_EQ(Element("4.json", "background - move")["localPosition"][1], 50);
    EXPECT_EQ(Slot("4.json", "move")["state"], "off");
    EXPECT_EQ(Slot("4.json", "move")["enabled"], false);
    // The slot below has not been reached.
    EXPECT_EQ(Slot("4.json", "turn")["state"], "armed");
}

TEST_F(SlotAnimationE2E, SlotWithoutAnimationsSwitchesOffHalfASecondAfterTheLine) {
    // The first slot stands on the line from the start.
    ASSERT_EQ(
        Run(kAnim, "frames 3\ndump @0.json\nwait 0.4\ndump @1.json\nwait 0.2\ndump @2.json\n"), 0);
    EXPECT_EQ(Slot("0.json", "s0")["state"], "armed");
    EXPECT_EQ(Slot("1.json", "s0")["state"], "armed");
    EXPECT_EQ(Slot("2.json", "s0")["state"], "off");
    EXPECT_EQ(Slot("2.json", "s0")["sequencePlaying"], false);
    EXPECT_EQ(Slot("2.json", "still")["state"], "armed");
}

TEST_F(SlotAnimationE2E, RotationKeepsItsOtherAxesThenThePictureSwapsAndTheLoopsGoOn) {
    // "turn" is two slots down; its scale loops never end.
    const std::string steps = "frames 3\n" + Forward(2) +
                              // 0.2 s to the line, then a quarter into the second pass
                              "wait 0.825\ndump @1.json\n"
                              "wait 0.625\ndump @2.json\n"
                              "wait 5\ndump @3.json\n";
    ASSERT_EQ(Run(kAnim, steps), 0) << ReadText(dir.path() / "out.txt");
    const json turning = Element("1.json", "letter - turn");
    EXPECT_EQ(turning["localRotation"][0], 30);
    EXPECT_EQ(turning["localRotation"][1], 0);
    EXPECT_GT(turning["localRotation"][2].get<double>(), 0);
    // Restart begins again from its start, yoyo comes back from its end.
    EXPECT_LT(turning["localScale"][0].get<double>(), 5);
    EXPECT_GT(turning["localScale"][1].get<double>(), 5);
    EXPECT_EQ(turning["image"]["picture"], "assets/letter");

    const json turned = Element("2.json", "letter - turn");
    EXPECT_EQ(turned["localRotation"], (json{30.0, 0.0, 45.0}));
    EXPECT_EQ(turned["image"]["picture"], "assets/note");
    EXPECT_EQ(turned["sizeDelta"], Element("1.json", "letter - turn")["sizeDelta"]);

    EXPECT_EQ(Slot("3.json", "turn")["state"], "playing");
    EXPECT_EQ(Slot("3.json", "turn")["sequencePlaying"], true);
}

TEST_F(SlotAnimationE2E, PicksSeenThroughTheDump) {
    // Where the options stand once the view is on the choice.
    const std::string toChoice = "frames 3\n" + Forward(4) + "wait 0.6\n";
    ASSERT_EQ(Run(kAnim, toChoice + "dump @at.json\n"), 0);
    std::vector<std::string> taps;
    const json at = Node(Dump("at.json"), "Slot_ch");
    for (const json& option : at["children"]) {
        if (option["name"] != "Choice") continue;
        const json& r = option["screenRect"];
        taps.push_back(
            "tap " + std::to_string(static_cast<int>(r["x"].get<double>() + 100)) + " " +
            std::to_string(static_cast<int>(r["y"].get<double>() + r["height"].get<double>() / 2)) +
            "\n");
    }
    ASSERT_EQ(taps.size(), 3u);

    const std::string steps = toChoice + "dump @open.json\n" + taps[0] +
                              "frames 2\ndump @p0.json\n" + "wait 0.3\n" + taps[1] +
                              "frames 2\ndump @p1.json\n" + "wait 0.3\n" + taps[1] +
                              "wait 0.6\ndump @again.json\n";
    ASSERT_EQ(Run(kAnim, steps), 0) << ReadText(dir.path() / "out.txt");
    const auto state = [&](const std::string& dump) {
        const json slot = Node(Dump(dump), "Slot_ch");
        std::string s = std::to_string(slot["behaviours"][0]["previousIndex"].get<int>()) + " |";
        for (const json& c : slot["children"]) {
            if (c["name"] == "Choice") {
                s += c["children"][0]["image"]["greyscale"].get<bool>() ? " grey" : " colour";
            }
        }
        s += " | " + Node(Dump(dump), "Title")["label"]["text"].get<std::string>();
        s += Node(Dump(dump), "Continue")["shown"].get<bool>() ? " | hint" : "";
        return s;
    };
    EXPECT_EQ(state("open.json"), "100 | colour colour colour | Make your choice");
    EXPECT_EQ(state("p0.json"), "0 | colour grey grey | You may change your mind | hint");
    EXPECT_EQ(Column(Dump("p0.json")),
              (std::vector<std::string>{"emptySlotStart", "Slot_s0", "Slot_move", "Slot_turn",
                                        "Slot_still", "Slot_ch", "Slot_after_a", "Slot_end_a",
                                        "Slot_gone", "emptySlotEnd"}));
    EXPECT_EQ(state("p1.json"), "1 | grey colour grey | You may change your mind | hint");
    EXPECT_EQ(
        Column(Dump("p1.json")),
        (std::vector<std::string>{"emptySlotStart", "Slot_s0", "Slot_move", "Slot_turn",
                                  "Slot_still", "Slot_ch", "Slot_b", "Slot_gone", "emptySlotEnd"}));
    // The same option again only moves the view on to the first slot of its stretch.
    EXPECT_EQ(state("again.json"), state("p1.json"));
    EXPECT_EQ(Column(Dump("again.json")), Column(Dump("p1.json")));
    EXPECT_NE(ColumnY("again.json"), ColumnY("p1.json"));
    const json share = Node(Dump("p1.json"), "Share");
    EXPECT_EQ(share["label"]["text"], "50% of readers");  // no statistics on this switch
}
