#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"

namespace fs = std::filesystem;

namespace {

// Two writers of the same file shared one temporary name, so one renamed the other's
// temporary away and failed with "cannot rename ….tmp" (6 % of concurrent rounds).
TEST(WriteFileAtomic, ConcurrentWritersOfOneFileUseDistinctTemporaries) {
    testing_support::TempDir dir;
    const fs::path target = dir.path() / "user.cmp";
    constexpr int kWriters = 4, kRounds = 200;
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            int failures = 0;
            const std::string bytes(4096 + w, static_cast<char>('a' + w));
            for (int i = 0; i < kRounds; ++i)
                if (!platform::WriteFileAtomic(target, bytes)) ++failures;
            ::_exit(failures > 255 ? 255 : failures);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed writes of one writer";
    }
    // One writer's content, whole; no temporary left behind.
    const auto content = platform::ReadFile(target);
    ASSERT_TRUE(content);
    ASSERT_GE(content->size(), 4096u);
    EXPECT_EQ(*content, std::string(content->size(), (*content)[0]));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

// A reader killed between a save's create and rename left its temporary behind; 65 kills left
// 15 that no start ever removed.
TEST(RemoveStaleTemporaries, TemporariesLeftByAKilledSaveAreRemovedAtStart) {
    testing_support::TempDir dir;
    const auto write = [&](const std::string& name, bool old) {
        const fs::path file = dir.path() / name;
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(platform::WriteFileAtomic(file, "x"));
        if (old) fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return file;
    };
    const struct {
        const char* name;
        bool old, removed;
    } cases[] = {
        {"user.cmp.a1B2c3.tmp", true, true},
        {"s1/serie.cmp.Zz9yX8.tmp", true, true},
        {"http_cache/0f3c.cache.q1w2e3.tmp", true, true},
        {"user.cmp.a1B2c4.tmp", false, false},        // written since this process started
        {"s1/deeper/serie.cmp.a1B2c3.tmp", true, false},  // below the folders saves go to
        {"notes.tmp", true, false},                     // not a name WriteFileAtomic gives
        {"user.cmp.a1-2c3.tmp", true, false},
        {"user.cmp.a1B2c3", true, false},
        {"user.cmp", true, false},
    };
    for (const auto& c : cases) write(c.name, c.old);
    EXPECT_EQ(platform::RemoveStaleTemporaries(dir.path()), 3u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
    EXPECT_EQ(platform::RemoveStaleTemporaries(dir.path() / "none"), 0u);
}

}  // namespace

namespace {

// One read of the size stat gives, then on to the end: files that stat gives no size (the
// kernel's) or the wrong one still read whole.
TEST(ReadFile, ReadsWholeFilesOfAnyReportedSize) {
    testing_support::TempDir dir;
    const fs::path empty = dir.path() / "empty", big = dir.path() / "big";
    ASSERT_TRUE(platform::WriteFileAtomic(empty, ""));
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    ASSERT_TRUE(platform::WriteFileAtomic(big, bytes));
    EXPECT_EQ(platform::ReadFile(empty), std::string());
    EXPECT_EQ(platform::ReadFile(big), bytes);
    const auto status = platform::ReadFile("/proc/self/status");  // stat says 0 bytes
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Name:"), std::string::npos);
    EXPECT_FALSE(platform::ReadFile(dir.path() / "missing"));
    EXPECT_FALSE(platform::ReadFile(dir.path()));  // a folder
}

}  // namespace
