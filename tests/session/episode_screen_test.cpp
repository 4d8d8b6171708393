#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/user.hpp"
#include "common/loop_fixture.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "session/episode_screen.hpp"
#include "story/manager_episode.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

using namespace morvane;

namespace {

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
        Variables::currentSerie->D_Episode.try_emplace("e0", "e0", "s1")
            .first->second.D_Global_Finish.insert_or_assign("score", Var("score", 7));
        Variables::currentSerie->D_Episode.try_emplace("e1", "e1", "s1");
    }
    void TearDown() override {
        Variables::Reset();
        LoopTest::TearDown();
    }
    void Profile(std::optional<std::string> previous) {
        Variables::user = std::make_unique<User>("fr");
        SerieInfo& info = Variables::user->D_SerieInfo.try_emplace("1").first->second;
        info.UpdateSeason("s1", std::nullopt, 0, "S", "");
        info.D_SeasonInfo.at("s1").D_EpisodeInfo.try_emplace(
            "e1", "e1", std::move(previous), 1, "E", "", "fr", "e1.xml", std::vector<std::string>{},
            Variables::EpisodeState::Continu, "1");
    }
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
    const Case cases[] = {
        {"profile names e0", true, "e0", 7},
        {"first episode", true, std::nullopt, 0},
        {"predecessor not in the series", true, "gone", 0},
        {"no profile loaded", false, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Variables::user.reset();
        if (c.profile) Profile(c.previous);
        Manager_Episode m;
        WireEpisodeScreen(m);
        ASSERT_TRUE(m.ReadScript(kScript));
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
        for (int i = 0; i < 100 && !load->done; ++i) loop().Frame(1.0 / 60);
        ASSERT_TRUE(load->done && !load->failed) << load->error;
        loop().Frame(1.0 / 60);  // its behaviours start
        Manager_Episode* m = Manager_Episode::instance();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->screenName, name);
        EXPECT_EQ(m->IsPreview(), name == std::string(ScreenIds::kPreview));
        EXPECT_TRUE(m->hooks.previousEpisodeId);

        // A second controller on the same screen removes its own element.
        platform::Element& extra = stage.canvas().CreateChild("Extra");
        extra.AddComponent(platform::BehaviourRegistry::Create("Manager_Episode", nullptr));
        loop().Frame(1.0 / 60);
        loop().Frame(1.0 / 60);
        EXPECT_EQ(Manager_Episode::instance(), m);
        EXPECT_EQ(stage.Find("Extra"), nullptr);
    }
}
