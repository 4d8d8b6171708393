#include <gtest/gtest.h>

#include <csignal>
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
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "sample_records.hpp"
#include "story/active_screen.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

using namespace morvane;
namespace fs = std::filesystem;

using namespace testing_support;
namespace {

// The files, the flags and the play clock, in a temporary data directory.
class LocalSavesTest : public testing_support::LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        LocalSaves::SetDataDir(dir_.path());
        SetActiveScreenForTests(std::nullopt);
        LocalSaves::isSavingUser = LocalSaves::isSavingSerie = false;
        LocalSaves::TakeDamagedSaves();  // none left over from another test
        Variables::user = std::make_unique<User>(SampleUser());
        Variables::currentSerie = std::make_unique<Serie>(SampleSerie());
        Variables::restSessionTime = 0;
    }
    void TearDown() override {
        LocalSaves::SetDataDir({});
        SetActiveScreenForTests(std::nullopt);
        Variables::user.reset();
        Variables::currentSerie.reset();
        LoopTest::TearDown();
    }
    fs::path UserFile() const { return dir_.path() / "user.cmp"; }
    testing_support::TempDir dir_;
};

// A failed load must leave the user null rather than a blank profile, and looking for a series
// must not create its folder.
TEST_F(LocalSavesTest, FirstStartHasNoProfileAndCreatesNoFile) {
    Variables::user.reset();
    EXPECT_FALSE(LocalSaves::LoadUser());
    EXPECT_FALSE(Variables::user);
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    EXPECT_FALSE(LocalSaves::LoadSerie("s1"));
    EXPECT_FALSE(fs::exists(dir_.path() / "s1"));
}

TEST_F(LocalSavesTest, SavedProfileAndSeriesLoadBack) {
    // The copy is taken before saving, as a save may add played seconds to gameTime. The clock has
    // not moved here, so the two stay equal.
    const User before = *Variables::user;
    LocalSaves::SaveUser();
    LocalSaves::SaveSerie("s1");
    EXPECT_FALSE(LocalSaves::isSavingUser);
    EXPECT_FALSE(LocalSaves::isSavingSerie);
    EXPECT_TRUE(fs::exists(dir_.path() / "s1" / "serie.cmp"));
    // Replacing both objects makes sure that what is compared later came from the files and not
    // from memory.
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
    // The save adds the whole seconds since the baseline: the clock shows 125.9, cut to 125, so
    // 125 - 100 = 25 and 40 + 25 = 65. The baseline becomes 125, which leaves the remaining 0.9 s
    // to be counted by the next save.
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
    SetActiveScreenForTests("WIP_Socket");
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
    // The flag is set by hand to imitate a save in progress. The second call must also leave it
    // set, because it belongs to the save that is running.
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

// A second damaged profile was renamed over the first one kept aside, losing it. Each is
// kept under a name of its own and reported once.
TEST_F(LocalSavesTest, DamagedSaveKeptAsideReplacedAnEarlierOne) {
    // The first round takes the name user.cmp.damaged and the second finds it in use and moves on
    // to user.cmp.damaged.2. The file is written again in each round because the failed load has
    // moved the previous one away.
    for (const std::string junk : {"first damaged profile", "second damaged profile"}) {
        ASSERT_TRUE(platform::WriteFileAtomic(UserFile(), junk));
        Variables::user.reset();
        EXPECT_FALSE(LocalSaves::LoadUser());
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
    // Fills the unnumbered name and the numbers 2 to 20. Twenty taken names are enough for the
    // search to give up, which is reported as an empty keptAs.
    for (int n = 1; n <= 20; ++n) {
        std::string aside = file.string() + ".damaged";
        if (n > 1) aside += std::string(".") + std::to_string(n);
        ASSERT_TRUE(platform::WriteFileAtomic(aside, "older"));
    }
    platform::LogCapture log;
    EXPECT_FALSE(LocalSaves::LoadSerie("s1"));
    const auto damaged = LocalSaves::TakeDamagedSaves();
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].what, "series s1");
    EXPECT_TRUE(damaged[0].keptAs.empty());
    Variables::currentSerie = std::make_unique<Serie>(SampleSerie());
    // There is a valid series in memory at this point, so only the memory of the failed move
    // prevents the save from destroying the damaged file.
    LocalSaves::SaveSerie("s1");
    EXPECT_TRUE(log.Contains("could not be moved aside"));
    EXPECT_EQ(platform::ReadFile(file), "damaged series");
    EXPECT_FALSE(LocalSaves::LoadSerie("s1"));
    EXPECT_TRUE(LocalSaves::TakeDamagedSaves().empty());  // told once
}

// A damaged series met by a run that then closed in the episode was never told: the list
// lived in memory only. It is kept on disk until the reader has dismissed the notice.
TEST_F(LocalSavesTest, DamagedSeriesFoundByARunThatClosesInTheEpisodeIsToldAtTheNextStart) {
    testing_support::TempDir other;
    // The next process: the list is read again from the data directory.
    const auto nextRun = [&] {
        LocalSaves::SetDataDir(other.path());
        (void)LocalSaves::TakeDamagedSaves();
        LocalSaves::SetDataDir(dir_.path());
    };
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.path() / "s1" / "serie.cmp", "damaged series"));
    EXPECT_FALSE(LocalSaves::LoadSerie("s1"));  // in the episode; the run ends there
    ASSERT_TRUE(fs::exists(dir_.path() / LocalSaves::kDamagedList));
    for (int run = 0; run < 2; ++run) {  // shown by a lobby, then closed before its OK
        nextRun();
        const auto damaged = LocalSaves::TakeDamagedSaves();
        ASSERT_EQ(damaged.size(), 1u) << "run " << run;
        EXPECT_EQ(damaged[0].what, "series s1");
        EXPECT_EQ(damaged[0].file, dir_.path() / "s1" / "serie.cmp");
        EXPECT_EQ(damaged[0].keptAs, dir_.path() / "s1" / "serie.cmp.damaged");
        EXPECT_TRUE(LocalSaves::TakeDamagedSaves().empty()) << "given once a run";
    }
    // Met after the notice was shown: it stays for the next one when the first is dismissed.
    ASSERT_TRUE(platform::WriteFileAtomic(UserFile(), "damaged profile"));
    EXPECT_FALSE(LocalSaves::LoadUser());
    LocalSaves::DamagedSavesTold();
    nextRun();
    const auto left = LocalSaves::TakeDamagedSaves();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].what, "profile");
    LocalSaves::DamagedSavesTold();
    EXPECT_FALSE(fs::exists(dir_.path() / LocalSaves::kDamagedList));
    nextRun();
    EXPECT_TRUE(LocalSaves::TakeDamagedSaves().empty());

    // A list that does not read is dropped with a warning, never a crash.
    ASSERT_TRUE(platform::WriteFileAtomic(dir_.path() / LocalSaves::kDamagedList, "{\"saves\": 3"));
    platform::LogCapture log;
    nextRun();
    EXPECT_TRUE(LocalSaves::TakeDamagedSaves().empty());
    EXPECT_TRUE(log.Contains("The list of damaged saves"));
}

TEST_F(LocalSavesTest, DamagedSeriesIsTreatedAsMissing) {
    LocalSaves::SaveSerie("s1");
    const fs::path file = dir_.path() / "s1" / "serie.cmp";
    std::string bytes = *platform::ReadFile(file);
    // Cutting ten bytes off a real save gives a file that begins correctly and ends too early,
    // unlike the junk text used for the profile.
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
    // Only the soft limit is lowered to 16 bytes. The hard limit stays, since an ordinary process
    // could not raise it again afterwards.
    const rlimit small{16, limit.rlim_max};
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write returns an error that the save can handle.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    Variables::user->ticket = 99;
    platform::LogCapture log;
    ::setrlimit(RLIMIT_FSIZE, &small);
    LocalSaves::SaveUser();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(log.Contains("Cannot save the profile"));
    EXPECT_FALSE(LocalSaves::isSavingUser);
    EXPECT_EQ(platform::ReadFile(UserFile()), before);
    // The same save is repeated with the limit lifted. It would return at once if the failed one
    // had left isSavingUser set.
    LocalSaves::SaveUser();
    ASSERT_TRUE(LocalSaves::LoadUser());
    EXPECT_EQ(Variables::user->ticket, 99);
}

// The reader compresses and writes its saves beside the frames: they land in the order asked, the
// newest of a file last; a load sees the last save asked for; a failed write is still reported
// and keeps the previous file.
TEST_F(LocalSavesTest, BackgroundSavesLandInOrderAndLoadsWaitForThem) {
    LocalSaves::SetBackground(true);
    for (int i = 0; i < 30; ++i) {
        Variables::user->ticket = i;
        LocalSaves::SaveUser();
        Variables::currentSerie->id = "s1-" + std::to_string(i);
        LocalSaves::SaveSerie("s1");
    }
    ASSERT_TRUE(LocalSaves::LoadUser());
    EXPECT_EQ(Variables::user->ticket, 29);
    ASSERT_TRUE(LocalSaves::LoadSerie("s1"));
    EXPECT_EQ(Variables::currentSerie->id, "s1-29");

    const auto before = platform::ReadFile(UserFile());
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{16, limit.rlim_max};
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    platform::LogCapture log;
    ::setrlimit(RLIMIT_FSIZE, &small);
    Variables::user->ticket = 99;
    LocalSaves::SaveUser();
    LocalSaves::WaitForWrites();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(log.Contains("Cannot save the profile"));
    EXPECT_EQ(platform::ReadFile(UserFile()), before);
    LocalSaves::SetBackground(false);
}

TEST_F(LocalSavesTest, SeriesFolderNamesCannotLeaveTheDataDirectory) {
    platform::LogCapture log;
    for (const char* id : {"../escape", "a/b", "..", ""}) LocalSaves::SaveSerie(id);
    EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(dir_.path() / "a"));
    // A refused name must release the flag as well, or later series saves would be skipped.
    EXPECT_FALSE(LocalSaves::isSavingSerie);
}

// A process killed at any point of a save leaves a save that loads: the old one or the new.
TEST_F(LocalSavesTest, KillDuringSaveAlwaysLeavesALoadableSave) {
    Variables::user = std::make_unique<User>(SampleUser(4, 300));
    // This save is finished before the first fork, so a child killed before completing its own
    // still leaves a file to load.
    LocalSaves::SaveUser();
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves in an endless loop and never returns into the test framework. The
            // changing ticket makes the content differ between saves.
            for (int i = 0;; ++i) {
                Variables::user->ticket = i;
                LocalSaves::SaveUser();
            }
        }
        ::usleep(static_cast<useconds_t>(500 + round * 397 % 20000));
        ::kill(child, SIGKILL);
        // The kill comes after 500 microseconds in round 0, 897 in round 1 and 15983 in round 39,
        // so it hits different points of a save. Waiting for the child's end comes before reading,
        // so that nobody is still writing the file.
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
