/*
 * Checks the choice slot: the share text beside an option and what a tap does. The share tests
 * call static functions with their own statistics. The tap tests build a slot of three options in
 * SetUp, on an episode kept in the global Variables, and replace the slot's three screen callbacks
 * with ones that write to calls. A tap goes through the button's handler into HighlightChoice, and
 * the tests read the order of those callbacks and the state left in the episode, the labels and
 * the dump.
 */
#include "slots/manager_choice.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/user.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/dump.hpp"
#include "slot_fixture.hpp"
#include "story/episode.hpp"
#include "story/serie.hpp"

using morvane::Manager_Choice;
using morvane::Variables;
using nlohmann::json;

namespace {

TEST(ChoiceShareTest, ShareTextOfEverySituation) {
    const json stats = json::parse(R"({
        "c1": [0.125, 0.375, 0.5],
        "c2": [0.333, 1, 0],
        "c3": [0.25, 0.25, 0.5],
        "c4": [0.005, 0.015, 0.025, 0.999]
    })");
    const std::string s = " % of readers";
    struct Case {
        const char* situation;
        json stats;
        const char* passage;
        std::size_t index;
        bool preview;
        std::string text;
    };
    // The preview flag and absent statistics both give a flat 50, even for an option whose share
    // is 0.125. Once there are statistics, a passage, option or number that is missing from them
    // gives 0.
    const std::vector<Case> cases = {
        {"preview screen", stats, "c1", 0, true, "50" + s},
        {"no statistics", json(), "c1", 0, false, "50" + s},
        {"missing passage", stats, "c9", 0, false, "0" + s},
        {"missing option", stats, "c1", 3, false, "0" + s},
        {"three values for four options", stats, "c3", 3, false, "0" + s},
        {"0.125", stats, "c1", 0, false, "12" + s},
        {"0.375", stats, "c1", 1, false, "38" + s},
        {"0.5", stats, "c1", 2, false, "50" + s},
        {"0.333", stats, "c2", 0, false, "33" + s},
        {"1", stats, "c2", 1, false, "100" + s},
        {"0", stats, "c2", 2, false, "0" + s},
        // Ties go to the even neighbour, after the single-precision multiply.
        {"0.005", stats, "c4", 0, false, "0" + s},
        {"0.015", stats, "c4", 1, false, "2" + s},
        {"0.025", stats, "c4", 2, false, "2" + s},
        {"0.999", stats, "c4", 3, false, "100" + s},
        {"not a number", json::parse(R"({"c1": ["0.5"]})"), "c1", 0, false, "0" + s},
        {"not a list", json::parse(R"({"c1": 0.5})"), "c1", 0, false, "0" + s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Manager_Choice::ShareText(c.stats, c.passage, c.index, s, c.preview), c.text)
            << c.situation;
    }
}

// Worked through: 0.625 gives 62.5 and goes down to the even 62, 0.375 gives 37.5 and goes up to
// the even 38.
TEST(ChoiceShareTest, PercentIsRoundedHalfToEvenAfterAFloatMultiply) {
    // 0.125f * 100 is 12.5 exactly; 0.145 is just above 0.145 in double but 14.5 in float.
    const std::vector<std::pair<double, double>> cases = {
        {0.005, 0},  {0.015, 2},  {0.025, 2},  {0.125, 12}, {0.135, 14}, {0.145, 14},
        {0.375, 38}, {0.625, 62}, {0.335, 34}, {1.0, 100},  {0.0, 0},
    };
    for (const auto& [fraction, percent] : cases) {
        EXPECT_EQ(Manager_Choice::SharePercent(fraction), percent) << fraction;
    }
}

// A choice slot of three options, built as the slot builder builds it, on the current episode
// of a session whose passage "c1" holds the variables saved at the choice.
class ManagerChoiceTest : public testing_support::SlotTest {
protected:
    // The session globals come before the slot, because the options call ShareText, which takes
    // its suffix from the localisation.
    void SetUp() override {
        SlotTest::SetUp();
        Variables::localisation = json::parse(
            R"({"en": {"episode": {"MakeChoice": "Make a choice", "ChangeChoice": "Change your choice",
                "ChoicePlayer": "% of readers"}}})");
        Variables::user = std::make_unique<morvane::User>("en");
        Variables::currentSerie = std::make_unique<morvane::Serie>("local");
        Variables::idCurrentEpisode = "e1";
        auto& episode = Variables::currentSerie->D_Episode["e1"];
        episode.id = "e1";
        auto& passage = episode.D_Passage["c1"];
        passage.id = "c1";
        passage.type = Variables::PassageType::Choice;
        // The values saved at the choice. A pick starts its stretch from these, not from
        // D_Global_Current and D_Local_Current as they stand at the tap.
        passage.D_Global["courage"] = morvane::Var("courage", int32_t{1});
        passage.D_Local["met"] = morvane::Var("met", false);

        platform::Element& slot = column->CreateChild("Slot_c1");
        choice = &slot.Add<Manager_Choice>();
        choice->id = "c1";
        choice->showShares = true;  // as the builder sets it when the statistics count readers
        platform::Element& top = slot.CreateChild("ChoiceTop");
        choice->AddBackgroundLabelTop(top.Add<platform::Image>());
        platform::Label& header = top.CreateChild("label").Add<platform::Label>();
        header.SetText("Make a choice");
        choice->AddLabelTop(header);
        // The child order matters to InColour: the background is created first and so is
        // children[0] of the option.
        for (int i = 0; i < 3; ++i) {
            platform::Element& option = slot.CreateChild("Choice_" + std::to_string(i));
            option.Add<platform::Image>();
            option.CreateChild("background - c1").Add<platform::Image>();
            auto& button = option.Add<platform::Button>();
            const std::string target = "t" + std::to_string(i);
            // i and target are captured by value because the handler runs after this loop has
            // ended.
            button.AddClickHandler([this, i, target] { choice->HighlightChoice(i, target); });
            platform::Element& share = option.CreateChild("Percent");
            share.Add<platform::Label>().SetText(
                Manager_Choice::ShareText("c1", static_cast<std::size_t>(i), false, "en"));
            share.SetShown(false);
            choice->AddChoice(option, share);
        }
        platform::Element& bottom = slot.CreateChild("ChoiceBot");
        platform::Element& hint = bottom.CreateChild("Continue");
        hint.SetShown(false);
        choice->AddLabelContinu(hint);

        // The three callbacks take the place of the screen and write down that they were called;
        // clearSlot also records the state it finds.
        choice->screen.nextPassage = [this] { calls.push_back("next"); };
        choice->screen.firstSlotAfterChoice = [this] { calls.push_back("first"); };
        choice->screen.clearSlot = [this](const std::string& slotName,
                                                  const std::string& target) {
            // What the walk sees when it rebuilds: restored variables, the header and the pick
            // counter not yet changed.
            const auto& e = Episode();
            calls.push_back("clear " + slotName + " " + target + " courage=" +
                            std::to_string(e.D_Global_Current.at("courage").valueInt) +
                            " picks=" + std::to_string(e.currentChoiceIndex) +
                            " header=" + choice->label_Top->text());
            // The stretch walked changes the variables.
            Episode().D_Global_Current["courage"].valueInt += 10;
        };
    }
    // These globals outlive the fixture. choicesPercent is set by a single test, yet left in place
    // it would change the 50% texts of the next one.
    void TearDown() override {
        Variables::currentSerie.reset();
        Variables::user.reset();
        Variables::localisation = json();
        Variables::choicesPercent = json();
        SlotTest::TearDown();
    }
    morvane::Episode& Episode() { return Variables::currentSerie->D_Episode["e1"]; }
    platform::Element& Option(int i) { return *column->Find("Choice_" + std::to_string(i)); }
    void Tap(int i) { ASSERT_TRUE(Option(i).Get<platform::Button>()->Click()); }
    // Which options show in colour, as the dump shows their images.
    std::vector<bool> InColour() {
        // An option counts as in colour when neither its own image nor its background child is
        // greyscale.
        std::vector<bool> out;
        for (int i = 0; i < 3; ++i) {
            const json node = platform::DumpElement(Option(i));
            out.push_back(!node["image"]["greyscale"].get<bool>() &&
                          !node["children"][0]["image"]["greyscale"].get<bool>());
        }
        return out;
    }
    // A fresh dump of the slot's first behaviour, returned by value, so a result does not change
    // with a later tap.
    json Behaviour() { return platform::DumpElement(*column->Child(0))["behaviours"][0]; }

    Manager_Choice* choice = nullptr;
    std::vector<std::string> calls;
};

TEST_F(ManagerChoiceTest, FirstPickRebuildsAfterTheSlotThenRewordsAndCounts) {
    // 100 is the index before the first pick, outside the options 0 to 2.
    EXPECT_EQ(Behaviour()["previousIndex"], 100);
    EXPECT_EQ(Option(0).Find("Percent")->Get<platform::Label>()->text(), "50% of readers");
    // Set to a value other than the saved 1, so courage=1 in the recorded call shows the restore
    // took place before clearSlot.
    Episode().D_Global_Current["courage"] = morvane::Var("courage", int32_t{7});
    Tap(0);
    // The rebuild comes before the rewording and the count: clearSlot still sees the old header
    // and picks=0, and both have changed once the tap returns.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "first", "clear Slot_c1 t0 courage=1 picks=0 header=Make a choice"}));
    EXPECT_EQ(Behaviour()["previousIndex"], 0);
    EXPECT_EQ(Behaviour()["alreadyChoice"], true);
    EXPECT_EQ(InColour(), (std::vector<bool>{true, false, false}));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Option(i).Find("Percent")->shown());
    EXPECT_EQ(choice->label_Top->text(), "Change your choice");
    EXPECT_EQ(choice->image_Label_Top->color, choice->color_Change);
    EXPECT_TRUE(choice->element_LabelContinu->shown());
    EXPECT_EQ(Episode().currentChoiceIndex, 1);
}

TEST_F(ManagerChoiceTest, AnotherPickReplacesTheStretchFromTheSavedVariables) {
    Tap(0);
    // The new pick has to unlock the option picked before, as checked below.
    Option(0).Get<platform::Button>()->interactable = false;  // the screen may lock the pick
    Tap(1);
    // Two callbacks per pick, first and clear. The first stretch left courage at 1 + 10 = 11, yet
    // the second has to start from 1.
    ASSERT_EQ(calls.size(), 4u);
    // The second stretch is walked from the variables of the choice, not from the first stretch's.
    EXPECT_EQ(calls[3], "clear Slot_c1 t1 courage=1 picks=1 header=Change your choice");
    EXPECT_EQ(InColour(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(Option(0).Get<platform::Button>()->interactable);
    EXPECT_EQ(Behaviour()["previousIndex"], 1);
    EXPECT_EQ(Episode().currentChoiceIndex, 2);
    EXPECT_EQ(Episode().D_Local_Current.at("met").valueBool, false);
}

TEST_F(ManagerChoiceTest, SamePickTwiceOnlyMovesOn) {
    Tap(0);
    // Taken before the repeat so that the comparison covers the whole slot: texts, colours, shown
    // children and state.
    const auto before = platform::DumpElement(*column->Child(0));
    Tap(0);
    EXPECT_EQ(calls,
              (std::vector<std::string>{
                  "first", "clear Slot_c1 t0 courage=1 picks=0 header=Make a choice", "next"}));
    EXPECT_EQ(platform::DumpElement(*column->Child(0)), before);
    EXPECT_EQ(Episode().currentChoiceIndex, 1);
    // 1 from the restore plus the 10 of the single walk.
    EXPECT_EQ(Episode().D_Global_Current.at("courage").valueInt, 11);
}

TEST_F(ManagerChoiceTest, SharesFromTheStatisticsWhenTheSlotIsBuilt) {
    Variables::choicesPercent = json::parse(R"({"c1": [0.125, 0.375, 0.5]})");
    // 37.5 rounds to the even 38; the preview flag ignores the statistics and gives 50.
    EXPECT_EQ(Manager_Choice::ShareText("c1", 1, false, "en"), "38% of readers");
    EXPECT_EQ(Manager_Choice::ShareText("c1", 1, true, "en"), "50% of readers");
    EXPECT_EQ(Manager_Choice::ShareText("c1", 1, false, "fr"), "38");  // no text: empty suffix
}

// Regression: every option read "0% of readers" while the statistics had nobody at the choice.
TEST(ChoiceShareTest, SharesShowOnlyWhenTheStatisticsCountReadersAtTheChoice) {
    // stats is parsed as JSON, with null meaning no statistics. A single number above zero is
    // enough to show the shares, even beside an entry that is not a number, while a list of zeros
    // hides them; the preview shows them without statistics.
    struct Case {
        const char* stats;
        bool preview, shown;
    };
    for (const Case& c : {Case{"null", false, false}, Case{"null", true, true},
                          Case{R"({"c2": [0.5, 0.5]})", false, false},
                          Case{R"({"c1": []})", false, false},
                          Case{R"({"c1": [0, 0, 0]})", false, false},
                          Case{R"({"c1": "many"})", false, false},
                          Case{R"({"c1": [0, 1]})", false, true},
                          Case{R"({"c1": ["x", 0.25]})", false, true}}) {
        EXPECT_EQ(Manager_Choice::HasReaders(json::parse(c.stats), "c1", c.preview), c.shown)
            << c.stats << " preview " << c.preview;
    }
}

}  // namespace

namespace {

// color_Change is taken from the settings when it is four numbers. A list with a string in it, a
// list of two or a missing key leaves the default.
TEST(ChoiceSettingsTest, HeaderColourAfterAPickComesFromTheLayout) {
    const platform::Color fallback = Manager_Choice().color_Change;
    struct Case {
        const char* settings;
        platform::Color colour;
    };
    for (const Case& c : {Case{R"({"color_Change": [0, 0.5, 1, 1]})", {0, 0.5f, 1, 1}},
                          Case{R"({"color_Change": ["#00FF00", 0, 0, 1]})", fallback},
                          Case{R"({"color_Change": [0, 1]})", fallback}, Case{"{}", fallback}}) {
        // A new object per row, so the colour of an earlier row cannot pass for the fallback.
        Manager_Choice choice;
        choice.Load(json::parse(c.settings));
        EXPECT_EQ(choice.color_Change, c.colour) << c.settings;
    }
}

}  // namespace
