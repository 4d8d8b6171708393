/*
 * Checks how a catalogue in JSON is merged into a user's series, and how byte counts become short
 * texts. Small builders make the document, MergeCatalogue walks it, and the tests then read the
 * result from two places: the returned series id and fault list, and the series stored in the
 * user. The order of merges matters, because a later merge must keep the reader's position and
 * episode states. Input that cannot be walked to its end still leaves a position to open.
 */
#include "catalogue/catalogue_walk.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "catalogue/user.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/log.hpp"
#include "platform/core/prefs.hpp"

using namespace morvane;
using nlohmann::json;
using State = Variables::EpisodeState;

namespace {

// A catalogue document as the API server writes it: seasons of episodes with their numbers.
json Episode(const std::string& id, int number) {
    return {{"id", id},
            {"number", number},
            {"name", "E" + id},
            {"description", "about " + id},
            {"resources", json::array({{{"content", "http://x/a.pkg"}},
                                       {{"content", "http://x/b.pkg"}},
                                       {{"content", "http://x/a.pkg"}}})},
            {"total_size_and", 1536},
            {"languages", json::array({{{"language", {{"iso_code", "en"}}},
                                        {"source", "http://x/" + id + ".xml"}}})}};
}

json Season(const std::string& id, int number, json episodes) {
    return {{"id", id},
            {"number", number},
            {"name", "S" + id},
            {"description", ""},
            {"episodes", std::move(episodes)}};
}

// The id is a number here while the user's map is keyed by the text "1". "Seasons" and "seasons"
// are separate keys: numberOfSeason follows the capitalised one, as the later test without it gets
// 0 although a season is merged.
json Catalogue(json seasons) {
    return {{"id", 1},
            {"name", "Series"},
            {"description", "A series"},
            {"banner", "http://x/banner.png"},
            {"thumbnail", "http://x/thumb.png"},
            {"tags", json::array({{{"name", "Sea"}}, {{"name", "Night"}}})},
            {"Seasons", json::array({1, 2})},
            {"seasons", std::move(seasons)}};
}

class CatalogueWalk : public ::testing::Test {
protected:
    // Opening the preferences in the temporary directory keeps values stored by a merge out of
    // other tests.
    void SetUp() override { platform::Prefs::Get().Open(dir_.path()); }
    SerieInfo& Serie() { return user.D_SerieInfo.at("1"); }
    testing_support::TempDir dir_;
    User user{"en"};
};

TEST(BytesToString, LargestFittingUnitOfTwoToTheTenthWithOneDecimal) {
    struct Case {
        int32_t bytes;
        const char* text;
    };
    // The unit is chosen before rounding, so 1048575 stays in the 1024 unit: 1023.999 rounds to
    // "1024" and does not move up to "1". INT32_MIN has no positive counterpart in 32 bits, so its
    // magnitude needs a wider type; divided by 2^30 it gives "-2". A whole result drops its
    // decimal, as 52428800 / 1048576 = 50 shows.
    const Case cases[] = {{0, "0"},          {1023, "1023"},   {1024, "1"},     {1536, "1.5"},
                          {5000000, "4.8"},  {52428800, "50"}, {-1536, "-1.5"}, {1048575, "1024"},
                          {INT32_MIN, "-2"}, {1075, "1"},      {1126, "1.1"},   {2147483647, "2"}};
    for (const auto& c : cases) EXPECT_EQ(BytesToString(c.bytes), c.text) << c.bytes;
    // 1075 / 1024 = 1.0498 and 1126 / 1024 = 1.0996: the tenth rounds to the nearest.
    EXPECT_EQ(BytesToString(1536, ','), "1,5");
}

TEST_F(CatalogueWalk, TwoSeasonsLinkAcrossTheSeasonBoundaryAndStartAtZeroZero) {
    platform::LogCapture log;
    const auto merge =
        MergeCatalogue(user, Catalogue({Season("10", 0, {Episode("a", 0), Episode("b", 1)}),
                                        Season("20", 1, {Episode("c", 0), Episode("d", 1)})}));
    EXPECT_EQ(merge.serieId, "1");
    EXPECT_TRUE(merge.faults.empty());
    SerieInfo& s = Serie();
    EXPECT_EQ(s.name, "Series");
    EXPECT_EQ(s.numberOfSeason, 2);
    EXPECT_EQ(s.L_Tags, (std::vector<std::string>{"Sea", "Night"}));
    EXPECT_EQ(s.D_SeasonInfo.at("10").idNext, "20");
    EXPECT_EQ(s.D_SeasonInfo.at("20").idPrevious, "10");
    // Episode links ignore season borders: the chain is a, b, c, d, so c in season 20 points back
    // to b in season 10.
    EXPECT_EQ(s.FindEpisode("20", "c")->idPrevious, "b");
    EXPECT_EQ(s.FindEpisode("10", "b")->idNext, "c");
    EXPECT_EQ(s.FindEpisode("10", "a")->idNext, "b");
    EXPECT_EQ(s.currentSeason, "10");
    EXPECT_EQ(s.currentEpisode, "a");
    const EpisodeInfo& a = *s.FindEpisode("10", "a");
    EXPECT_EQ(a.L_assetPackages, (std::vector<std::string>{"http://x/a.pkg", "http://x/b.pkg"}));
    EXPECT_EQ(a.xml, "http://x/a.xml");
    EXPECT_EQ(a.language, "en");
    EXPECT_EQ(a.sizeEpisode, "1.5");
    EXPECT_EQ(a.state, State::Continu);
    EXPECT_EQ(s.FindEpisode("10", "b")->state, State::Close);
    EXPECT_EQ(log.Count("NUOMBRE 2"), 2u);
}

TEST_F(CatalogueWalk, LaterMergeKeepsThePositionAndStatesAndAddsNewEpisodesInFirstMetOrder) {
    MergeCatalogue(user, Catalogue({Season("10", 0, {Episode("a", 0), Episode("b", 1)})}));
    // Finishing a and moving to b by hand stands for a reader who has progressed. A merge that
    // started afresh would put the position back on a and close b again.
    Serie().FinishEpisode("10", "a");
    Serie().currentEpisode = "b";
    // The catalogue now lists c between a and b.
    MergeCatalogue(
        user, Catalogue({Season("10", 0, {Episode("a", 0), Episode("c", 1), Episode("b", 2)})}));
    SerieInfo& s = Serie();
    EXPECT_EQ(s.currentEpisode, "b");
    std::vector<std::string> order;
    for (const auto& [id, e] : s.D_SeasonInfo.at("10").D_EpisodeInfo) order.push_back(id);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(s.FindEpisode("10", "b")->state, State::Continu);
    EXPECT_EQ(s.FindEpisode("10", "c")->state, State::Continu);  // a is finished
    EXPECT_EQ(s.FindEpisode("10", "c")->position, 1);
}

// Catalogues the walk cannot take: merged as far as they go, the fault named, and a position
// the lobby can open.
TEST_F(CatalogueWalk, CataloguesTheWalkCannotTakeAreMergedAsFarAsTheyGo) {
    struct Case {
        const char* what;
        json seasons;
        const char* fault;
        const char* season;  // the position the lobby opens
        const char* episode;
    };
    // The faults depend on how many entries carry the number 0, since that number marks the start.
    // With none or several, the first one listed is opened, so an episode numbered 3 still becomes
    // the position when it stands alone.
    const Case cases[] = {
        {"a season without episodes stops the walk",
         json::array({Season("10", 0, {Episode("a", 0)}), Season("20", 1, json::array()),
                      Season("30", 2, {Episode("c", 0)})}),
         "season 20 has no episodes", "10", "a"},
        {"no season numbered 0", json::array({Season("10", 1, {Episode("a", 0)})}),
         "no season is numbered 0", "10", "a"},
        {"two seasons numbered 0",
         json::array({Season("10", 0, {Episode("a", 0)}), Season("20", 0, {Episode("b", 0)})}),
         "2 seasons are numbered 0", "10", "a"},
        {"no episode numbered 0", json::array({Season("10", 0, {Episode("a", 3)})}),
         "no episode is numbered 0", "10", "a"},
        {"two episodes numbered 0",
         json::array({Season("10", 0, {Episode("a", 0), Episode("b", 0)})}),
         "2 episodes are numbered 0", "10", "a"},
    };
    for (const auto& c : cases) {
        // A new user for each case is needed because a merge keeps an existing position, which
        // would hide a wrong choice in the next case.
        User fresh("en");
        const auto merge = MergeCatalogue(fresh, Catalogue(c.seasons));
        ASSERT_EQ(merge.faults.size(), 1u) << c.what;
        EXPECT_EQ(merge.faults[0], c.fault) << c.what;
        const SerieInfo& s = fresh.D_SerieInfo.at("1");
        EXPECT_EQ(s.currentSeason, c.season) << c.what;
        EXPECT_EQ(s.currentEpisode, c.episode) << c.what;
    }
    // When the very first season is empty, the series entry is still created but the walk ends
    // there, so season 20 is not added.
    User empty("en");
    EXPECT_FALSE(MergeCatalogue(empty, Catalogue(json::array({Season("10", 0, json::array()),
                                                              Season("20", 1, {Episode("b", 0)})})))
                     .faults.empty());
    EXPECT_FALSE(empty.D_SerieInfo.at("1").D_SeasonInfo.contains("20"));
}

TEST_F(CatalogueWalk, MissingAndMistypedKeysReadAsEmpty) {
    // Numeric ids and names are read as text, giving "10", "5" and "7". The season number "zero"
    // and the absent episode number both read as 0, which makes them valid starting points, so no
    // fault is reported. The json::array calls force lists where nested braces could otherwise be
    // taken for an object.
    const json odd = {
        {"id", "1"},
        {"name", 7},
        {"tags", "not an array"},
        {"seasons",
         json::array(
             {{{"id", 10}, {"number", "zero"}, {"episodes", json::array({{{"id", 5}}})}}})}};
    const auto merge = MergeCatalogue(user, odd);
    SerieInfo& s = Serie();
    EXPECT_EQ(s.name, "7");
    EXPECT_TRUE(s.L_Tags.empty());
    EXPECT_EQ(s.numberOfSeason, 0);
    const EpisodeInfo* e = s.FindEpisode("10", "5");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->position, 0);
    EXPECT_EQ(e->sizeEpisode, "0");
    EXPECT_TRUE(e->L_assetPackages.empty());
    EXPECT_EQ(s.currentEpisode, "5");
    EXPECT_TRUE(merge.faults.empty());
}

}  // namespace
