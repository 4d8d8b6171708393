/*
 * Steps coroutine routines through a hand-driven loop and checks where they stand after each step.
 * The small routines record their progress in variables passed by reference, so the variables must
 * live as long as the routine can still run. A test starts them through an owner, which runs them
 * to their first wait, then advances the loop by chosen lengths of time and compares the progress.
 * The last test asks the loop how long it could sleep before a timer is due.
 */
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/loop_fixture.hpp"
#include "platform/core/log.hpp"
#include "platform/core/routine.hpp"

using namespace platform;
using testing_support::LoopTest;

namespace {

Routine Waits(std::vector<std::string>& log) {
    log.push_back("start");
    co_await NextFrame{};
    // The frame count is read after the wait, so the entry shows which frame resumed the routine.
    log.push_back("next@" + std::to_string(Loop::Main().frameCount()));
    co_await Seconds{0.5f};
    log.push_back("seconds");
    co_await EndOfFrame{};
    log.push_back("end@" + std::string(Loop::Main().phase() == Phase::EndOfFrame ? "eof" : "?"));
}

// Adds one before its wait and one after it, so the total tells how far a chain of children has
// come.
Routine Child(int& steps) {
    ++steps;
    co_await NextFrame{};
    ++steps;
}

Routine Parent(int& steps, bool& done) {
    co_await Child(steps);
    co_await Child(steps);
    done = true;
}

Routine Forever(int& ticks) {
    for (;;) {
        ++ticks;
        co_await NextFrame{};
    }
}

}  // namespace

class Routines_ : public LoopTest {};

TEST_F(Routines_, StartRunsToFirstWaitThenResumesAtEachWait) {
    // Declared before the owner and so destroyed after it, since the routine keeps a reference to
    // it.
    std::vector<std::string> log;
    Routines owner;
    owner.Start(Waits(log));
    EXPECT_EQ(log, std::vector<std::string>{"start"});
    loop().Frame(0.1);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "next@1");
    loop().Frame(0.25);
    EXPECT_EQ(log.size(), 2u);  // 0.25 of 0.5 s
    // This completes the half second early enough in the frame for the EndOfFrame wait that
    // follows to end in it too.
    loop().Frame(0.25);
    ASSERT_EQ(log.size(), 4u);  // seconds elapsed, then end of the same frame
    EXPECT_EQ(log[3], "end@eof");
    EXPECT_EQ(owner.Running(), 0u);
}

TEST_F(Routines_, NextFrameStartedDuringUpdateWaitsForTheNextFrame) {
    std::vector<std::string> log;
    Routines owner;
    bool started = false;
    auto sub = loop().On(Phase::Update, [&] {
        // Without the flag the second frame would start another routine, whose own "start" would
        // spoil the count.
        if (!started) owner.Start(Waits(log));
        started = true;
    });
    loop().Frame(0.016);
    EXPECT_EQ(log.size(), 1u);
    loop().Frame(0.016);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(Routines_, EndOfFrameAwaitedAtEndOfFrameWaitsOneFrame) {
    int ends = 0;
    Routines owner;
    // The counter is a parameter, not a capture: captures live in the lambda object, while
    // parameters are kept in the coroutine's own frame.
    auto body = [](int& n) -> Routine {
        co_await EndOfFrame{};
        ++n;
        co_await EndOfFrame{};
        ++n;
    };
    owner.Start(body(ends));
    loop().Frame(0.016);
    EXPECT_EQ(ends, 1);
    loop().Frame(0.016);
    EXPECT_EQ(ends, 2);
}

TEST_F(Routines_, SecondsNeverEndWhileTimeIsPaused) {
    std::vector<std::string> log;
    Routines owner;
    owner.Start(Waits(log));
    // Gets the routine past NextFrame, so that the half-second timer is what it waits on during
    // the pause.
    loop().Frame(0.016);
    loop().SetTimeScale(0);
    loop().Advance(5.0);
    EXPECT_EQ(log.size(), 2u);
    loop().SetTimeScale(1);
    loop().Advance(0.6);
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(Routines_, ChildRoutinesRunInTurn) {
    int steps = 0;
    bool done = false;
    Routines owner;
    owner.Start(Parent(steps, done));
    // Awaiting a child runs it at once to its first wait, all within Start.
    EXPECT_EQ(steps, 1);
    loop().Frame(0.016);
    EXPECT_EQ(steps, 3);  // first child ends, second starts at once
    EXPECT_FALSE(done);
    loop().Frame(0.016);
    EXPECT_EQ(steps, 4);
    EXPECT_TRUE(done);
}

TEST_F(Routines_, StopAndOwnerDestructionEndTheRoutine) {
    int ticks = 0;
    // Declared outside the block so that it can be asked about the routine after its owner is
    // gone.
    RoutineHandle h;
    {
        Routines owner;
        h = owner.Start(Forever(ticks));
        loop().Frame(0.016);
        EXPECT_EQ(ticks, 2);
        EXPECT_TRUE(h.Running());
    }
    EXPECT_FALSE(h.Running());
    loop().Frame(0.016);
    EXPECT_EQ(ticks, 2);

    Routines owner;
    auto h2 = owner.Start(Forever(ticks));
    h2.Stop();
    h2.Stop();  // twice is harmless
    loop().Frame(0.016);
    // Start raised the count from 2 to 3; the stopped routine adds nothing in the frame after.
    EXPECT_EQ(ticks, 3);
}

TEST_F(Routines_, RoutineStoppingItselfIsSafe) {
    Routines owner;
    int after = 0;
    auto body = [](Routines& o, int& n) -> Routine {
        co_await NextFrame{};
        o.StopAll();
        ++n;  // this resume finishes; the frame is destroyed after it
        co_await NextFrame{};
        ++n;
    };
    owner.Start(body(owner, after));
    loop().Advance(0.1);
    EXPECT_EQ(after, 1);
}

TEST_F(Routines_, ExceptionIsLoggedAndEndsTheRoutine) {
    LogCapture capture;
    Routines owner;
    auto body = []() -> Routine {
        co_await NextFrame{};
        throw std::runtime_error("boom");
    };
    auto h = owner.Start(body());
    loop().Frame(0.016);
    EXPECT_FALSE(h.Running());
    EXPECT_TRUE(capture.Contains("boom"));
}

namespace {
// Takes the child by value, so the outer routine's frame owns it for as long as it waits.
Routine WaitsIn(Routine child) {
    co_await std::move(child);
}
Routine Sleeps(float seconds) {
    co_await Seconds{seconds};
}
Routine SleepsRealtime(float seconds) {
    co_await SecondsRealtime{seconds};
}
}  // namespace

// A window that sleeps through still frames wakes for the soonest timer, children's included.
TEST_F(Routines_, TheNextTimerIsTheSoonestWaitInSeconds) {
    EXPECT_EQ(loop().SecondsToNextTimer(), std::numeric_limits<double>::infinity());
    int ticks = 0;
    Routines owner;
    owner.Start(Forever(ticks));  // waits a frame, not a timer
    EXPECT_EQ(loop().SecondsToNextTimer(), std::numeric_limits<double>::infinity());
    owner.Start(WaitsIn(Sleeps(4)));
    owner.Start(SleepsRealtime(2));
    // The lesser of 4 scaled seconds at normal speed and 2 real ones.
    EXPECT_NEAR(loop().SecondsToNextTimer(), 2, 1e-6);
    loop().SetTimeScale(4);  // scaled seconds pass four times as fast
    // At scale 4 the 4 scaled seconds take 1 real second, now sooner than the real-time 2.
    EXPECT_NEAR(loop().SecondsToNextTimer(), 1, 1e-6);
    loop().Frame(0.25);  // one scaled second
    // Of the 4 scaled seconds 3 are left, and 3 / 4 = 0.75; the real-time wait has 2 - 0.25 = 1.75
    // left.
    EXPECT_NEAR(loop().SecondsToNextTimer(), 0.75, 1e-6);
    loop().SetTimeScale(0);  // paused: only the real-time wait can end
    EXPECT_NEAR(loop().SecondsToNextTimer(), 1.75, 1e-6);
}
