/*
 * Checks how a series' record takes in catalogue data and how episodes change between closed, open
 * and finished. The fixture's Merge plays one pass over a season, calling UpdateSeason and then
 * UpdateEpisode with each predecessor's id; repeating it stands for a newer catalogue.
 * FinishEpisode and ReadAgain then move the states, following the idNext links that the tests set
 * through Link. The "beta" preference changes how a merge sets states, so preferences are opened
 * in a temporary directory.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/serie_info.hpp"
#include "catalogue/user.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/log.hpp"
#include "platform/core/prefs.hpp"
#include "story/episode.hpp"
#include "story/serie.hpp"

using namespace morvane;
using State = Variables::EpisodeState;

namespace {
class Records : public ::testing::Test {
protected:
    // A preference directory per test keeps the "beta" key set by one test out of the others,
    // which expect ordinary merges.
    void SetUp() override { platform::Prefs::Get().Open(dir_.path()); }

    // Merges one season's episodes in catalogue order, as the catalogue walk does.
    void Merge(const std::string& season, std::optional<std::string> previousSeason, int position,
               const std::vector<std::string>& ids, std::optional<std::string> before) {
        // The season comes first, because an episode merged into a missing season is logged and
        // dropped.
        serie.UpdateSeason(season, previousSeason, position, "S" + season, "");
        for (std::size_t i = 0; i < ids.size(); ++i) {
            serie.UpdateEpisode(season, ids[i], before, static_cast<int>(i), "E" + ids[i], "", "fr",
                                ids[i] + ".xml", {"pack.zip"}, "1.5");
            // Hands each id on as the predecessor of the next: {"C", "A"} merges C after the given
            // before, then A after C. For a later season, before is the last episode of the season
            // in front.
            before = ids[i];
        }
    }
    State StateOf(const std::string& season, const std::string& id) {
        EpisodeInfo* e = serie.FindEpisode(season, id);
        EXPECT_NE(e, nullptr) << id;
        // The failed expectation above does not stop the test, so a missing episode is reported
        // and then read as Close instead of through a null pointer.
        return e ? e->state : State::Close;
    }
    // Sets the forward link that FinishEpisode follows. The episode must have been merged already,
    // as the pointer is used unchecked.
    void Link(const std::string& season, const std::string& id, const std::string& next) {
        serie.FindEpisode(season, id)->idNext = next;
    }

    testing_support::TempDir dir_;
    SerieInfo serie{"1", "Serie", "", 1, "", "", {}};
};
}  // namespace

TEST_F(Records, ConstructorsGiveTheDocumentedInitialValues) {
    User user("fr");
    EXPECT_FALSE(user.id.has_value());
    EXPECT_EQ(user.language, "fr");
    EXPECT_EQ(user.ticket, 1);
    EXPECT_FALSE(user.RGPD);
    EXPECT_EQ(user.gameTime, 0);
    EXPECT_TRUE(user.json_Series.is_null());
    EXPECT_TRUE(user.D_SerieInfo.empty());
    Episode e("7", "2");
    EXPECT_FALSE(e.isaReplay);
    EXPECT_EQ(e.currentChoiceIndex, 0);
    EXPECT_FALSE(e.idFirstPassage.has_value());
    EXPECT_FALSE(e.idCurrentPassage.has_value());
    Serie s("1");
    EXPECT_FALSE(s.idFirstEpisode.has_value());
    EpisodeInfo info("a", std::nullopt, 0, "A", "", "fr", "a.xml", {"p1", "p2", "p1"},
                     State::Continu, "3");
    // The repeated "p1" is dropped and the first occurrences keep their order.
    EXPECT_EQ(info.L_assetPackages, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_FALSE(info.idNext.has_value());
    EXPECT_FALSE(info.author.has_value());
    EXPECT_FALSE(info.isFinished);
}

// C has no predecessor and opens; A and B follow unfinished ones and stay closed. The ids are
// unsorted to show that the catalogue's order is kept.
TEST_F(Records, FirstMergeOpensOnlyTheFirstEpisodeAndKeepsCatalogueOrder) {
    Merge("s1", std::nullopt, 0, {"C", "A", "B"}, std::nullopt);
    EXPECT_EQ(StateOf("s1", "C"), State::Continu);
    EXPECT_EQ(StateOf("s1", "A"), State::Close);
    EXPECT_EQ(StateOf("s1", "B"), State::Close);
    std::vector<std::string> order;
    for (const auto& [id, e] : serie.D_SeasonInfo.at("s1").D_EpisodeInfo) order.push_back(id);
    EXPECT_EQ(order, (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(Records, FinishingOpensTheNextAndLaterEpisodesFollowTheirPredecessor) {
    Merge("s1", std::nullopt, 0, {"A", "B", "C"}, std::nullopt);
    Link("s1", "A", "B");
    serie.FinishEpisode("s1", "A");
    EXPECT_EQ(StateOf("s1", "A"), State::Finish);
    EXPECT_EQ(StateOf("s1", "B"), State::Continu);
    Merge("s1", std::nullopt, 0, {"A", "B", "C", "D"}, std::nullopt);
    EXPECT_EQ(StateOf("s1", "D"), State::Close);   // C is not finished
    EXPECT_EQ(StateOf("s1", "A"), State::Finish);  // a merge outside beta keeps states
    EXPECT_EQ(StateOf("s1", "B"), State::Continu);
    // D is still closed here; finishing it directly is enough for E, merged after it, to start
    // open.
    serie.FinishEpisode("s1", "D");
    Merge("s1", std::nullopt, 0, {"A", "B", "C", "D", "E"}, std::nullopt);
    EXPECT_EQ(StateOf("s1", "E"), State::Continu);  // its predecessor was already finished
}

TEST_F(Records, PredecessorInThePreviousSeasonAndFinishingAcrossSeasons) {
    Merge("s1", std::nullopt, 0, {"A", "B"}, std::nullopt);
    // FinishEpisode needs this link: C is not in s1, so the search moves on to the season named by
    // idNext.
    serie.D_SeasonInfo.at("s1").idNext = "s2";
    Merge("s2", "s1", 1, {"C"}, "B");
    EXPECT_EQ(StateOf("s2", "C"), State::Close);
    Link("s1", "B", "C");
    platform::LogCapture log;
    serie.FinishEpisode("s1", "B");
    EXPECT_EQ(StateOf("s2", "C"), State::Continu);
    EXPECT_TRUE(log.Has(platform::LogLevel::Info,
                        "next episode not found in this season check the next one"));
    EXPECT_TRUE(log.Has(platform::LogLevel::Info, "open next episode in next season"));
}

// A is in no season, so B is not stored at all rather than stored as closed.
TEST_F(Records, EpisodeWithUnknownPredecessorIsLeftOutUntilItIsKnown) {
    serie.UpdateSeason("s1", std::nullopt, 0, "S1", "");
    serie.UpdateEpisode("s1", "B", "A", 1, "B", "", "fr", "b.xml", {}, "1");
    EXPECT_FALSE(serie.D_SeasonInfo.at("s1").D_EpisodeInfo.contains("B"));
}

TEST_F(Records, BetaMergeOpensEveryKnownEpisodeFinishedOnesIncluded) {
    Merge("s1", std::nullopt, 0, {"A", "B", "C"}, std::nullopt);
    Link("s1", "A", "B");
    serie.FinishEpisode("s1", "A");
    // The value is 0 and the merge still behaves as beta, so the presence of the key counts and
    // not its value.
    platform::Prefs::Get().SetInt("beta", 0);
    Merge("s1", std::nullopt, 0, {"A", "B", "C", "D"}, std::nullopt);
    for (const char* id : {"A", "B", "C", "D"}) EXPECT_EQ(StateOf("s1", id), State::Continu) << id;
}

TEST_F(Records, KnownEpisodeMergeFollowsTheCatalogueButKeepsStateAndPosition) {
    Merge("s1", std::nullopt, 0, {"A", "B"}, std::nullopt);
    Link("s1", "A", "B");
    // Position 7 is passed for an episode stored at 1. Texts, language, size and packages are
    // taken over, with the repeated "p1" dropped, while position and state stay.
    serie.UpdateEpisode("s1", "B", "A", 7, "Renamed", "New", "en", "b2.xml",
                        {"p1", "p2", "p1", "p3"}, "2.5");
    const EpisodeInfo& b = *serie.FindEpisode("s1", "B");
    EXPECT_EQ(b.name, "Renamed");
    EXPECT_EQ(b.xml, "b2.xml");
    EXPECT_EQ(b.language, "en");
    EXPECT_EQ(b.sizeEpisode, "2.5");
    EXPECT_EQ(b.L_assetPackages, (std::vector<std::string>{"p1", "p2", "p3"}));
    EXPECT_EQ(b.position, 1);
    EXPECT_EQ(b.state, State::Close);
    EXPECT_EQ(serie.FindEpisode("s1", "A")->idNext, "B");
}

TEST_F(Records, SeasonMergeKeepsLinksAndPosition) {
    serie.UpdateSeason("s1", std::nullopt, 0, "One", "first");
    serie.D_SeasonInfo.at("s1").idNext = "s2";
    // "zz" and 5 are ignored for a known season; name and description are replaced.
    serie.UpdateSeason("s1", "zz", 5, "Uno", "primero");
    const SeasonInfo& s = serie.D_SeasonInfo.at("s1");
    EXPECT_EQ(s.name, "Uno");
    EXPECT_EQ(s.description, "primero");
    EXPECT_EQ(s.position, 0);
    EXPECT_FALSE(s.idPrevious.has_value());
    EXPECT_EQ(s.idNext, "s2");
    serie.UpdateSerie("New", "desc", 3, "b.png", "t.png", {"x", "y"});
    // The second call replaces the tags: "x" and "y" are gone, not joined by "z".
    serie.UpdateSerie("New", "desc", 3, "b.png", "t.png", {"z"});
    EXPECT_EQ(serie.L_Tags, (std::vector<std::string>{"z"}));
    EXPECT_EQ(serie.numberOfSeason, 3);
}

TEST_F(Records, MergeIntoMissingSeasonIsLoggedAndChangesNothing) {
    platform::LogCapture log;
    serie.UpdateEpisode("nope", "A", std::nullopt, 0, "A", "", "fr", "a.xml", {}, "1");
    EXPECT_TRUE(serie.D_SeasonInfo.empty());
    // The bad merge logs a single error naming the season, and does not create that season.
    EXPECT_EQ(log.Count(platform::LogLevel::Error), 1u);
    EXPECT_TRUE(log.Contains("\"nope\""));
}

TEST_F(Records, FinishWithoutNextAndReadingAgain) {
    Merge("s1", std::nullopt, 0, {"A"}, std::nullopt);
    platform::LogCapture log;
    // Without an idNext the episode still becomes finished, and the lack of a successor is logged
    // as information. ReadAgain then opens it again.
    serie.FinishEpisode("s1", "A");
    EXPECT_TRUE(log.Has(platform::LogLevel::Info, "next not found"));
    EXPECT_EQ(StateOf("s1", "A"), State::Finish);
    serie.ReadAgain("s1", "A");
    EXPECT_EQ(StateOf("s1", "A"), State::Continu);
    serie.FinishEpisode("s1", "missing");  // logged, no crash
    // One error in total: the unknown id caused it, so the steps before logged none.
    EXPECT_EQ(log.Count(platform::LogLevel::Error), 1u);
}
