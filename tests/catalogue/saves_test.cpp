/*
 * Checks that a profile and a series survive being serialized, deflated, written and loaded back,
 * and that damaged input is refused. The SaveFormat tests work on strings in memory: SampleUser
 * and SampleSerie build records, Serialize and Compress turn them into a file, Load or Deserialize
 * reads it back and ExpectSame compares the two. Several patch the serialized bytes by hand, to
 * drive both the one-pass and the general reader. The LocalSavesTest tests use real files in a
 * temporary directory, with Variables::user and Variables::currentSerie as the state that saves
 * read and loads replace.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/local_saves.hpp"
#include "catalogue/save_format.hpp"
#include "catalogue/user.hpp"
#include "common/loop_fixture.hpp"
#include "common/temp_dir.hpp"
#include "platform/codec/deflate.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

using namespace morvane;
namespace fs = std::filesystem;
using State = Variables::EpisodeState;

namespace {

// Builds one series of seasons x episodes and one empty series, so filled and zero-length
// collections are both saved. SampleUser(2, 3) gives six episodes; SampleUser(0, 0) gives a series
// whose season map is empty while currentSeason still names "season-0".
User SampleUser(int seasons = 2, int episodes = 3) {
    User u("fr");
    u.ticket = 3;
    u.RGPD = true;
    u.gameTime = 4242;
    u.lastSerieId = "s1";
    SerieInfo s("s1", "Série", "desc", seasons, "http://b/banner.png", "", {"a", "b", "c", "d"});
    s.currentSeason = "season-0";
    // Declared outside both loops, so the idPrevious chain follows insertion order across seasons.
    // In the default profile season-0/ep-2 has none, season-0/ep-0 points to season-0/ep-1, and
    // season-1/ep-2 points to season-0/ep-0.
    std::optional<std::string> previous;
    for (int si = 0; si < seasons; ++si) {
        const std::string sid = "season-" + std::to_string(si);
        SeasonInfo season(
            sid, si ? std::optional<std::string>("season-" + std::to_string(si - 1)) : std::nullopt,
            si, "Saison " + std::to_string(si), "");
        // Keys out of alphabetical order, to see that order is kept and not re-sorted.
        for (int ei = episodes - 1; ei >= 0; --ei) {
            const std::string eid = sid + "/ep-" + std::to_string(ei);
            // The state is ei % 3, so three or more episodes put three different states in one
            // season: ep-0, ep-1 and ep-2 get 0, 1 and 2, and ep-3 starts again at 0.
            EpisodeInfo e(eid, previous, ei, "Episode " + std::to_string(ei), "d", "fr",
                          eid + ".xml", {"p1.zip", "p2.zip", "p3.zip", "p4.zip", "p5.zip"},
                          static_cast<State>(ei % 3), "12.5");
            // One episode a season has an idNext and the others have none, so the optional is
            // saved both filled and empty.
            if (ei == 0) e.idNext = "next";
            previous = eid;
            season.D_EpisodeInfo.insert_or_assign(eid, e);
        }
        s.D_SeasonInfo.insert_or_assign(sid, season);
    }
    u.D_SerieInfo.insert_or_assign("s1", s);
    // "s1" before "empty" is not alphabetical either, so the order of the series is tested too.
    u.D_SerieInfo.insert_or_assign("empty", SerieInfo("empty", "", "", 0, "", "", {}));
    return u;
}

// Builds a series whose saved members have recognisable values, next to members that a save leaves
// out. Each of the three episodes gets four passages, and the episode keys and the global
// variables are inserted out of alphabetical order.
Serie SampleSerie() {
    Serie s("s1");
    for (const char* id : {"e9", "e1", "e5"}) {
        Episode e(id, "season-0");
        e.idFirstPassage = "p0";
        // e1 has no current passage and the other two have "p2", so the optional is saved in both
        // forms. The explicit std::optional on one side gives the whole conditional that type.
        e.idCurrentPassage = std::string(id) == "e1" ? std::optional<std::string>() : "p2";
        e.isaReplay = std::string(id) == "e5";
        e.currentChoiceIndex = 7;
        for (int p = 0; p < 4; ++p) {
            Passage passage;
            // p * 3 % 10 yields 0, 3, 6 and 9 for the four passages, so the saved types lie well
            // apart.
            passage.type = static_cast<Variables::PassageType>(p * 3 % 10);
            passage.id = "p" + std::to_string(p);
            // This member and the next two get values that differ from a new Passage's, so the
            // round trip can tell a member left out of the save from one that was written.
            passage.idNext = "must not be saved";
            passage.slotHeight = 900;
            passage.L_SetVariable = {"x = 1"};
            // p0 and p2 carry a number, a boolean and a text; p1 and p3 keep empty maps, which
            // must load back empty.
            if (p % 2 == 0) {
                passage.D_Global.insert_or_assign("zeta", Var("zeta", 5));
                passage.D_Global.insert_or_assign("alpha", Var("alpha", true));
                passage.D_Local.insert_or_assign("name", Var("name", "Ana"));
            }
            e.D_Passage.insert_or_assign(passage.id, passage);
        }
        e.D_Global_Current.insert_or_assign("score", Var("score", -12));
        e.D_Global_Current.insert_or_assign("met", Var("met", false));
        // A text variable without a value, as opposed to an empty text: after loading, valueString
        // must again hold nothing, not "". It is built from a text and then reset.
        Var nullString("s", "x");
        nullString.valueString.reset();
        e.D_Local_Current.insert_or_assign("s", nullString);
        e.D_Global_Init.insert_or_assign("not saved", Var("not saved", 1));
        s.D_Episode.insert_or_assign(id, e);
    }
    return s;
}

// Lists the keys in the map's own iteration order, so comparing two lists checks the order as well
// as the content.
template <typename M>
std::vector<std::string> Keys(const M& m) {
    std::vector<std::string> k;
    for (const auto& [key, v] : m) k.push_back(key);
    return k;
}

// Compares two profiles level by level: series, seasons, episodes. The key lists are asserted
// before each loop because the loop looks the same keys up with at(), which would throw on a
// missing one. A failed ASSERT leaves this helper and not the test that called it, while a failed
// EXPECT lets the comparison go on to further differences.
void ExpectSame(const User& a, const User& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.language, b.language);
    EXPECT_EQ(a.ticket, b.ticket);
    EXPECT_EQ(a.RGPD, b.RGPD);
    EXPECT_EQ(a.gameTime, b.gameTime);
    EXPECT_EQ(a.lastSerieId, b.lastSerieId);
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

// Compares what a save keeps of a series. idNext, slotHeight, L_SetVariable and D_Global_Init are
// absent on purpose: they load back as defaults and would differ from the sample. The key lists
// are asserted first here too, so that at() finds its entries.
void ExpectSame(const Serie& a, const Serie& b) {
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
        // Order is compared on its own, so the check does not depend on whether map equality takes
        // order into account.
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

// The sizes run from no season at all, through a single episode, to 3 x 40 = 120 episodes, so
// empty, single and larger maps take the same path. The first size that fails to compress or load
// ends the test.
TEST(SaveFormat, ProfileRoundTripKeepsEveryMemberAndOrder) {
    for (const auto& [seasons, episodes] : {std::pair{0, 0}, {1, 1}, {2, 3}, {3, 40}}) {
        const User u = SampleUser(seasons, episodes);
        std::string file, error;
        ASSERT_TRUE(SaveFormat::Compress(SaveFormat::Serialize(u), file, &error)) << error;
        User back;
        ASSERT_TRUE(SaveFormat::Load(file, back, &error)) << error;
        ExpectSame(u, back);
    }
}

TEST(SaveFormat, SeriesRoundTripKeepsSnapshotsAndOnlyTheSavedMembers) {
    const Serie s = SampleSerie();
    std::string file, error;
    ASSERT_TRUE(SaveFormat::Compress(SaveFormat::Serialize(s), file, &error));
    Serie back;
    ASSERT_TRUE(SaveFormat::Load(file, back, &error)) << error;
    ExpectSame(s, back);
    // The sample gave these members values of its own, so defaults here mean that they were not
    // written. The last check is the opposite case: a null text is saved and must stay null.
    const Passage& p = back.D_Episode.at("e9").D_Passage.at("p0");
    EXPECT_EQ(p.idNext, "");
    EXPECT_EQ(p.slotHeight, 0);
    EXPECT_TRUE(p.L_SetVariable.empty());
    EXPECT_TRUE(back.D_Episode.at("e9").D_Global_Init.empty());
    EXPECT_FALSE(back.D_Episode.at("e9").D_Local_Current.at("s").valueString.has_value());
}

// A load inflates and decodes piece by piece: records longer than its window, another
// writer's layout and damaged files must come out exactly as from the whole stream.
TEST(SaveFormat, LoadingInPiecesMatchesTheWholeStream) {
    // e5 grows in two ways: one very long string, and passages p4 to p2999, which make 3000 with
    // the four of the sample.
    Serie big = SampleSerie();
    Episode& e = big.D_Episode.at("e5");
    const std::string longText(700 * 1024, 'w');  // past the read window, and shared below
    e.D_Global_Current.insert_or_assign("long", Var("long", longText));
    // The same text under a second owner: the loader must deliver it in full at both places.
    e.D_Passage.at("p0").D_Local.insert_or_assign("long", Var("long", longText));
    for (int p = 4; p < 3000; ++p) {
        Passage passage;
        passage.id = "p" + std::to_string(p);
        passage.D_Global.insert_or_assign("v", Var("v", p));
        e.D_Passage.insert_or_assign(passage.id, passage);
    }
    std::string stream = SaveFormat::Serialize(big), file, error;
    ASSERT_TRUE(SaveFormat::Compress(stream, file));
    Serie back;
    ASSERT_TRUE(SaveFormat::Load(file, back, &error)) << error;
    ExpectSame(big, back);

    // Another layout: an unreferenced string before the end takes the general reader.
    stream.insert(stream.size() - 1, std::string("\x06\xF0\xFF\xFF\x7F\x05spare", 11));
    // The spare string went in at size() - 1 because the last byte of a stream is its end record;
    // placed after it, the string would be stray trailing data. Its 11 bytes are one of type, four
    // of id, the length 5 and "spare".
    std::string other;
    ASSERT_TRUE(SaveFormat::Compress(stream, other));
    Serie viaGraph;
    ASSERT_TRUE(SaveFormat::Load(other, viaGraph, &error)) << error;
    ExpectSame(big, viaGraph);

    // Cut anywhere, or followed by stray bytes: refused with the offset, the record untouched.
    std::vector<std::string> damaged;
    // The step gives at most 37 cuts for a file of any size, and the + 1 keeps it above zero when
    // the file is shorter than 37 bytes. For 1000 bytes the step is 28 and the cuts are 0, 28 and
    // so on to 980: the empty file is tried, the whole one is not.
    for (std::size_t n = 0; n < file.size(); n += file.size() / 37 + 1)
        damaged.push_back(file.substr(0, n));
    // The complete file plus one byte: a reader that stopped at the end of the data without
    // looking further would accept it.
    damaged.push_back(file + "x");
    for (const std::string& bad : damaged) {
        // A new record with a known id for each case. A loader that filled its target while
        // reading would leave a changed id or some episodes behind after the refusal.
        Serie kept("kept");
        error.clear();
        EXPECT_FALSE(SaveFormat::Load(bad, kept, &error)) << bad.size();
        EXPECT_NE(error.find("at byte"), std::string::npos) << bad.size() << ": " << error;
        EXPECT_EQ(kept.id, "kept");
        EXPECT_TRUE(kept.D_Episode.empty());
    }
}

// Our own layout is mapped directly; any other conforming form goes through the general
// reader. An unreferenced top-level object before the end is such a form: both must agree.
TEST(SaveFormat, OtherConformingLayoutsReadTheSame) {
    // Takes the stream by value, so the caller's string is unchanged. No byte of the literal is
    // zero, so it keeps its full length without an explicit count.
    const auto withExtraObject = [](std::string stream) {
        std::string extra = "\x06\xF0\xFF\xFF\x7F\x05spare";  // a string, id 0x7FFFFFF0
        stream.insert(stream.size() - 1, extra);
        return stream;
    };
    const User u = SampleUser(2, 5);
    User viaGraph;
    std::string error;
    // Deserialize takes the inflated stream, so this reaches the general reader without
    // compression and without the piecewise reading of Load.
    ASSERT_TRUE(
        SaveFormat::Deserialize(withExtraObject(SaveFormat::Serialize(u)), viaGraph, &error))
        << error;
    ExpectSame(u, viaGraph);
    const Serie s = SampleSerie();
    Serie serieViaGraph;
    ASSERT_TRUE(
        SaveFormat::Deserialize(withExtraObject(SaveFormat::Serialize(s)), serieViaGraph, &error))
        << error;
    ExpectSame(s, serieViaGraph);
}

// Tries the cuts 0, 13, 26 and so on. n stays below the size, so the end record is missing each
// time, and the error must give an offset even for the empty stream.
TEST(SaveFormat, EveryTruncationOfAStreamIsRefused) {
    const std::string stream = SaveFormat::Serialize(SampleSerie());
    for (std::size_t n = 0; n < stream.size(); n += 13) {
        Serie s;
        std::string error;
        EXPECT_FALSE(SaveFormat::Deserialize(std::string_view(stream).substr(0, n), s, &error))
            << n;
        EXPECT_NE(error.find("at byte"), std::string::npos) << n << ": " << error;
    }
}

// A well-formed series offered as a profile is refused for its root, with a message of its own.
// The half stream has the right root and must fail with an offset instead.
TEST(SaveFormat, RefusesAnotherRootAndDamage) {
    const std::string serie = SaveFormat::Serialize(SampleSerie());
    User u;
    std::string error;
    EXPECT_FALSE(SaveFormat::Deserialize(serie, u, &error));
    EXPECT_NE(error.find("not a User"), std::string::npos) << error;
    std::string cut = serie.substr(0, serie.size() / 2);
    Serie s;
    EXPECT_FALSE(SaveFormat::Deserialize(cut, s, &error));
    EXPECT_NE(error.find("at byte"), std::string::npos) << error;
}

// Hand-made variants of a profile: the list of tags of its one series ("x", "y") and its map
// of series (keys "k1", "k2") rewritten in other forms the format allows, each read through
// the one-pass reader (the file) and through the general one (the stream with one more
// unreferenced object).
struct Variant {
    std::string stream;
    // Returns a changed copy and leaves stream alone, so one Variant can feed both readers.
    std::string WithExtraObject() const {
        std::string s = stream;
        s.insert(s.size() - 1, std::string("\x06\xF0\xFF\xFF\x7F\x05spare", 11));
        return s;
    }
};

// memcpy takes the host's byte order, which on a little-endian machine puts the low byte first as
// the format wants: Le32(5) is 05 00 00 00 there.
std::string Le32(std::int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// "k1" holds the tags that WithTags rewrites. The second entry is there so that the map test has a
// key to turn into a duplicate and a pair array of length 2 to patch.
Variant TwoSeriesProfile() {
    User u("fr");
    u.D_SerieInfo.insert_or_assign("k1", SerieInfo("a", "", "", 0, "", "", {"x", "y"}));
    u.D_SerieInfo.insert_or_assign("k2", SerieInfo("b", "", "", 0, "", "", {}));
    return {SaveFormat::Serialize(u)};
}

// Replaces the tags' item array (capacity 4: "x", "y", a run of two nulls) and their count.
Variant WithTags(std::int32_t capacity, const std::string& items, std::int32_t size) {
    Variant v = TwoSeriesProfile();
    std::string& s = v.stream;
    const std::size_t x = s.find(std::string("\x01x", 2));
    const std::size_t array = x - 5 - 9;  // the array record, then the string record of "x"
    EXPECT_EQ(s[array], 17);              // ArraySingleString
    // The search starts at x so that it finds the run of nulls behind the tags. end is the first
    // byte after that run, where the list's count begins.
    const std::size_t end = s.find(std::string("\x0D\x02", 2), x) + 2;
    // The count goes first: it swaps four bytes for four, so array and end stay valid. The
    // replacement below may change the length of the stream.
    s.replace(end, 4, Le32(size));
    std::string header = s.substr(array, 5) + Le32(capacity);
    s.replace(array, end - array, header + items);
    return v;
}

// Encodes a string record as type, id, length and text. The length takes one byte here, so text
// must be shorter than 128 bytes, where the format needs a second one. Str(100, "x") is 06, 64 00
// 00 00, 01, 78.
std::string Str(std::int32_t id, const std::string& text) {
    return "\x06" + Le32(id) + std::string(1, static_cast<char>(text.size())) + text;
}

// at() throws if "k1" was not loaded, so a missing series fails the test and cannot pass for one
// without tags.
std::vector<std::string> TagsOf(const User& u) {
    return u.D_SerieInfo.at("k1").L_Tags;
}

// One declared capacity of 2^31 - 1 filled by one run of nulls made the loader add an entry
// per declared null before reading the list's count (15.5 GB, then an abort).
TEST(SaveFormat, NullRunFillingAHugeListCapacityAddedAnEntryPerNull) {
    const std::string xy = Str(100, "x") + Str(101, "y");
    // Two strings and 0x7FFFFFFF - 2 nulls fill the declared capacity exactly, so 19 bytes of
    // items form a consistent array. The run type 0E has a four-byte count, where the 0D runs
    // below have a single byte.
    const std::string hugeRun = "\x0E" + Le32(0x7FFFFFFF - 2);
    // The list's count, not the array's capacity, decides how many entries load. In the first case
    // it is 2, so the nulls yield no tags; in the second it claims the whole capacity and is
    // refused. In the third, x, null, y and one more null fill the capacity of 4, the count takes
    // three, and the null inside becomes an empty tag. In the last, a count of 5 exceeds the 4
    // entries.
    struct Case {
        const char* what;
        Variant v;
        bool loads;
        std::vector<std::string> tags;
    } cases[] = {
        {"huge capacity, two counted", WithTags(0x7FFFFFFF, xy + hugeRun, 2), true, {"x", "y"}},
        {"huge capacity, all counted", WithTags(0x7FFFFFFF, xy + hugeRun, 0x7FFFFFFF), false, {}},
        {"a null inside keeps its place",
         WithTags(4, Str(100, "x") + "\x0A" + Str(101, "y") + "\x0D\x01", 3),
         true,
         {"x", "", "y"}},
        {"count past the entries", WithTags(4, xy + "\x0D\x02", 5), false, {}},
    };
    for (const auto& c : cases) {
        for (const bool general : {false, true}) {
            // Both readers must give the same outcome for a variant; the trace tells which one
            // failed.
            SCOPED_TRACE(std::string(c.what) + (general ? ", general reader" : ", one pass"));
            std::string file, error;
            ASSERT_TRUE(SaveFormat::Compress(general ? c.v.WithExtraObject() : c.v.stream, file));
            User u;
            EXPECT_EQ(SaveFormat::Load(file, u, &error), c.loads) << error;
            if (c.loads)
                EXPECT_EQ(TagsOf(u), c.tags);
            else
                EXPECT_NE(error.find("at byte"), std::string::npos) << error;
        }
    }
}

// A map holding the same key twice was read with the last value winning; the reference
// runtime refuses such a file, and so do we. A map declaring 2^31 - 1 pairs made room for
// all of them before reading one.
TEST(SaveFormat, MapWithAKeyTwiceOrAHugeDeclaredLengthIsRefused) {
    Variant twice = TwoSeriesProfile();
    // The match starts at the length byte, so k2 + 1 is the letter and k2 + 2 the digit. Turning
    // "k2" into "k1" keeps the length, so no other byte has to change.
    const std::size_t k2 = twice.stream.find(std::string("\x02k2", 3));
    ASSERT_NE(k2, std::string::npos);
    twice.stream[k2 + 2] = '1';
    Variant huge = TwoSeriesProfile();
    // The series map's pair array: BinaryArray, id, Single, rank 1, length 2.
    const std::string length2 = std::string("\x00\x01\x00\x00\x00\x02\x00\x00\x00", 9);
    // The pattern is one type byte, then rank 1 and length 2 as four-byte numbers. It is built
    // with an explicit size of 9 because the literal begins with a zero byte and would otherwise
    // end there.
    const std::size_t at = huge.stream.find(length2);
    ASSERT_NE(at, std::string::npos);
    // at + 5 skips the type byte and the rank. The length becomes 2^31 - 1 while the stream still
    // holds two pairs, so the claim cannot be met.
    huge.stream.replace(at + 5, 4, Le32(0x7FFFFFFF));
    for (const auto& [what, v] : {std::pair{"key twice", twice}, {"huge length", huge}}) {
        for (const bool general : {false, true}) {
            SCOPED_TRACE(std::string(what) + (general ? ", general reader" : ", one pass"));
            std::string file, error;
            ASSERT_TRUE(SaveFormat::Compress(general ? v.WithExtraObject() : v.stream, file));
            User u;
            // Set beforehand to show that a refused load writes nothing into the record, even when
            // the fault comes after members that could be read.
            u.language = "kept";
            EXPECT_FALSE(SaveFormat::Load(file, u, &error));
            EXPECT_NE(error.find("at byte"), std::string::npos) << error;
            EXPECT_EQ(u.language, "kept");
        }
    }
    std::string error;
    User u;
    // "at byte" would also match a refusal for some other damage; the text naming the key ties it
    // to the duplicate.
    SaveFormat::Deserialize(twice.WithExtraObject(), u, &error);
    EXPECT_NE(error.find("the key \"k1\" appears twice"), std::string::npos) << error;
}

// A 200 MB random file was refused at its first fault only after being inflated whole into
// 1.2 GB, and a DEFLATE bomb used 1 GB: damaged compressed data and a stream already wrong in
// its first mebibyte are refused before the rest is inflated, and nothing inflates past the
// cap.
TEST(SaveFormat, HostileFilesAreRefusedBeforeTheWholeIsInflated) {
    // Deflates head followed by the given number of zeros, one mebibyte at a time, so the inflated
    // data is not held in memory at once. substr shortens the last block: for 1 MiB + 4096 zeros
    // the loop writes a full block and then 4096 bytes.
    const auto deflated = [](const std::string& head, std::size_t zeros) {
        platform::codec::Deflater d;
        std::string file;
        EXPECT_TRUE(d.Write(head, file));
        const std::string block(1 << 20, '\0');
        for (std::size_t done = 0; done < zeros; done += block.size())
            EXPECT_TRUE(d.Write(std::string_view(block).substr(0, zeros - done), file));
        EXPECT_TRUE(d.Finish(file));
        return file;
    };
    std::string random(4 << 20, '\0');
    std::uint32_t x = 12345;
    // A fixed seed gives the same bytes in each run. The unsigned product wraps modulo 2^32 and
    // the top eight bits are taken: the first x is 3554416254, which gives the byte 211.
    for (char& c : random) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    // Our stream header, then a string declaring more bytes than the cap, all zeros.
    const std::string longString =
        std::string("\x00\x01\x00\x00\x00\xFF\xFF\xFF\xFF\x01\x00\x00\x00\x00\x00\x00\x00", 17) +
        "\x06" + Le32(1) + "\x80\x80\x80\xA0\x01";  // 320 MiB
    // Lengths hold seven bits a byte, low group first: in 80 80 80 A0 01 the fourth byte adds 0x20
    // << 21 and the fifth 1 << 28, together 335544320, above the limit of 268435456 in the last
    // message. That stream starts correctly, so reading goes on until the cap stops it. The plain
    // zeros fail at byte 9, where the version follows the type byte and two four-byte fields.
    struct Case {
        const char* what;
        std::string file;
        const char* expected;
    } cases[] = {
        {"random bytes", random, "of the compressed data"},
        {"zeros past the cap", deflated("", SaveFormat::kMaxInflated + 4096),
         "at byte 9: unsupported format version 0.0 (of the inflated stream)"},
        {"a string longer than the cap", deflated(longString, SaveFormat::kMaxInflated),
         "inflated data larger than 268435456 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        User u;
        std::string error;
        EXPECT_FALSE(SaveFormat::Load(c.file, u, &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

// The files, the flags and the play clock, in a temporary data directory.
class LocalSavesTest : public testing_support::LoopTest {
protected:
    // LocalSaves and Variables keep static state that outlives a test, so what the tests depend on
    // is set again here. LoopTest is set up first and torn down last, which keeps its loop
    // available in between.
    void SetUp() override {
        LoopTest::SetUp();
        LocalSaves::SetDataDir(dir_.path());
        LocalSaves::activeScreen = nullptr;
        LocalSaves::isSavingUser = LocalSaves::isSavingSerie = false;
        LocalSaves::TakeDamagedSaves();  // none left over from another test
        Variables::user = std::make_unique<User>(SampleUser());
        Variables::currentSerie = std::make_unique<Serie>(SampleSerie());
        Variables::restSessionTime = 0;
    }
    // The fixture's members are destroyed after TearDown, so LocalSaves gives up the path while
    // dir_ still exists and does not carry it into the next test.
    void TearDown() override {
        LocalSaves::SetDataDir({});
        LocalSaves::activeScreen = nullptr;
        Variables::user.reset();
        Variables::currentSerie.reset();
        LoopTest::TearDown();
    }
    fs::path UserFile() const { return dir_.path() / "user.cmp"; }
    testing_support::TempDir dir_;
};

// Asking for saves that do not exist returns false, leaves the user unset and creates neither a
// file nor a series folder.
TEST_F(LocalSavesTest, FirstStartHasNoProfileAndCreatesNoFile) {
    Variables::user.reset();
    EXPECT_FALSE(LocalSaves::LoadUser());
    EXPECT_FALSE(Variables::user);
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    EXPECT_FALSE(LocalSaves::LoadSerie("s1"));
    EXPECT_FALSE(fs::exists(dir_.path() / "s1"));
}

TEST_F(LocalSavesTest, SavedProfileAndSeriesLoadBack) {
    // A copy, because the load below replaces the object. gameTime can be compared as it is: the
    // loop is not advanced here, so the save adds no play time.
    const User before = *Variables::user;
    LocalSaves::SaveUser();
    LocalSaves::SaveSerie("s1");
    EXPECT_FALSE(LocalSaves::isSavingUser);
    EXPECT_FALSE(LocalSaves::isSavingSerie);
    EXPECT_TRUE(fs::exists(dir_.path() / "s1" / "serie.cmp"));
    // Replaced and cleared, so that a load which returned true without setting anything would fail
    // the comparison.
    Variables::user = std::make_unique<User>("en");
    Variables::currentSerie.reset();
    ASSERT_TRUE(LocalSaves::LoadUser());
    ASSERT_TRUE(LocalSaves::LoadSerie("s1"));
    ExpectSame(before, *Variables::user);
    ExpectSame(SampleSerie(), *Variables::currentSerie);
    // Only the two save files (and the series folder) remain: no temporaries.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
        names.push_back(fs::relative(e.path(), dir_.path()).string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"s1", "s1/serie.cmp", "user.cmp"}));
}

TEST_F(LocalSavesTest, PlayClockAdvancesByWholeSecondsSinceTheLastSave) {
    Variables::user->gameTime = 40;
    Variables::restSessionTime = 100;
    // 125.9 seconds count as 125 whole ones, and 100 of them were accounted for already: 40 + (125
    // - 100) = 65. restSessionTime moves to 125 rather than 125.9, so the remaining 0.9 counts
    // towards the next save.
    loop().Advance(125.9, 0.1);
    LocalSaves::SaveUser();
    EXPECT_EQ(Variables::user->gameTime, 65);
    EXPECT_EQ(Variables::restSessionTime, 125);
    User back;
    ASSERT_TRUE(SaveFormat::Load(*platform::ReadFile(UserFile()), back));
    EXPECT_EQ(back.gameTime, 65);
}

TEST_F(LocalSavesTest, PreviewScreenTouchesNoFile) {
    LocalSaves::SaveUser();
    const auto saved = platform::ReadFile(UserFile());
    // With this screen name, both loads and saves return without touching the disk. The earlier
    // profile is on disk, so a load that ignored the screen would succeed, and a save that ignored
    // it would change the bytes or create "s2".
    LocalSaves::activeScreen = [] { return std::string("WIP_Socket"); };
    Variables::user->gameTime = 1;
    Variables::user.reset();
    EXPECT_FALSE(LocalSaves::LoadUser());
    EXPECT_FALSE(Variables::user);
    Variables::user = std::make_unique<User>("en");
    LocalSaves::SaveUser();
    LocalSaves::SaveSerie("s2");
    EXPECT_EQ(platform::ReadFile(UserFile()), saved);
    EXPECT_FALSE(fs::exists(dir_.path() / "s2"));
}

// The second call returns without writing, and leaves the flag set because it belongs to the save
// already running.
TEST_F(LocalSavesTest, ASaveAlreadyRunningMakesTheSecondReturn) {
    LocalSaves::isSavingUser = true;
    LocalSaves::SaveUser();
    EXPECT_FALSE(fs::exists(UserFile()));
    EXPECT_TRUE(LocalSaves::isSavingUser);
}

// Follows a damaged profile through the whole cycle: the load fails and logs an offset, the file
// is moved aside byte for byte, and the next save makes a readable profile without touching the
// copy.
TEST_F(LocalSavesTest, DamagedProfileIsLoggedKeptAsideAndReplacedByTheNextSave) {
    const std::string junk = "this is not a deflate stream at all";
    ASSERT_TRUE(platform::WriteFileAtomic(UserFile(), junk));
    platform::LogCapture log;
    Variables::user.reset();
    EXPECT_FALSE(LocalSaves::LoadUser());
    EXPECT_FALSE(Variables::user);
    EXPECT_TRUE(log.Contains("Cannot read the saved profile"));
    EXPECT_TRUE(log.Contains("at byte"));
    EXPECT_EQ(platform::ReadFile(dir_.path() / "user.cmp.damaged"), junk);
    Variables::user = std::make_unique<User>("fr");
    LocalSaves::SaveUser();
    EXPECT_TRUE(LocalSaves::LoadUser());
    EXPECT_EQ(platform::ReadFile(dir_.path() / "user.cmp.damaged"), junk);
}

// A second damaged profile was renamed over the first one kept aside, losing it. Each is
// kept under a name of its own and reported once.
TEST_F(LocalSavesTest, DamagedSaveKeptAsideReplacedAnEarlierOne) {
    for (const std::string junk : {"first damaged profile", "second damaged profile"}) {
        ASSERT_TRUE(platform::WriteFileAtomic(UserFile(), junk));
        Variables::user.reset();
        EXPECT_FALSE(LocalSaves::LoadUser());
        // Taking the list also empties it, which is why the second round finds one entry and not
        // two.
        const auto damaged = LocalSaves::TakeDamagedSaves();
        ASSERT_EQ(damaged.size(), 1u);
        EXPECT_EQ(damaged[0].what, "profile");
        EXPECT_EQ(platform::ReadFile(damaged[0].keptAs), junk);
        EXPECT_TRUE(LocalSaves::TakeDamagedSaves().empty());  // told once
    }
    EXPECT_EQ(platform::ReadFile(dir_.path() / "user.cmp.damaged"), "first damaged profile");
    EXPECT_EQ(platform::ReadFile(dir_.path() / "user.cmp.damaged.2"), "second damaged profile");
    // The reader starts from a fresh profile, whose save touches neither.
    Variables::user = std::make_unique<User>("fr");
    LocalSaves::SaveUser();
    EXPECT_TRUE(LocalSaves::LoadUser());
    EXPECT_EQ(platform::ReadFile(dir_.path() / "user.cmp.damaged"), "first damaged profile");
}

// When no name is free to keep a damaged series aside, it stays where it is, and no save of
// the run writes over it.
TEST_F(LocalSavesTest, DamagedSaveThatCannotBeMovedAsideIsNeverOverwritten) {
    const fs::path file = dir_.path() / "s1" / "serie.cmp";
    ASSERT_TRUE(platform::WriteFileAtomic(file, "damaged series"));
    // Occupies ".damaged" for n = 1 and ".damaged.2" to ".damaged.20" for the rest, the 20 names
    // that could be used to keep the file aside.
    for (int n = 1; n <= 20; ++n)
        ASSERT_TRUE(platform::WriteFileAtomic(
            file.string() + ".damaged" + (n > 1 ? "." + std::to_string(n) : ""), "older"));
    platform::LogCapture log;
    EXPECT_FALSE(LocalSaves::LoadSerie("s1"));
    const auto damaged = LocalSaves::TakeDamagedSaves();
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].what, "series s1");
    // An empty keptAs reports that the damaged file is still in its original place.
    EXPECT_TRUE(damaged[0].keptAs.empty());
    Variables::currentSerie = std::make_unique<Serie>(SampleSerie());
    // A valid series is in memory, so the save has something to write and is held back only to
    // preserve the damaged file.
    LocalSaves::SaveSerie("s1");
    EXPECT_TRUE(log.Contains("could not be moved aside"));
    EXPECT_EQ(platform::ReadFile(file), "damaged series");
    EXPECT_FALSE(LocalSaves::LoadSerie("s1"));
    EXPECT_TRUE(LocalSaves::TakeDamagedSaves().empty());  // told once
}

TEST_F(LocalSavesTest, DamagedSeriesIsTreatedAsMissing) {
    LocalSaves::SaveSerie("s1");
    const fs::path file = dir_.path() / "s1" / "serie.cmp";
    std::string bytes = *platform::ReadFile(file);
    // Losing the last 10 bytes leaves a file that begins correctly, so the damage shows up only
    // towards the end of the load; currentSerie must still be unset afterwards.
    bytes.resize(bytes.size() - 10);
    ASSERT_TRUE(platform::WriteFileAtomic(file, bytes));
    platform::LogCapture log;
    Variables::currentSerie.reset();
    EXPECT_FALSE(LocalSaves::LoadSerie("s1"));
    EXPECT_FALSE(Variables::currentSerie);
    EXPECT_TRUE(log.Contains("Cannot read the saved series"));
    EXPECT_TRUE(fs::exists(dir_.path() / "s1" / "serie.cmp.damaged"));
}

TEST_F(LocalSavesTest, FailedSaveKeepsThePreviousOneAndLaterSavesWork) {
    LocalSaves::SaveUser();
    const auto before = platform::ReadFile(UserFile());
    // A file size limit makes the write of the temporary fail before the rename.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit drops to 16 bytes. The hard limit is kept, because an ordinary process
    // could not raise it again afterwards.
    const rlimit small{16, limit.rlim_max};
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that SaveUser can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    Variables::user->ticket = 99;
    platform::LogCapture log;
    ::setrlimit(RLIMIT_FSIZE, &small);
    LocalSaves::SaveUser();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The limit covers other files the process writes as well, so it is lifted right after the
    // save and before the checks; the former signal handler comes back with it.
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(log.Contains("Cannot save the profile"));
    EXPECT_FALSE(LocalSaves::isSavingUser);
    EXPECT_EQ(platform::ReadFile(UserFile()), before);
    // The failed save cleared its flag, so this one runs and stores the ticket that had stayed in
    // memory.
    LocalSaves::SaveUser();
    ASSERT_TRUE(LocalSaves::LoadUser());
    EXPECT_EQ(Variables::user->ticket, 99);
}

// A parent path, a nested path, the parent itself and an empty name are each turned down as a
// folder name, and the saving flag is clear again afterwards.
TEST_F(LocalSavesTest, SeriesFolderNamesCannotLeaveTheDataDirectory) {
    platform::LogCapture log;
    for (const char* id : {"../escape", "a/b", "..", ""}) LocalSaves::SaveSerie(id);
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(dir_.path() / "a"));
    EXPECT_FALSE(LocalSaves::isSavingSerie);
}

// A process killed at any point of a save leaves a save that loads: the old one or the new.
TEST_F(LocalSavesTest, KillDuringSaveAlwaysLeavesALoadableSave) {
    // 4 x 300 = 1200 episodes make each save take longer, so that more of the kills land inside
    // one.
    Variables::user = std::make_unique<User>(SampleUser(4, 300));
    // Done before the first fork, so a complete file exists even if the child dies before
    // finishing a save.
    LocalSaves::SaveUser();
    // The wait before the kill is 500 + round * 397 microseconds, from 500 in round 0 to 15983 in
    // round 39, so the kills fall at different points of a save. The remainder by 20000 has no
    // effect at these values.
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child saves in an endless loop and ends by the kill, so it does not run on into the
        // rest of the test. Its ticket changes stay in its own copy of the memory.
        if (child == 0) {
            for (int i = 0;; ++i) {
                Variables::user->ticket = i;
                LocalSaves::SaveUser();
            }
        }
        ::usleep(static_cast<useconds_t>(500 + round * 397 % 20000));
        ::kill(child, SIGKILL);
        // Waiting for the child leaves no process writing when the file is read, and no dead child
        // behind after the round.
        int status = 0;
        ::waitpid(child, &status, 0);
        User back;
        std::string error;
        const auto file = platform::ReadFile(UserFile());
        ASSERT_TRUE(file) << "round " << round;
        ASSERT_TRUE(SaveFormat::Load(*file, back, &error)) << "round " << round << ": " << error;
        // The two series of SampleUser, "s1" and "empty", must be there whichever save survived.
        EXPECT_EQ(back.D_SerieInfo.size(), 2u);
    }
}

}  // namespace
