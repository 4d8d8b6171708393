#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/local_saves.hpp"
#include "catalogue/save_format.hpp"
#include "catalogue/user.hpp"
#include "common/loop_fixture.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

using namespace morvane;
namespace fs = std::filesystem;
using State = Variables::EpisodeState;

namespace {

User SampleUser(int seasons = 2, int episodes = 3) {
    User u("fr");
    u.ticket = 3;
    u.RGPD = true;
    u.gameTime = 4242;
    u.lastSerieId = "s1";
    SerieInfo s("s1", "Série", "desc", seasons, "http://b/banner.png", "", {"a", "b", "c", "d"});
    s.currentSeason = "season-0";
    std::optional<std::string> previous;
    for (int si = 0; si < seasons; ++si) {
        const std::string sid = "season-" + std::to_string(si);
        SeasonInfo season(
            sid, si ? std::optional<std::string>("season-" + std::to_string(si - 1)) : std::nullopt,
            si, "Saison " + std::to_string(si), "");
        // Keys out of alphabetical order, to see that order is kept and not re-sorted.
        for (int ei = episodes - 1; ei >= 0; --ei) {
            const std::string eid = sid + "/ep-" + std::to_string(ei);
            EpisodeInfo e(eid, previous, ei, "Episode " + std::to_string(ei), "d", "fr",
                          eid + ".xml", {"p1.zip", "p2.zip", "p3.zip", "p4.zip", "p5.zip"},
                          static_cast<State>(ei % 3), "12.5");
            if (ei == 0) e.idNext = "next";
            previous = eid;
            season.D_EpisodeInfo.insert_or_assign(eid, e);
        }
        s.D_SeasonInfo.insert_or_assign(sid, season);
    }
    u.D_SerieInfo.insert_or_assign("s1", s);
    u.D_SerieInfo.insert_or_assign("empty", SerieInfo("empty", "", "", 0, "", "", {}));
    return u;
}

Serie SampleSerie() {
    Serie s("s1");
    for (const char* id : {"e9", "e1", "e5"}) {
        Episode e(id, "season-0");
        e.idFirstPassage = "p0";
        e.idCurrentPassage = std::string(id) == "e1" ? std::optional<std::string>() : "p2";
        e.isaReplay = std::string(id) == "e5";
        e.currentChoiceIndex = 7;
        for (int p = 0; p < 4; ++p) {
            Passage passage;
            passage.type = static_cast<Variables::PassageType>(p * 3 % 10);
            passage.id = "p" + std::to_string(p);
            passage.idNext = "must not be saved";
            passage.slotHeight = 900;
            passage.L_SetVariable = {"x = 1"};
            if (p % 2 == 0) {
                passage.D_Global.insert_or_assign("zeta", Var("zeta", 5));
                passage.D_Global.insert_or_assign("alpha", Var("alpha", true));
                passage.D_Local.insert_or_assign("name", Var("name", "Ana"));
            }
            e.D_Passage.insert_or_assign(passage.id, passage);
        }
        e.D_Global_Current.insert_or_assign("score", Var("score", -12));
        e.D_Global_Current.insert_or_assign("met", Var("met", false));
        Var nullString("s", "x");
        nullString.valueString.reset();
        e.D_Local_Current.insert_or_assign("s", nullString);
        e.D_Global_Init.insert_or_assign("not saved", Var("not saved", 1));
        s.D_Episode.insert_or_assign(id, e);
    }
    return s;
}

template <typename M>
std::vector<std::string> Keys(const M& m) {
    std::vector<std::string> k;
    for (const auto& [key, v] : m) k.push_back(key);
    return k;
}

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
    Serie big = SampleSerie();
    Episode& e = big.D_Episode.at("e5");
    const std::string longText(700 * 1024, 'w');  // past the read window, and shared below
    e.D_Global_Current.insert_or_assign("long", Var("long", longText));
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
    std::string other;
    ASSERT_TRUE(SaveFormat::Compress(stream, other));
    Serie viaGraph;
    ASSERT_TRUE(SaveFormat::Load(other, viaGraph, &error)) << error;
    ExpectSame(big, viaGraph);

    // Cut anywhere, or followed by stray bytes: refused with the offset, the record untouched.
    std::vector<std::string> damaged;
    for (std::size_t n = 0; n < file.size(); n += file.size() / 37 + 1)
        damaged.push_back(file.substr(0, n));
    damaged.push_back(file + "x");
    for (const std::string& bad : damaged) {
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
    const auto withExtraObject = [](std::string stream) {
        std::string extra = "\x06\xF0\xFF\xFF\x7F\x05spare";  // a string, id 0x7FFFFFF0
        stream.insert(stream.size() - 1, extra);
        return stream;
    };
    const User u = SampleUser(2, 5);
    User viaGraph;
    std::string error;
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

// The files, the flags and the play clock, in a temporary data directory.
class LocalSavesTest : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        LocalSaves::SetDataDir(dir_.path());
        LocalSaves::activeScreen = nullptr;
        LocalSaves::isSavingUser = LocalSaves::isSavingSerie = false;
        Variables::user = std::make_unique<User>(SampleUser());
        Variables::currentSerie = std::make_unique<Serie>(SampleSerie());
        Variables::restSessionTime = 0;
    }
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

TEST_F(LocalSavesTest, FirstStartHasNoProfileAndCreatesNoFile) {
    Variables::user.reset();
    EXPECT_FALSE(LocalSaves::LoadUser());
    EXPECT_FALSE(Variables::user);
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    EXPECT_FALSE(LocalSaves::LoadSerie("s1"));
    EXPECT_FALSE(fs::exists(dir_.path() / "s1"));
}

TEST_F(LocalSavesTest, SavedProfileAndSeriesLoadBack) {
    const User before = *Variables::user;
    LocalSaves::SaveUser();
    LocalSaves::SaveSerie("s1");
    EXPECT_FALSE(LocalSaves::isSavingUser);
    EXPECT_FALSE(LocalSaves::isSavingSerie);
    EXPECT_TRUE(fs::exists(dir_.path() / "s1" / "serie.cmp"));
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
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"s1", "s1/serie.cmp", "user.cmp"}));
}

TEST_F(LocalSavesTest, PlayClockAdvancesByWholeSecondsSinceTheLastSave) {
    Variables::user->gameTime = 40;
    Variables::restSessionTime = 100;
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

TEST_F(LocalSavesTest, ASaveAlreadyRunningMakesTheSecondReturn) {
    LocalSaves::isSavingUser = true;
    LocalSaves::SaveUser();
    EXPECT_FALSE(fs::exists(UserFile()));
    EXPECT_TRUE(LocalSaves::isSavingUser);
}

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

TEST_F(LocalSavesTest, DamagedSeriesIsTreatedAsMissing) {
    LocalSaves::SaveSerie("s1");
    const fs::path file = dir_.path() / "s1" / "serie.cmp";
    std::string bytes = *platform::ReadFile(file);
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
    // The temporary name is taken by a folder: the write fails before the rename.
    fs::create_directory(dir_.path() / "user.cmp.tmp");
    Variables::user->ticket = 99;
    platform::LogCapture log;
    LocalSaves::SaveUser();
    EXPECT_TRUE(log.Contains("Cannot save the profile"));
    EXPECT_FALSE(LocalSaves::isSavingUser);
    EXPECT_EQ(platform::ReadFile(UserFile()), before);
    fs::remove(dir_.path() / "user.cmp.tmp");
    LocalSaves::SaveUser();
    ASSERT_TRUE(LocalSaves::LoadUser());
    EXPECT_EQ(Variables::user->ticket, 99);
}

TEST_F(LocalSavesTest, SeriesFolderNamesCannotLeaveTheDataDirectory) {
    platform::LogCapture log;
    for (const char* id : {"../escape", "a/b", "..", ""}) LocalSaves::SaveSerie(id);
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(dir_.path() / "a"));
    EXPECT_FALSE(LocalSaves::isSavingSerie);
}

// A process killed at any point of a save leaves a save that loads: the old one or the new.
TEST_F(LocalSavesTest, KillDuringSaveAlwaysLeavesALoadableSave) {
    Variables::user = std::make_unique<User>(SampleUser(4, 300));
    LocalSaves::SaveUser();
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                Variables::user->ticket = i;
                LocalSaves::SaveUser();
            }
        }
        ::usleep(static_cast<useconds_t>(500 + round * 397 % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        User back;
        std::string error;
        const auto file = platform::ReadFile(UserFile());
        ASSERT_TRUE(file) << "round " << round;
        ASSERT_TRUE(SaveFormat::Load(*file, back, &error)) << "round " << round << ": " << error;
        EXPECT_EQ(back.D_SerieInfo.size(), 2u);
    }
}

}  // namespace

namespace {

struct ToolRun {
    int status;
    std::string out;
};

ToolRun Tool(const std::string& args) {
    const std::string cmd = std::string(MORVANE_BIN_DIR) + "/morvane-save " + args + " 2>&1";
    ToolRun r{-1, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    r.status = ::pclose(p);
    return r;
}

TEST(SaveTool, BuildThenDumpGivesTheSameJsonInOrder) {
    if (!fs::exists(std::string(MORVANE_BIN_DIR) + "/morvane-save")) GTEST_SKIP();
    testing_support::TempDir dir;
    const std::string fixture = std::string(MORVANE_FIXTURES_DIR) + "/codec/user.json";
    const std::string cmp = (dir.path() / "user.cmp").string();
    ASSERT_EQ(Tool("build " + fixture + " " + cmp).status, 0);
    const ToolRun dump = Tool("dump " + cmp);
    ASSERT_EQ(dump.status, 0) << dump.out;
    const auto expected = nlohmann::ordered_json::parse(*platform::ReadFile(fixture));
    EXPECT_EQ(nlohmann::ordered_json::parse(dump.out), expected);  // ordered: order counts

    // The same file loads in the reader.
    User u;
    ASSERT_TRUE(SaveFormat::Load(*platform::ReadFile(cmp), u));
    EXPECT_EQ(Keys(u.D_SerieInfo.at("s1").D_SeasonInfo.at("b").D_EpisodeInfo),
              (std::vector<std::string>{"z", "a"}));

    // A damaged stream: the message names the byte offset.
    std::string stream;
    ASSERT_TRUE(SaveFormat::Decompress(*platform::ReadFile(cmp), stream));
    stream[stream.find("SerieInfo") - 5] = 0x7F;  // the record kind of the first SerieInfo
    std::string file;
    ASSERT_TRUE(SaveFormat::Compress(stream, file));
    ASSERT_TRUE(platform::WriteFileAtomic(cmp, file));
    const ToolRun bad = Tool("dump " + cmp);
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.out.find("at byte"), std::string::npos) << bad.out;
}

}  // namespace
