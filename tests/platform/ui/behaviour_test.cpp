/*
 * Checks when behaviours attached to elements get their hooks, and that an element can be
 * destroyed from inside one. The recorders write to one global list while the loop runs frames,
 * and the tests compare that list with the expected order. An element has to be on the stage's
 * canvas and shown, and its behaviour enabled, for the hooks to run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/behaviour.hpp"
#include "ui_fixture.hpp"

using namespace platform;

namespace {

// Outlives the recorders, so a destroy hook can still write to it; SetUp empties it for each test.
std::vector<std::string> g_calls;

struct Recorder : Behaviour {
    std::string tag;
    explicit Recorder(std::string t) : tag(std::move(t)) {}
    void Start() override { g_calls.push_back(tag + ":start"); }
    void Update() override { g_calls.push_back(tag + ":update"); }
    void FixedUpdate() override { g_calls.push_back(tag + ":fixed"); }
    void OnDestroy() override { g_calls.push_back(tag + ":destroy"); }
};

struct SelfDestroyer : Behaviour {
    int steps = 0;
    Routine Count() {
        for (;;) {
            ++steps;
            // Gives control back until the next frame; the loop has no end of its own, so the
            // routine stops only with its behaviour.
            co_await NextFrame{};
        }
    }
    void Start() override { routines.Start(Count()); }
    void Update() override {
        if (steps >= 3) element().Destroy();  // the routine's frame still exists this frame
    }
};

class BehaviourTest : public testing_support::StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        g_calls.clear();
    }
};

TEST_F(BehaviourTest, HooksRunInOrderOnlyWhileEnabledAndShown) {
    Element& e = stage->canvas().CreateChild("e");
    Recorder& r = e.Add<Recorder>("a");
    loop().Frame(0.02);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:start", "a:fixed", "a:update"}));
    g_calls.clear();
    // First disabled but shown, then enabled but hidden: either one alone must stop the hooks.
    r.enabled = false;
    loop().Frame(0.02);
    e.SetShown(false);
    r.enabled = true;
    loop().Frame(0.02);
    EXPECT_TRUE(g_calls.empty());
    e.SetShown(true);
    loop().Frame(0.01);  // no fixed step due yet
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:update"}));
    g_calls.clear();
    e.Destroy();
    loop().Frame(0.01);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:destroy"}));
}

TEST_F(BehaviourTest, OffStageElementsDoNotRun) {
    Element loose("loose");
    loose.Add<Recorder>("x");
    loop().Frame(0.02);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(BehaviourTest, DestroyFromInsideAFrameIsSafeAndStopsRoutines) {
    Element& e = stage->canvas().CreateChild("e");
    auto& d = e.Add<SelfDestroyer>();
    // The handle can be asked whether its object still exists, which the plain reference d cannot.
    Handle<SelfDestroyer> h = &d;
    for (int i = 0; i < 10; ++i) loop().Frame(0.01);
    EXPECT_FALSE(h.Alive());
    EXPECT_EQ(stage->canvas().childCount(), 0u);
}

}  // namespace
