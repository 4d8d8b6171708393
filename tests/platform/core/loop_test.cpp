/*
 * Drives the loop frame by frame with chosen durations and checks phase order, fixed steps and
 * hook removal. Hooks registered through On record what ran, and the tests compare that after
 * Frame returns.
 */
#include <string>
#include <vector>

#include "common/loop_fixture.hpp"
#include "platform/core/routine.hpp"

using namespace platform;
using testing_support::LoopTest;

class LoopPhases : public LoopTest {};

TEST_F(LoopPhases, RunInDocumentedOrder) {
    std::vector<std::string> seen;
    std::vector<Subscription> subs;
    // Registered in exactly the reverse of the expected order, so registration order cannot
    // produce the right result by accident.
    const std::pair<Phase, const char*> phases[] = {
        {Phase::Cleanup, "cleanup"}, {Phase::EndOfFrame, "end"},    {Phase::Render, "render"},
        {Phase::Layout, "layout"},   {Phase::Tweens, "tweens"},     {Phase::Routines, "routines"},
        {Phase::Update, "update"},   {Phase::FixedUpdate, "fixed"}, {Phase::Network, "network"},
        {Phase::Input, "input"}};
    for (auto [phase, name] : phases)
        subs.push_back(loop().On(phase, [&seen, n = name] { seen.push_back(n); }));
    loop().Frame(0.02);
    EXPECT_EQ(seen, (std::vector<std::string>{"input", "network", "fixed", "update", "routines",
                                              "tweens", "layout", "render", "end", "cleanup"}));
}

TEST_F(LoopPhases, FixedStepsFollowScaledTime) {
    int fixed = 0;
    auto sub = loop().On(Phase::FixedUpdate, [&] { ++fixed; });
    loop().Frame(0.05);  // two steps due, 0.01 carried
    EXPECT_EQ(fixed, 2);
    // The carried 0.01 and this 0.01 complete a third step of 0.02.
    loop().Frame(0.01);
    EXPECT_EQ(fixed, 3);
    loop().SetTimeScale(0);
    // At scale 0 the second counts only as unscaled time: 0.05 + 0.01 + 1.0 = 1.06, while scaled
    // time stays at 0.06.
    loop().Frame(1.0);
    EXPECT_EQ(fixed, 3);
    EXPECT_NEAR(loop().time(), 0.06, 1e-9);
    EXPECT_NEAR(loop().unscaledTime(), 1.06, 1e-9);
}

TEST_F(LoopPhases, HookRemovedByAnotherHookDoesNotRun) {
    int second = 0;
    // Declared first because the earlier hook captures it by reference and resets it while the
    // Update phase is already running.
    Subscription b;
    auto a = loop().On(Phase::Update, [&] { b.Reset(); });
    b = loop().On(Phase::Update, [&] { ++second; });
    loop().Frame(0.016);
    EXPECT_EQ(second, 0);
}
