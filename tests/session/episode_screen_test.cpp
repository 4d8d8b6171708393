/*
 * Tests the episode screen at two levels. The EpisodeScreen fixture fills the series and profile
 * by hand and drives a Manager_Episode directly, to check how globals pass between episodes and
 * what completing one saves. The EpisodeColumn fixture loads the real layout with a fixture
 * script, clicks options, and compares the resulting column of slots and the variable stores. Both
 * work on the shared Variables, which have to be reset between tests, and whatever a screen
 * registration is to use must be set before the screen is loaded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/local_saves.hpp"
#include "catalogue/user.hpp"
#include "common/loop_fixture.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/log.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "session/episode_screen.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

using namespace morvane;

namespace {

// Declares `score` without a value, so it starts at 0 unless an earlier episode supplies one.
const char* kScript =
    "<s><global><v name=\"score\" type=\"integer\"/></global><passage id=\"x\" type=\"end\"/></s>";

// Series "1" with episodes e0 (ended with score 7) and e1 (current) in season s1; the profile
// names e1's predecessor when `previous` is set.
class EpisodeScreen : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        Variables::Reset();
        Variables::idCurrentSerie = "1";
        Variables::idCurrentSeason = "s1";
        Variables::idCurrentEpisode = "e1";
        Variables::currentSerie = std::make_unique<Serie>("1");
        // try_emplace takes the key first and then the constructor's arguments, hence the doubled
        // id. The 7 goes into the finishing globals, the store a following episode inherits from.
        Variables::currentSerie->D_Episode.try_emplace("e0", "e0", "s1")
            .first->second.D_Global_Finish.insert_or_assign("score", Var("score", 7));
        Variables::currentSerie->D_Episode.try_emplace("e1", "e1", "s1");
    }
    void TearDown() override {
        Variables::Reset();
        LoopTest::TearDown();
    }
    // Creates a profile holding season s1 and episode e1. With nullopt, e1 has no predecessor.
    void Profile(std::optional<std::string> previous) {
        Variables::user = std::make_unique<User>("fr");
        SerieInfo& info = Variables::user->D_SerieInfo.try_emplace("1").first->second;
        // The season has to be created first: the at("s1") below throws if it is missing.
        info.UpdateSeason("s1", std::nullopt, 0, "S", "");
        info.D_SeasonInfo.at("s1").D_EpisodeInfo.try_emplace(
            "e1", "e1", std::move(previous), 1, "E", "", "fr", "e1.xml", std::vector<std::string>{},
            Variables::EpisodeState::Continu, "1");
    }
    // Reads the value e1 starts with, not the one it currently has.
    int Score() {
        return Variables::currentSerie->D_Episode.at("e1").D_Global_Init.at("score").valueInt;
    }
};

}  // namespace

TEST_F(EpisodeScreen, GlobalsCarryOverFromThePreviousEpisodeTheProfileNames) {
    struct Case {
        const char* what;
        bool profile;
        std::optional<std::string> previous;
        int score;
    };
    // A score of 7 needs the whole chain: a profile, a predecessor named in it, and that episode
    // present in the series. Each other row breaks one link and must fall back to 0 without
    // failing.
    const Case cases[] = {
        {"profile names e0", true, "e0", 7},
        {"first episode", true, std::nullopt, 0},
        {"predecessor not in the series", true, "gone", 0},
        {"no profile loaded", false, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the profile of the previous case, so that the last row really runs without one.
        Variables::user.reset();
        if (c.profile) Profile(c.previous);
        Manager_Episode m;
        // Wiring comes before reading the script, because the hooks it installs tell the
        // controller which episode came before.
        WireEpisodeScreen(m);
        ASSERT_TRUE(m.ReadScript(kScript));
        // All cases share the same e1, so the 0 expected after the first case also shows that
        // reading the script replaces the 7 it left there.
        EXPECT_EQ(Score(), c.score);
    }
}

// The real episode layout creates the controller: it claims the instance, knows its screen and
// comes wired. The same layout loaded as the preview screen reads as the preview.
TEST_F(EpisodeScreen, TheLayoutCreatesTheOneWiredController) {
    RegisterEpisodeScreen();
    const auto layout = std::filesystem::path(MORVANE_SOURCE_DIR) / "res/layouts/episode.json";
    platform::Stage stage(1080, 1920);
    platform::Screens screens(stage);
    for (const char* name : {"Episode", ScreenIds::kPreview}) {
        SCOPED_TRACE(name);
        auto load = screens.LoadFile(layout, name, ScreenIds::kEpisode);
        // Loading is spread over frames. The limit of 100 turns a load that never ends into a
        // failed check instead of a hang.
        for (int i = 0; i < 100 && !load->done; ++i) loop().Frame(1.0 / 60);
        ASSERT_TRUE(load->done && !load->failed) << load->error;
        loop().Frame(1.0 / 60);  // its behaviours start
        Manager_Episode* m = Manager_Episode::instance();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->screenName, name);
        // Converting to std::string makes this compare the text and not two pointers.
        EXPECT_EQ(m->IsPreview(), name == std::string(ScreenIds::kPreview));
        EXPECT_TRUE(m->hooks.previousEpisodeId);

        // A second controller on the same screen removes its own element.
        platform::Element& extra = stage.canvas().CreateChild("Extra");
        extra.AddComponent(platform::BehaviourRegistry::Create("Manager_Episode", nullptr));
        // Frames must pass for the extra controller to start and for its element to be taken off
        // the stage.
        loop().Frame(1.0 / 60);
        loop().Frame(1.0 / 60);
        EXPECT_EQ(Manager_Episode::instance(), m);
        EXPECT_EQ(stage.Find("Extra"), nullptr);
    }
}

namespace {

// The real episode layout on a 1080x1920 stage, opened on a fixture script by the development
// switch, with a fresh data directory for each opening.
class EpisodeColumn : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        Variables::Reset();
        // Shared between tests, so what an earlier one left there has to go.
        Manager_Episode::restartedFor.clear();
        RegisterEpisodeScreen();
        stage_ = std::make_unique<platform::Stage>(1080, 1920);
        screens_ = std::make_unique<platform::Screens>(*stage_);
        screens_->Register(ScreenIds::kEpisode, "Episode",
                           std::filesystem::path(MORVANE_SOURCE_DIR) / "res/layouts/episode.json");
    }
    // The screens were built on the stage, so they are released first. The saves are pointed away
    // from the temporary directory, which is deleted later with the fixture's members.
    void TearDown() override {
        screens_.reset();
        stage_.reset();
        LocalSaves::SetDataDir({});
        Variables::Reset();
        LoopTest::TearDown();
    }
    // `again`: the same data directory as the last opening (the saved progress stays).
    void Open(const std::string& script, bool again = false) {
        Variables::Reset();
        // Assigning a new directory deletes the previous one, so the saves must be redirected
        // straight after.
        if (!again) data_ = std::make_unique<testing_support::TempDir>();
        LocalSaves::SetDataDir(data_->path());
        EpisodeOpening opening;
        opening.devScript =
            EpisodeDevScript{std::filesystem::path(MORVANE_FIXTURES_DIR) / "episode" / script,
                             {},
                             std::filesystem::path(MORVANE_SOURCE_DIR) / "res"};
        // Registers again with the opening filled in, which has to happen before Load creates the
        // controller.
        RegisterEpisodeScreen(opening);
        auto load = screens_->Load(ScreenIds::kEpisode);
        for (int i = 0; i < 100 && !load->done; ++i) loop().Frame(1.0 / 60);
        ASSERT_TRUE(load->done && !load->failed) << load->error;
        // A finished load is not yet a running episode: the behaviours need further frames to
        // start and lay out the first passages.
        for (int i = 0; i < 3; ++i) loop().Frame(1.0 / 60);
        ASSERT_NE(Manager_Episode::instance(), nullptr);
    }
    // Clicks option `index` of the choice slot of passage `choice`, as a tap on it would.
    void Pick(const std::string& choice, int index) {
        platform::Element* slot = stage_->Find("Slot_" + choice);
        ASSERT_NE(slot, nullptr) << choice;
        // The slot's first child is not an option, so option 0 is child 1.
        platform::Element* option = slot->Child(1 + index);
        ASSERT_NE(option, nullptr);
        ASSERT_TRUE(option->Get<platform::Button>()->Click()) << choice << " " << index;
        // Lets the effects of the click reach the column before the test looks at it.
        loop().Frame(1.0 / 60);
    }
    // The names of the column's children from top to bottom, or an empty list if there is no
    // panel.
    std::vector<std::string> Column() {
        std::vector<std::string> names;
        platform::Element* column = stage_->Find("MovingPanel");
        for (std::size_t i = 0; column && i < column->childCount(); ++i) {
            names.push_back(column->Child(i)->name());
        }
        return names;
    }
    // Writes both stores as one string that can be compared. Each variable shows its number, flag
    // and text, so a courage of 1 with the flag off and no text reads "courage=1/f/ ". A bar
    // closes each store, so a variable moving from global to local changes the result.
    std::string Stores() {
        const Episode* e = Manager_Episode::instance()->CurrentEpisode();
        std::string s;
        for (const VarMap* store : {&e->D_Global_Current, &e->D_Local_Current}) {
            for (const auto& [name, v] : *store) {
                s += name + "=" + std::to_string(v.valueInt) + "/" + (v.valueBool ? "t" : "f") +
                     "/" + v.valueString.value_or("") + " ";
            }
            s += "| ";
        }
        return s;
    }

    // Declared before `screens_`, so it also outlives it when the members are destroyed.
    std::unique_ptr<platform::Stage> stage_;
    std::unique_ptr<platform::Screens> screens_;
    std::unique_ptr<testing_support::TempDir> data_;
};

}  // namespace

// Picking again must undo everything that followed the old pick. In the third case the picks are
// c1=1, c2=0, c3=0, then c2=1 and c3=1; the result must equal 1, 1, 1 picked directly, with no
// slot or variable change left from the dropped branch.
TEST_F(EpisodeColumn, RePicksGiveTheColumnAndVariablesOfTheFinalPicksMadeDirectly) {
    using Picks = std::vector<std::pair<std::string, int>>;
    struct Case {
        const char* what;
        Picks path;
        Picks direct;  // the final picks, made once each in reading order
    };
    const Case cases[] = {
        {"every choice picked again the other way",
         {{"c1", 1}, {"c2", 1}, {"c3", 1}, {"c1", 0}, {"c2", 0}, {"c3", 0}},
         {{"c1", 0}, {"c2", 0}, {"c3", 0}}},
        {"changes of mind at each choice before going on",
         {{"c1", 1}, {"c1", 0}, {"c2", 1}, {"c2", 0}, {"c3", 1}, {"c3", 0}},
         {{"c1", 0}, {"c2", 0}, {"c3", 0}}},
        {"back to the middle choice after the last",
         {{"c1", 1}, {"c2", 0}, {"c3", 0}, {"c2", 1}, {"c3", 1}},
         {{"c1", 1}, {"c2", 1}, {"c3", 1}}},
        {"the same option twice only moves on",
         {{"c1", 0}, {"c1", 0}, {"c2", 1}, {"c3", 0}, {"c3", 0}},
         {{"c1", 0}, {"c2", 1}, {"c3", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open("picks.xml");
        for (auto& [choice, index] : c.path) Pick(choice, index);
        // Copied out now, because the next Open resets the variables and loads the screen anew.
        const auto column = Column();
        const auto stores = Stores();
        const std::string resume =
            Manager_Episode::instance()->CurrentEpisode()->idCurrentPassage.value_or("");

        Open("picks.xml");
        for (auto& [choice, index] : c.direct) Pick(choice, index);
        EXPECT_EQ(column, Column());
        EXPECT_EQ(stores, Stores());
        // Compares a string with an optional, which is equal only if the optional holds that same
        // id; having no current passage fails too.
        EXPECT_EQ(resume, Manager_Episode::instance()->CurrentEpisode()->idCurrentPassage);
        // Shows that the picks led to the end of the script, so the comparison covers a complete
        // column.
        EXPECT_EQ(column.back(), "emptySlotEnd");
    }
}

// The click on c1 is reported as "first 0" although it makes c1 a picked choice. The next click on
// c1 then says "again 1", and c2, not picked so far, says "first 2".
TEST_F(EpisodeColumn, AnOptionClickReportsTheStateFromBeforeThePick) {
    Open("picks.xml");
    std::vector<std::string> reports;
    // Set after Open, since loading the screen creates the controller that owns the hooks.
    Manager_Episode::instance()->hooks.logUserChoice = [&](const std::string& id, int index,
                                                           bool replay, int passageIndex) {
        reports.push_back(id + " " + std::to_string(index) + (replay ? " again " : " first ") +
                          std::to_string(passageIndex));
    };
    Pick("c1", 1);
    Pick("c1", 0);
    Pick("c2", 0);
    EXPECT_EQ(reports, (std::vector<std::string>{"c1 1 first 0", "c1 0 again 1", "c2 0 first 2"}));
}

TEST_F(EpisodeColumn, ResumingAtTheSavedPassageAppliesItsStretchOnce) {
    // The pick's stretch starts at a variable passage (courage += 1) and stops at c2, where the
    // progress is saved with courage 1.
    Open("picks.xml");
    Pick("c1", 0);
    // Looks the controller up on each call, because the second Open replaces it.
    const auto courage = [] {
        return Manager_Episode::instance()
            ->CurrentEpisode()
            ->D_Global_Current.at("courage")
            .valueInt;
    };
    ASSERT_EQ(courage(), 1);
    // The variables are reset but the directory is kept, so what appears now comes from the saved
    // progress.
    Open("picks.xml", true);
    // The column resumes without the slot of c1, and it stops at c2, which is still waiting for a
    // pick.
    EXPECT_EQ(Column(), (std::vector<std::string>{"emptySlotStart", "Slot_m1", "Slot_c2"}));
    // Running the variable passage again on top of the saved value would give 2.
    EXPECT_EQ(courage(), 1);
}

TEST_F(EpisodeScreen, TheEndingMarksTheProgressCarriesTheGlobalsAndSavesInOrder) {
    // e1 is the last of season s1; its successor e2 opens the next season.
    Profile(std::nullopt);
    SerieInfo& serie = Variables::user->D_SerieInfo.at("1");
    EpisodeInfo& e1 = serie.D_SeasonInfo.at("s1").D_EpisodeInfo.at("e1");
    // The successor e2 is not in s1, so it has to be found through the season's own link to s2.
    e1.idNext = "e2";
    serie.D_SeasonInfo.at("s1").idNext = "s2";
    serie.UpdateSeason("s2", "s1", 1, "S2", "");
    // Starts as finished, so that the change to Continu at the end is visible.
    serie.D_SeasonInfo.at("s2").D_EpisodeInfo.try_emplace("e2", "e2", "e1", 0, "E2", "", "fr",
                                                          "e2.xml", std::vector<std::string>{},
                                                          Variables::EpisodeState::Finish, "1");
    Episode& episode = Variables::currentSerie->D_Episode.at("e1");
    episode.isaReplay = true;
    // Sits in the current globals; completing the episode must copy it to the finishing ones.
    episode.D_Global_Current.insert_or_assign("score", Var("score", 12));

    Manager_Episode m;
    WireEpisodeScreen(m);
    std::vector<std::string> calls;
    m.hooks.logCompleteEpisode = [&](const std::string& serie, const std::string& season,
                                     const std::string& ep, bool replay) {
        calls.push_back("complete " + serie + " " + season + " " + ep + (replay ? " replay" : ""));
    };
    // Notes the state of e1 at the moment of the call, which proves that the episode was marked
    // finished before the profile was saved.
    m.hooks.saveUser = [&] {
        calls.push_back(std::string("save user, e1 ") +
                        (e1.state == Variables::EpisodeState::Finish ? "finished" : "open"));
    };
    // Reads the finishing score during the call, so a save made before the globals were copied
    // would not show 12.
    m.hooks.saveSerie = [&](const std::string& id) {
        calls.push_back("save serie " + id + ", finish score " +
                        std::to_string(episode.D_Global_Finish.at("score").valueInt));
    };
    platform::LogCapture log;
    RecordCompletion(m);
    EXPECT_EQ(calls, (std::vector<std::string>{"complete 1 s1 e1 replay", "save user, e1 finished",
                                               "save serie 1, finish score 12"}));
    std::vector<std::string> lines;
    for (auto& l : log.Lines()) lines.push_back(l.text);
    // The whole log is compared: the search fails in s1, then succeeds in s2, and nothing else is
    // reported.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"next episode not found in this season check the next one",
                                        "open next episode in next season"}));
    // A finished next episode opens again.
    EXPECT_EQ(serie.D_SeasonInfo.at("s2").D_EpisodeInfo.at("e2").state,
              Variables::EpisodeState::Continu);
}
