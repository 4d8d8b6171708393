/*
 * Checks that an exception from a guarded call ends as one error line in the log and a false
 * result, not in the caller. The first test calls Guarded directly; the second throws inside a
 * loop hook and checks that the rest of the frame still runs. LogCapture collects the lines both
 * tests inspect.
 */
#include "platform/core/guard.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "common/loop_fixture.hpp"
#include "platform/core/log.hpp"

using namespace platform;

TEST(Guard, LogsWhatWasCalledAndWhatItThrewThenGoesOn) {
    struct Case {
        const char* what;
        std::function<void()> fn;
        const char* logged;  // nullptr: nothing logged, the call succeeded
    };
    const Case cases[] = {
        {"returns", [] {}, nullptr},
        {"std exception", [] { throw std::runtime_error("boom"); }, "Hook failed: boom"},
        {"anything else", [] { throw 42; }, "Hook failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so a line from the previous one cannot be counted.
        LogCapture log;
        int described = 0;
        const bool ok = Guarded(
            [&] {
                // Counts how often the description is requested; building the text has a cost that
                // successful calls should not pay.
                ++described;
                return std::string("Hook");
            },
            c.fn);
        EXPECT_EQ(ok, c.logged == nullptr);
        // The description is built only for a failure.
        EXPECT_EQ(described, c.logged ? 1 : 0);
        if (c.logged) {
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0].text, c.logged);
            EXPECT_EQ(log.Lines()[0].level, LogLevel::Error);
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}

class GuardedLoop : public testing_support::LoopTest {};

// A throwing loop hook once left Frame mid-way, skipping every later hook of the frame.
TEST_F(GuardedLoop, ThrowingHookNoLongerEndsTheFrame) {
    LogCapture log;
    int later = 0;
    auto bad = loop().On(Phase::Update, [] { throw std::runtime_error("bad hook"); });
    auto next = loop().On(Phase::Update, [&] { ++later; });
    auto render = loop().On(Phase::Render, [&] { ++later; });
    loop().Frame(0.02);
    // One hook later in the same phase and one in the Render phase: both must run after the throw.
    EXPECT_EQ(later, 2);
    EXPECT_TRUE(log.Contains("Update hook failed: bad hook"));
}
