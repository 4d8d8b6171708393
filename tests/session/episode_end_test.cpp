// The next episode's season, found from the profile: the same season, the next one, or none.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/user.hpp"
#include "common/loop_fixture.hpp"
#include "platform/core/log.hpp"
#include "session/episode_end.hpp"
#include "session/episode_loading.hpp"
#include "story/manager_episode.hpp"
#include "story/variables.hpp"

using namespace morvane;

namespace {

// Builds a small profile whose links cross a season boundary, so one lookup can stay in season "1"
// while another has to go on to season "2". The profile and the session ids are shared through
// Variables, which is why both SetUp and TearDown reset them.
class EpisodeEndTest : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        Variables::Reset();
        // Season "1": episodes "1" -> "2"; season "2": episode "3"; "2" leads to "3".
        Variables::user = std::make_unique<User>("en");
        SerieInfo& serie = Variables::user->D_SerieInfo.try_emplace("1").first->second;
        serie.UpdateSeason("1", std::nullopt, 0, "One", "");
        serie.UpdateSeason("2", "1", 1, "Two", "");
        // UpdateSeason was handed only the link back to "1", so the forward link is written here;
        // without it, an episode missing from season "1" would have no next season to be looked
        // for in.
        serie.D_SeasonInfo.at("1").idNext = std::string("2");
        const auto add = [&](const std::string& season, const std::string& id, int position,
                             std::optional<std::string> next) {
            auto& e = serie.D_SeasonInfo.at(season)
                          .D_EpisodeInfo
                          .try_emplace(id, id, std::nullopt, position, "Episode " + id, "", "en",
                                       id + ".xml", std::vector<std::string>{},
                                       Variables::EpisodeState::Continu, "1")
                          .first->second;
            // The successor is not among the constructor arguments above, so it is set on the
            // stored entry afterwards.
            e.idNext = std::move(next);
        };
        add("1", "1", 0, "2");
        add("1", "2", 1, "3");
        add("2", "3", 0, std::nullopt);
        Variables::serieSlug = Variables::idCurrentSerie = std::string("1");
    }
    void TearDown() override {
        Variables::Reset();
        LoopTest::TearDown();
    }
};

TEST_F(EpisodeEndTest, TheNextEpisodeIsLookedForInThisSeasonThenInTheNext) {
    struct Case {
        std::string episode, next;
        std::string season, openedEpisode;  // the session's ids afterwards
        std::vector<std::string> lines;
        std::size_t errors;
    };
    // In the second row "3" is not in season "1", so the search follows the season's link to "2":
    // both session ids change and two lines are logged, one for the new season and one for the
    // episode.
    const Case cases[] = {
        {"1", "2", "1", "2", {"Next episode 2 of season 1"}, 0},
        {"2", "3", "2", "3", {"Next episode 3 opens season 2", "Next episode 3 of season 2"}, 0},
        // In no season: the ids stay, one error line, and the screen leaves for the lobby.
        {"2", "99", "1", "2", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        Variables::idCurrentSeason = std::string("1");
        Variables::idCurrentEpisode = c.episode;
        // New objects for each row: an EpisodeEnd that has begun leaving ignores further requests,
        // so a reused one would give the next row nothing to observe.
        Manager_Episode episode;
        EpisodeLoading loading(episode);
        EpisodeEnd end(episode, loading);
        platform::LogCapture log;
        end.LoadNextEpisode(c.next);
        EXPECT_EQ(Variables::idCurrentSeason, c.season);
        EXPECT_EQ(Variables::idCurrentEpisode, c.openedEpisode);
        for (const auto& line : c.lines) EXPECT_TRUE(log.Has(platform::LogLevel::Info, line));
        EXPECT_EQ(log.Count(platform::LogLevel::Error), c.errors);
        // Counts by the words the lines share, so an extra announcement fails too; the row for
        // "99" expects zero.
        EXPECT_EQ(log.Count("Next episode"), c.lines.size());
        // Leaving once: a second request while the screen changes does nothing.
        log.Clear();
        end.LoadNextEpisode(c.next);
        end.OnClick_Home();
        EXPECT_TRUE(log.Lines().empty());
    }
}

}  // namespace
