/*
 * Checks that values written by one store are seen by another opened on the same directory, and
 * that an unfinished or unreadable file does not keep a store from opening. Each test writes
 * through a Prefs or straight to the file and then reads with a fresh one, so the values have to
 * come from disk. The last test kills a child process in the middle of its writes.
 */
#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"
#include "platform/core/prefs.hpp"

using platform::Prefs;

TEST(Prefs, KeepsValuesAcrossOpen) {
    testing_support::TempDir dir;
    Prefs p;
    p.Open(dir.path());
    EXPECT_FALSE(p.HasKey("beta"));
    EXPECT_EQ(p.GetInt("Audio", 1), 1);
    p.SetInt("beta", 1);
    p.SetInt("Audio", 0);
    p.DeleteKey("beta");
    Prefs q;
    q.Open(dir.path());
    EXPECT_FALSE(q.HasKey("beta"));
    EXPECT_TRUE(q.HasKey("Audio"));
    EXPECT_EQ(q.GetInt("Audio", 1), 0);
}

TEST(Prefs, DamagedFileOrLeftoverTemporaryGivesPreviousValues) {
    testing_support::TempDir dir;
    {
        Prefs p;
        p.Open(dir.path());
        p.SetInt("promoCount", 3);
    }
    // A write interrupted before its rename leaves only the temporary file behind.
    std::ofstream(dir.path() / "prefs.json.tmp") << "{\"promoCount\": 4";
    Prefs q;
    q.Open(dir.path());
    EXPECT_EQ(q.GetInt("promoCount"), 3);

    std::ofstream(dir.path() / "prefs.json") << "not json";
    Prefs r;
    r.Open(dir.path());
    EXPECT_TRUE(r.Values().empty());
}

TEST(Prefs, KilledWriterAlwaysLeavesALoadableStore) {
    testing_support::TempDir dir;
    for (int round = 0; round < 20; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Prefs p;
            p.Open(dir.path());
            // The loop has no exit, so the child cannot run on into the parent's half of the test.
            for (int i = 0;; ++i) p.SetInt("counter", i);
        }
        // The delay grows from 2 ms to 11.5 ms over the 20 rounds, so the kill falls at different
        // points of a write.
        usleep(2000 + round * 500);
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting for the child ensures that nothing is writing any more when the file is read.
        waitpid(pid, &status, 0);
        auto text = platform::ReadFile(dir.path() / "prefs.json");
        if (!text) continue;  // killed before the first rename
        Prefs q;
        q.Open(dir.path());
        EXPECT_TRUE(q.HasKey("counter")) << "round " << round << ": " << *text;
    }
}
