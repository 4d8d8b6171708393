// The reader run headless on the episode development switch, checked through its dumps and log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "episode_fixture.hpp"

using namespace e2e;

TEST_F(EpisodeE2E, TheWalkBuildsTheColumnOfTheStretch) {
    ASSERT_EQ(Run(kFixtures / "column.xml", "frames 3\ndump @d.json\nlog @log.txt\n"), 0)
        << ReadText(dir.path() / "out.txt");
    const json d = Dump("d.json");
    // The variable, jump and condition passages leave nothing between the slots.
    EXPECT_EQ(Column(d), (std::vector<std::string>{"emptySlotStart", "Slot_n1", "Slot_d1",
                                                   "Slot_i1", "Slot_ch"}));
    const json& column = Node(d, "MovingPanel");
    EXPECT_EQ(column["layoutGroup"]["spacing"], 20.0);
    EXPECT_EQ(column["sizeFitter"]["vertical"], "preferred");
    // 1920 / 2 - 800 / 2 - 20.
    EXPECT_EQ(Height(Node(d, "emptySlotStart")), 540.0);
    EXPECT_EQ(Height(Node(d, "Slot_n1")), 800.0);
    EXPECT_EQ(Height(Node(d, "Slot_d1")), 600.0);
    EXPECT_EQ(Height(Node(d, "Slot_ch")), 1920.0);
    EXPECT_EQ(Node(d, "Slot_n1")["behaviours"][0]["type"], "Manager_Slot");
    EXPECT_EQ(Node(d, "Slot_n1")["behaviours"][0]["id"], "n1");

    struct Bubble {
        std::string slot, text, hAlign, vAlign;
    };
    for (const Bubble& b :
         {Bubble{"Slot_n1", "The last ferry to Kerrow leaves at six.", "justified", "top"},
          Bubble{"Slot_d1", "Hello.", "center", "bottom"},
          Bubble{"Slot_i1", "Kerrow Island, 41 inhabitants.", "center", "middle"}}) {
        const json& slot = Node(d, b.slot);
        const json& bubble = slot["children"][1];
        const json& label = bubble["children"][0]["label"];
        EXPECT_EQ(label["text"], b.text) << b.slot;
        EXPECT_EQ(label["hAlign"], b.hAlign) << b.slot;
        EXPECT_EQ(label["vAlign"], b.vAlign) << b.slot;
    }
    // A bubble without a picture is transparent; the info bubble uses its own template.
    EXPECT_EQ(Node(d, "Slot_d1")["children"][1]["image"]["color"][3], 0.0);
    EXPECT_EQ(Node(d, "Slot_i1")["children"][1]["name"], "InfoBubble");
    // The negative top margin stands the bubble on its bottom margin, as high as its text.
    const json& slot = Node(d, "Slot_n1");
    const json& bubble = slot["children"][1];
    EXPECT_NEAR(bubble["rect"]["y"].get<double>() - slot["rect"]["y"].get<double>(), 40, 0.01);
    EXPECT_LT(Height(bubble), 200);

    // Pictures by lower-cased name; a missing one leaves no element and one line.
    EXPECT_EQ(Node(d, "background - d1")["image"]["picture"], "assets/ferry_deck");
    EXPECT_EQ(Node(d, "gull - n1")["image"]["color"][3], 0.5);
    EXPECT_EQ(Find(d["root"], "ghost - n1"), nullptr);
    EXPECT_TRUE(Logged("log.txt", "WARNING Entity name : nobody not found in asset bundle"));

    // The choice slot: header, options and footer with their texts.
    const json& choice = Node(d, "Slot_ch");
    ASSERT_EQ(choice["children"].size(), 4u);
    EXPECT_EQ(Find(choice, "ChoiceTop")->at("children")[0]["children"][0]["label"]["text"],
              "Make your choice");
    EXPECT_EQ(Find(choice, "ChoiceBot")->at("children")[0]["shown"], false);
    EXPECT_EQ(Find(*Find(choice, "ChoiceBot"), "ContinueText")->at("label")["text"],
              "Tap to continue");
    EXPECT_EQ(choice["children"][1]["children"][1]["label"]["text"], "Go on");
    EXPECT_EQ(Find(choice["children"][1], "Share")->at("label")["text"], "50% of readers");

    std::vector<std::string> walked;
    for (auto& l : LogLines("log.txt")) {
        if (l.rfind("INFO Slot id : ", 0) == 0) walked.push_back(l.substr(15));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"n1", "v1", "j1", "c1", "d1", "i1", "ch"}));
}

TEST_F(EpisodeE2E, SpacersCentreTheFirstAndLastSlots) {
    struct Case {
        std::string script, size;
        std::vector<std::string> column;
        std::vector<double> heights;
    };
    const Case cases[] = {
        // Canvas scale 2: the start spacer is (960 - 2 x 800 x 0.5 - 20) / 2, the dead end's
        // (960 - 400 - 20) / 2.
        {"spacers.xml",
         "2160x1920",
         {"emptySlotStart", "Slot_a", "Slot_d", "emptySlotEnd"},
         {70, 800, 800, 270}},
        {"spacers.xml",
         "1080x1920",
         {"emptySlotStart", "Slot_a", "Slot_d", "emptySlotEnd"},
         {540, 800, 800, 540}},
        // A first slot as high as the screen needs no spacer, and none comes later; nor does a
        // dead end higher than the screen.
        {"tall.xml", "1080x1920", {"Slot_a", "Slot_b", "Slot_c"}, {1920, 800, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script + " at " + c.size);
        ASSERT_EQ(Run(kFixtures / c.script, "frames 3\ndump @d.json\n", c.size), 0);
        const json d = Dump("d.json");
        ASSERT_EQ(Column(d), c.column);
        const json& children = Node(d, "MovingPanel")["children"];
        for (std::size_t i = 0; i < c.heights.size(); ++i) {
            EXPECT_NEAR(Height(children[i]), c.heights[i], 0.001) << c.column[i];
        }
    }
}

TEST_F(EpisodeE2E, ChoiceSizesFollowTheNumberOfOptions) {
    struct Case {
        std::string script, size;
        std::size_t options;
        double option, block, slot;
    };
    const Case cases[] = {
        {"choice1.xml", "1080x1920", 1, 540, 360, 1920},
        {"choice2.xml", "1080x1920", 2, 540, 360, 1920},
        {"choice3.xml", "1080x1920", 3, 413, 265.5, 1920},
        {"choice4.xml", "1080x1920", 4, 309.75, 265.5, 1920},
        // Canvas scale 1536 / 1080: the usable unit is (2048 - 120) / scale / 100.
        {"choice2.xml", "1536x2048", 2, 406.688, 271.125, 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script + " at " + c.size);
        ASSERT_EQ(Run(kFixtures / c.script, "frames 3\ndump @d.json\n", c.size), 0);
        const json d = Dump("d.json");
        // A choice first: its start spacer waits for the first ordinary slot.
        EXPECT_EQ(Column(d), (std::vector<std::string>{"Slot_ch"}));
        const json& slot = Node(d, "Slot_ch");
        EXPECT_NEAR(Height(slot), c.slot, 0.001);
        const json& parts = slot["children"];
        ASSERT_EQ(parts.size(), c.options + 2);
        EXPECT_NEAR(Height(parts[0]), c.block, 0.001);
        EXPECT_NEAR(Height(parts[c.options + 1]), c.block, 0.001);
        std::vector<double> sizes;
        for (std::size_t i = 1; i <= c.options; ++i) {
            EXPECT_NEAR(Height(parts[i]), c.option, 0.001);
            sizes.push_back(parts[i]["children"][1]["label"]["fontSize"].get<double>());
        }
        // Every caption at the size the longest one needs.
        for (double s : sizes) EXPECT_EQ(s, sizes.front());
        if (c.options >= 3) {
            EXPECT_LT(sizes.front(), 52);  // the long one had to shrink
        }
    }
}

TEST_F(EpisodeE2E, PicksEndTheColumnWithThePanelOrTheDeadEnd) {
    // The first option leads to an ending: panel, spacer, completion, saves.
    ASSERT_EQ(Run(kFixtures / "column.xml",
                  "frames 3\nclick Choice\nframes 2\ndump @end.json\nlog @end.txt\n"),
              0);
    json d = Dump("end.json");
    EXPECT_EQ(Column(d),
              (std::vector<std::string>{"emptySlotStart", "Slot_n1", "Slot_d1", "Slot_i1",
                                        "Slot_ch", "Slot_e1n", "Slot_fin", "emptySlotEnd"}));
    // 1920 - ((800 + 513.94) + 2 x 20).
    EXPECT_NEAR(Height(Node(d, "emptySlotEnd")), 566.06, 0.001);
    EXPECT_EQ(Node(d, "NextCaption")["label"]["text"], "Next episode");
    EXPECT_EQ(Node(d, "OtherCaption")["label"]["text"], "Our other series");
    EXPECT_EQ(Node(d, "OtherButton")["shown"], true);
    EXPECT_TRUE(Logged("end.txt", "INFO next not found"));
    EXPECT_TRUE(fs::exists(dir.path() / "data" / "user.cmp"));

    // The second option leads to a dead end: (960 - 400 - 20) / 1.
    ASSERT_EQ(Run(kFixtures / "column.xml",
                  "frames 3\ntap 540 600\nwait 0.3\ntap 540 600\nwait 0.3\ntap 540 600\n"
                  "wait 1\ntap 540 750\nframes 2\ndump @dead.json\n"),
              0);
    d = Dump("dead.json");
    EXPECT_EQ(Column(d),
              (std::vector<std::string>{"emptySlotStart", "Slot_n1", "Slot_d1", "Slot_i1",
                                        "Slot_ch", "Slot_dead", "emptySlotEnd"}));
    EXPECT_EQ(Height(Node(d, "emptySlotEnd")), 540.0);

    // Season "1", episode "21": no other-series button, everything else as before.
    fs::copy_file(kFixtures / "column.xml", dir.path() / "21.xml");
    ASSERT_EQ(Run(dir.path() / "21.xml", "frames 3\nclick Choice\nframes 2\ndump @21.json\n"), 0);
    d = Dump("21.json");
    EXPECT_EQ(Node(d, "OtherButton")["shown"], false);
    EXPECT_EQ(Column(d).back(), "emptySlotEnd");
}

TEST_F(EpisodeE2E, TapsMoveTheFocusAlongTheColumn) {
    // Column from the top: spacer 540, n1 800, d1 600, i1 700, ch 1920, spacing 20. A slot is
    // centred at y = -0.5 (1920 - height) - its local y.
    const double atN1 = 0, atD1 = 720, atI1 = 1390;
    const std::string steps =
        "frames 3\n"
        "tap 540 600\nwait 0.6\ndump @1.json\n"                 // forward: d1
        "tap 540 600\ntap 540 600\nwait 0.6\ndump @2.json\n"    // twice within 0.2 s: once
        "tap 540 1700\ntap 540 1700\nwait 0.6\ndump @3.json\n"  // back twice: n1
        "tap 540 1700\nwait 0.6\ndump @4.json\n"                // index 1: back does nothing
        "tap 540 1850\nwait 0.6\ndump @5.json\n"                // the top 128 pixels: nothing
        "touch 540 600\ntouch 540 625\nrelease 540 625\nwait 0.6\ndump @6.json\n"  // a drag
        "wait 3.3\ndump @hint_before.json\nwait 0.2\ndump @hint_after.json\n";
    ASSERT_EQ(Run(kFixtures / "column.xml", steps), 0) << ReadText(dir.path() / "out.txt");
    EXPECT_EQ(ColumnY("1.json"), atD1);
    EXPECT_EQ(ColumnY("2.json"), atI1);
    EXPECT_EQ(ColumnY("3.json"), atN1);
    EXPECT_EQ(ColumnY("4.json"), atN1);
    EXPECT_EQ(ColumnY("5.json"), atN1);
    // The drag moved the column itself but no tap moved the focus to d1.
    EXPECT_NE(ColumnY("6.json"), atD1);
    EXPECT_LT(std::abs(ColumnY("6.json") - atN1), 200);
    // The hint comes back 4 s after the last touch.
    EXPECT_EQ(Node(Dump("hint_before.json"), "TapHint")["animator"]["TapOn"], false);
    EXPECT_EQ(Node(Dump("hint_after.json"), "TapHint")["animator"]["TapOn"], true);
}

TEST_F(EpisodeE2E, AtAChoiceTheAreasAboveAndBelowTheOptionsMove) {
    ASSERT_EQ(Run(kFixtures / "column.xml", kChoiceWalk), 0) << ReadText(dir.path() / "out.txt");
    // 540 + 20 + 800 + 20 + 600 + 20 + 700 + 20 = 2720: the choice's top.
    EXPECT_EQ(ColumnY("choice.json"), 2720);
    EXPECT_EQ(ColumnY("top.json"), 1390);
    // The last slot (800 high) 2720 + 1920 + 20 below the top, centred.
    EXPECT_NEAR(ColumnY("last.json"), -0.5 * (1920 - 800) + 4660, 0.001);
    // The end panel (514 high) 20 under it: the two centred together.
    EXPECT_NEAR(ColumnY("end.json"), -0.5 * (1920 - (800 + 20 + 514)) + 4660, 0.001);
    EXPECT_EQ(Node(Dump("end.json"), "TapHint")["animator"]["TapOn"], false);
}

TEST_F(EpisodeE2E, DesktopKeysAndTheWheelMoveAsTaps) {
    const std::string steps =
        "frames 3\n"
        "key down\nwait 0.6\ndump @1.json\n"
        "wheel -1\nwait 0.6\ndump @2.json\n"
        "key pageup\nwait 0.6\ndump @3.json\n"
        "key space\nkey right\nwait 0.6\ndump @4.json\n"  // the forward guard holds for keys
        "wheel 1\nkey left\nwait 0.6\ndump @5.json\n";
    ASSERT_EQ(Run(kFixtures / "column.xml", steps), 0) << ReadText(dir.path() / "out.txt");
    EXPECT_EQ(ColumnY("1.json"), 720);
    EXPECT_EQ(ColumnY("2.json"), 1390);
    EXPECT_EQ(ColumnY("3.json"), 720);
    EXPECT_EQ(ColumnY("4.json"), 1390);
    EXPECT_EQ(ColumnY("5.json"), 0);
}

TEST_F(EpisodeE2E, MissingPassageRestartsOnceThenShowsTheErrorPanel) {
    ASSERT_EQ(Run(kFixtures / "missing.xml", "frames 40\ndump @d.json\nlog @log.txt\n"), 0);
    int missing = 0;
    for (auto& l : LogLines("log.txt")) {
        missing += l == "ERROR Passage id : gone not found in this episode";
    }
    EXPECT_EQ(missing, 2);  // once before the restart, once after it
    EXPECT_TRUE(Logged("log.txt",
                       "ERROR Passage id : gone is still missing after the restart: the "
                       "episode stops here"));
    const json d = Dump("d.json");
    EXPECT_EQ(Node(d, "ErrorPanel")["shown"], true);
    EXPECT_NE(Node(d, "ErrorText")["label"]["text"].get<std::string>().find("\"gone\""),
              std::string::npos);
    EXPECT_EQ(Node(d, "ErrorLobbyCaption")["label"]["text"], "Back to the lobby");
}
