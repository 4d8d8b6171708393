/*
 * Builds a filled user profile and a filled story record, and compares two such records field by
 * field. A save test takes a sample, writes it out, loads it into a fresh object and hands both to
 * ExpectSame, which walks the nested maps from the outermost record down to episodes or passages.
 * Keys turns each map into a list of its keys, so the comparisons also check the order of entries.
 * The samples therefore insert keys unsorted, and a loader that sorted them would fail.
 */
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/user.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

// Sample records for the save tests, and member-by-member comparisons.
namespace testing_support {

using namespace morvane;
using State = Variables::EpisodeState;

// The counts set the size of the tree: the defaults give two seasons of three episodes. Zero
// seasons is allowed and leaves "s1" with an empty season map, although currentSeason still says
// "season-0".
inline User SampleUser(int seasons = 2, int episodes = 3) {
    User u("fr");
    u.ticket = 3;
    u.RGPD = true;
    u.gameTime = 4242;
    u.lastSerieId = "s1";
    SerieInfo s("s1", "Série", "desc", seasons, "http://b/banner.png", "", {"a", "b", "c", "d"});
    s.currentSeason = "season-0";
    // Lives outside the season loop so that the chain of episodes crosses seasons. With the
    // defaults, season-0/ep-2 has no previous episode, and season-1/ep-2 points back to
    // season-0/ep-0.
    std::optional<std::string> previous;
    for (int si = 0; si < seasons; ++si) {
        const std::string sid = "season-" + std::to_string(si);
        SeasonInfo season(
            sid, si ? std::optional<std::string>("season-" + std::to_string(si - 1)) : std::nullopt,
            si, "Saison " + std::to_string(si), "");
        // Keys out of alphabetical order, to see that order is kept and not re-sorted.
        for (int ei = episodes - 1; ei >= 0; --ei) {
            const std::string eid = sid + "/ep-" + std::to_string(ei);
            // The state cycles through the values 0, 1 and 2, so a season needs at least three
            // episodes to cover all three.
            EpisodeInfo e(eid, previous, ei, "Episode " + std::to_string(ei), "d", "fr",
                          eid + ".xml", {"p1.zip", "p2.zip", "p3.zip", "p4.zip", "p5.zip"},
                          static_cast<State>(ei % 3), "12.5");
            // Only the last episode inserted in each season gets a next id; the others keep the
            // default, so both cases are saved.
            if (ei == 0) e.idNext = "next";
            previous = eid;
            season.D_EpisodeInfo.insert_or_assign(eid, e);
        }
        s.D_SeasonInfo.insert_or_assign(sid, season);
    }
    u.D_SerieInfo.insert_or_assign("s1", s);
    // A second series with empty texts, no tags and no seasons covers empty strings and empty
    // collections beside the full one.
    u.D_SerieInfo.insert_or_assign("empty", SerieInfo("empty", "", "", 0, "", "", {}));
    return u;
}

inline Serie SampleSerie() {
    Serie s("s1");
    for (const char* id : {"e9", "e1", "e5"}) {
        Episode e(id, "season-0");
        e.idFirstPassage = "p0";
        // "e1" has no current passage while the other two episodes do, so the absent value is
        // tested as well as the present one.
        e.idCurrentPassage = std::string(id) == "e1" ? std::optional<std::string>() : "p2";
        e.isaReplay = std::string(id) == "e5";
        e.currentChoiceIndex = 7;
        for (int p = 0; p < 4; ++p) {
            Passage passage;
            // For p from 0 to 3 this gives the types 0, 3, 6 and 9.
            passage.type = static_cast<Variables::PassageType>(p * 3 % 10);
            passage.id = "p" + std::to_string(p);
            // This member, slotHeight and L_SetVariable are filled on purpose with values that
            // must not come back. ExpectSame leaves them out, since they differ after a correct
            // load.
            passage.idNext = "must not be saved";
            passage.slotHeight = 900;
            passage.L_SetVariable = {"x = 1"};
            // Passages p0 and p2 carry variables of three kinds, number, boolean and text; p1 and
            // p3 keep empty maps.
            if (p % 2 == 0) {
                passage.D_Global.insert_or_assign("zeta", Var("zeta", 5));
                passage.D_Global.insert_or_assign("alpha", Var("alpha", true));
                passage.D_Local.insert_or_assign("name", Var("name", "Ana"));
            }
            e.D_Passage.insert_or_assign(passage.id, passage);
        }
        e.D_Global_Current.insert_or_assign("score", Var("score", -12));
        e.D_Global_Current.insert_or_assign("met", Var("met", false));
        // Built with a text first so that it is a string variable, then emptied: a string without
        // a value must not load as "".
        Var nullString("s", "x");
        nullString.valueString.reset();
        e.D_Local_Current.insert_or_assign("s", nullString);
        e.D_Global_Init.insert_or_assign("not saved", Var("not saved", 1));
        s.D_Episode.insert_or_assign(id, e);
    }
    return s;
}

// Lists keys in iteration order, so comparing two lists catches a missing, extra or moved entry at
// once.
template <typename M>
std::vector<std::string> Keys(const M& m) {
    std::vector<std::string> k;
    for (const auto& [key, v] : m) k.push_back(key);
    return k;
}

inline void ExpectSame(const User& a, const User& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.language, b.language);
    EXPECT_EQ(a.ticket, b.ticket);
    EXPECT_EQ(a.RGPD, b.RGPD);
    EXPECT_EQ(a.gameTime, b.gameTime);
    EXPECT_EQ(a.lastSerieId, b.lastSerieId);
    // ASSERT rather than EXPECT: it leaves this function on a mismatch, so the at() calls below
    // never look up a missing key. The calling test still goes on after the return.
    ASSERT_EQ(Keys(a.D_SerieInfo), Keys(b.D_SerieInfo));
    for (const auto& [key, s] : a.D_SerieInfo) {
        const SerieInfo& t = b.D_SerieInfo.at(key);
        EXPECT_EQ(s.id, t.id);
        EXPECT_EQ(s.name, t.name);
        EXPECT_EQ(s.description, t.description);
        EXPECT_EQ(s.numberOfSeason, t.numberOfSeason);
        EXPECT_EQ(s.banner, t.banner);
        EXPECT_EQ(s.thumbnail, t.thumbnail);
        EXPECT_EQ(s.L_Tags, t.L_Tags);
        EXPECT_EQ(s.currentSeason, t.currentSeason);
        EXPECT_EQ(s.currentEpisode, t.currentEpisode);
        ASSERT_EQ(Keys(s.D_SeasonInfo), Keys(t.D_SeasonInfo));
        for (const auto& [sk, season] : s.D_SeasonInfo) {
            const SeasonInfo& o = t.D_SeasonInfo.at(sk);
            EXPECT_EQ(season.id, o.id);
            EXPECT_EQ(season.idPrevious, o.idPrevious);
            EXPECT_EQ(season.idNext, o.idNext);
            EXPECT_EQ(season.name, o.name);
            EXPECT_EQ(season.description, o.description);
            EXPECT_EQ(season.position, o.position);
            ASSERT_EQ(Keys(season.D_EpisodeInfo), Keys(o.D_EpisodeInfo));
            for (const auto& [ek, e] : season.D_EpisodeInfo) {
                const EpisodeInfo& f = o.D_EpisodeInfo.at(ek);
                EXPECT_EQ(e.id, f.id);
                EXPECT_EQ(e.idPrevious, f.idPrevious);
                EXPECT_EQ(e.idNext, f.idNext);
                EXPECT_EQ(e.position, f.position);
                EXPECT_EQ(e.name, f.name);
                EXPECT_EQ(e.description, f.description);
                EXPECT_EQ(e.author, f.author);
                EXPECT_EQ(e.language, f.language);
                EXPECT_EQ(e.L_assetPackages, f.L_assetPackages);
                EXPECT_EQ(e.xml, f.xml);
                EXPECT_EQ(e.state, f.state);
                EXPECT_EQ(e.isFinished, f.isFinished);
                EXPECT_EQ(e.sizeEpisode, f.sizeEpisode);
            }
        }
    }
}

inline void ExpectSame(const Serie& a, const Serie& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.idFirstEpisode, b.idFirstEpisode);
    ASSERT_EQ(Keys(a.D_Episode), Keys(b.D_Episode));
    for (const auto& [key, e] : a.D_Episode) {
        const Episode& f = b.D_Episode.at(key);
        EXPECT_EQ(e.id, f.id);
        EXPECT_EQ(e.idSeason, f.idSeason);
        EXPECT_EQ(e.idFirstPassage, f.idFirstPassage);
        EXPECT_EQ(e.idCurrentPassage, f.idCurrentPassage);
        EXPECT_EQ(e.isaReplay, f.isaReplay);
        EXPECT_EQ(e.currentChoiceIndex, f.currentChoiceIndex);
        EXPECT_TRUE(e.D_Global_Current == f.D_Global_Current);
        EXPECT_TRUE(e.D_Local_Current == f.D_Local_Current);
        EXPECT_TRUE(e.D_Global_Finish == f.D_Global_Finish);
        // Checks the order of the variables explicitly, here "score" before "met", whatever the
        // map's own equality says about order.
        EXPECT_EQ(Keys(e.D_Global_Current), Keys(f.D_Global_Current));
        ASSERT_EQ(Keys(e.D_Passage), Keys(f.D_Passage));
        for (const auto& [pk, p] : e.D_Passage) {
            const Passage& q = f.D_Passage.at(pk);
            EXPECT_EQ(p.type, q.type);
            EXPECT_EQ(p.id, q.id);
            EXPECT_EQ(p.idPrevious, q.idPrevious);
            EXPECT_TRUE(p.D_Global == q.D_Global);
            EXPECT_TRUE(p.D_Local == q.D_Local);
            EXPECT_EQ(Keys(p.D_Global), Keys(q.D_Global));
        }
    }
}

}  // namespace testing_support
