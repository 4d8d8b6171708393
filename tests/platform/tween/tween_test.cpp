/*
 * Runs single value tweens through simulated frames and compares the results with values worked
 * out from duration, easing, delay and loops. A tween starts by itself once To or ToEuler has made
 * it, and the shared Tweens::Main set runs it, so a test may drop the handle. It reads its start
 * value through the getter when it begins to move and writes through the setter as frames pass.
 * Tests that reuse a variable kill the earlier tweens first, and ActiveCount shows whether one is
 * left over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "common/loop_fixture.hpp"
#include "platform/core/log.hpp"
#include "platform/tween/tweens.hpp"
#include "platform/tween/value_tween.hpp"

namespace platform::tween {
namespace {

// These types have no arithmetic operators: a vector tween must get by with their plain float
// members.
struct Vec2 {
    float x = 0, y = 0;
};
struct Vec3 {
    float x = 0, y = 0, z = 0;
};

class TweenTest : public testing_support::LoopTest {
protected:
    // Works on the fixture's value through this. Linear easing makes progress equal to elapsed
    // time over duration.
    Tween MoveValue(float to, float duration) {
        return To<float>([this] { return value; }, [this](float v) { value = v; }, to, duration)
            .SetEase(Ease::Linear);
    }
    void Frames(int n, double dt) {
        for (int i = 0; i < n; ++i) loop().Frame(dt);
    }
    float value = 0;
};

TEST_F(TweenTest, MovesFromWhereTheValueStandsWhenItStarts) {
    int completions = 0;
    Tween t = MoveValue(100, 1).OnComplete([&] { ++completions; });
    value = 20;  // changed after creation, before the first frame
    // The start value is 20, read on the first frame: 20 + 0.5 * 80 = 60. Reading it at creation
    // would give 50.
    Frames(5, 0.1);
    EXPECT_FLOAT_EQ(value, 60);
    // Ten additions of 0.1 in double come out just under 1, yet the tween has to finish on the
    // tenth frame.
    Frames(5, 0.1);
    EXPECT_FLOAT_EQ(value, 100);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(t.IsActive());
    EXPECT_TRUE(t.IsComplete());
    // Further frames must not report the completion again.
    Frames(3, 0.1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(Tweens::Main().ActiveCount(), 0u);
}

TEST_F(TweenTest, StartedDuringAFrameItFirstMovesInTheNextOne) {
    Tween t;
    auto sub = loop().On(Phase::Update, [&] {
        // The check makes the tween in the first frame and not again in the later ones.
        if (!t.Valid()) t = MoveValue(100, 0.5);
    });
    loop().Frame(0.1);  // created here: does not move yet
    EXPECT_FLOAT_EQ(value, 0);
    Frames(5, 0.1);  // 0.5 s of frame time after it was started
    EXPECT_FLOAT_EQ(value, 100);
    EXPECT_TRUE(t.IsComplete());
}

struct LoopCase {
    int loops;
    LoopType type;
    double at;  // seconds of a 1-second tween from 0 to 100
    float expected;
    bool active;
};

TEST_F(TweenTest, LoopsRestartOrYoyo) {
    // A count of 0 plays one pass like 1, and -1 has no end. Under Yoyo the odd passes, counted
    // from 0, run backwards: 11.25 s is a quarter into pass 11, which gives 75, and three loops
    // end at 100 while two end at 0.
    const LoopCase cases[] = {
        {2, LoopType::Restart, 1.5, 50, true},    {2, LoopType::Restart, 2.0, 100, false},
        {2, LoopType::Yoyo, 1.25, 75, true},      {2, LoopType::Yoyo, 2.0, 0, false},
        {3, LoopType::Yoyo, 2.5, 50, true},       {3, LoopType::Yoyo, 3.0, 100, false},
        {0, LoopType::Yoyo, 1.0, 100, false},     {1, LoopType::Restart, 1.0, 100, false},
        {-1, LoopType::Restart, 10.25, 25, true}, {-1, LoopType::Yoyo, 11.25, 75, true},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.loops << (c.type == LoopType::Yoyo ? " yoyo" : " restart") << " at "
                     << c.at);
        // The endless cases leave a tween running that would write to value beside the next one,
        // and its callback refers to a counter of the earlier iteration.
        Tweens::Main().KillAll();
        value = 0;
        int completions = 0;
        Tween t = MoveValue(100, 1).SetLoops(c.loops, c.type).OnComplete([&] { ++completions; });
        loop().Advance(c.at, 0.125);
        EXPECT_NEAR(value, c.expected, 1e-3);
        EXPECT_EQ(t.IsActive(), c.active);
        EXPECT_EQ(completions, c.active ? 0 : 1);
    }
}

TEST_F(TweenTest, LongFramesLandWhereShortOnesDo) {
    float coarse = 0, fine = 0;
    auto make = [](float& v) {
        return To<float>([&v] { return v; }, [&v](float x) { v = x; }, 100, 0.3f)
            .SetEase(Ease::OutBounce)
            .SetLoops(7, LoopType::Yoyo);
    };
    make(coarse);
    make(fine);
    // Each pass lasts 0.3 s, less than one frame here. After 1.9 s both runs should be in the
    // seventh pass, a third of the way in.
    loop().Advance(1.9, 1.0 / 3.0);  // the coarse steps cross several loops at once
    // Kept aside because the second run starts from a clean loop with the short steps alone.
    const float afterCoarse = coarse;
    Tweens::Main().KillAll();
    loop().Reset();
    fine = 0;
    make(fine);
    loop().Advance(1.9, 1.0 / 240.0);
    EXPECT_NEAR(afterCoarse, fine, 1e-3);
}

TEST_F(TweenTest, EulerRotationTakesTheShortestWayOnEachAxis) {
    Vec3 rot{30, 0, 350};
    To<Vec3>([&] { return rot; }, [&](Vec3 v) { rot = v; }, Vec3{30, 270, 10}, 1)
        .SetEase(Ease::Linear);
    // ToEuler, not To: the plain vector tween above goes the long way round.
    loop().Advance(0.5, 0.125);
    // Halfway from 350 down to 10.
    EXPECT_FLOAT_EQ(rot.z, 180);
    // Without this the first tween would go on writing rot against the second.
    Tweens::Main().KillAll();

    rot = Vec3{30, 0, 350};
    ToEuler<Vec3>([&] { return rot; }, [&](Vec3 v) { rot = v; }, Vec3{30, 270, 10}, 1)
        .SetEase(Ease::Linear);
    loop().Advance(0.5, 0.125);
    EXPECT_FLOAT_EQ(rot.x, 30);
    EXPECT_FLOAT_EQ(rot.y, -45);  // 0 to 270 is 90 degrees backwards
    EXPECT_FLOAT_EQ(rot.z, 360);  // 350 to 10 through 0, not back through 180
    // On the way z runs past 360 and y below 0, but the end has the values that were asked for:
    // 270, not -90, and 10, not 370.
    loop().Advance(0.5, 0.125);
    EXPECT_FLOAT_EQ(rot.x, 30);
    EXPECT_FLOAT_EQ(rot.y, 270);
    EXPECT_FLOAT_EQ(rot.z, 10);
}

TEST_F(TweenTest, VectorTweensMoveEveryComponent) {
    Vec2 pos{0, 10};
    To<Vec2>([&] { return pos; }, [&](Vec2 v) { pos = v; }, Vec2{100, -10}, 2)
        .SetEase(Ease::InQuad);
    // InQuad squares the progress: half the time gives 0.25 of the way, so x is 25 and y is 10 -
    // 0.25 * 20 = 5.
    loop().Advance(1, 0.25);
    EXPECT_FLOAT_EQ(pos.x, 25);
    EXPECT_FLOAT_EQ(pos.y, 5);
}

TEST_F(TweenTest, KillByIdAndKillAll) {
    float a = 0, b = 0, c = 0;
    int completions = 0;
    auto make = [&](float& v, const char* id) {
        return To<float>([&v] { return v; }, [&v](float x) { v = x; }, 100, 1)
            .SetEase(Ease::Linear)
            .SetId(id)
            .OnComplete([&] { ++completions; });
    };
    make(a, "Focus");
    make(b, "Focus");
    make(c, "locked");
    loop().Advance(0.5, 0.125);
    // Two tweens share the id and both stop at 50. The one with the other id runs on to 75.
    EXPECT_EQ(Tweens::Main().Kill("Focus"), 2);
    loop().Advance(0.25, 0.125);
    EXPECT_FLOAT_EQ(a, 50);
    EXPECT_FLOAT_EQ(b, 50);
    EXPECT_FLOAT_EQ(c, 75);
    EXPECT_EQ(completions, 0);

    // With complete set, the value jumps to its end and the completion callback runs before the
    // tween goes.
    EXPECT_EQ(Tweens::Main().Kill("locked", /*complete=*/true), 1);
    EXPECT_FLOAT_EQ(c, 100);
    EXPECT_EQ(completions, 1);

    make(a, "x");
    make(b, "y").Pause();
    // Paused tweens are counted and killed too. No frame has passed since they were made, so a
    // still holds 50, and no completion is reported.
    EXPECT_EQ(Tweens::Main().KillAll(), 2);
    loop().Advance(1, 0.125);
    EXPECT_FLOAT_EQ(a, 50);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(Tweens::Main().ActiveCount(), 0u);
}

TEST_F(TweenTest, StopsSilentlyWhenItsTargetIsGone) {
    struct Target {
        float x = 0;
    };
    auto target = std::make_shared<Target>();
    // The lambdas must not own the target, or resetting the shared_ptr below would not free it.
    Target* raw = target.get();
    int sets = 0, completions = 0;
    Tween t = To<float>([raw] { return raw->x; },
                        [raw, &sets](float v) {
                            raw->x = v;
                            ++sets;
                        },
                        100, 1)
                  .SetLink(target)
                  .OnComplete([&] { ++completions; });
    loop().Advance(0.5, 0.125);
    // Counts the setter calls, since x itself can no longer be read once the target is freed.
    const int setsBefore = sets;
    target.reset();  // the setter would now write into freed memory
    loop().Advance(1, 0.125);
    EXPECT_EQ(sets, setsBefore);
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(Tweens::Main().ActiveCount(), 0u);
}

TEST_F(TweenTest, FollowsTheTimeSpeedUnlessToldNotTo) {
    float scaled = 0, unscaled = 0;
    To<float>([&] { return scaled; }, [&](float v) { scaled = v; }, 100, 1).SetEase(Ease::Linear);
    To<float>([&] { return unscaled; }, [&](float v) { unscaled = v; }, 100, 1)
        .SetEase(Ease::Linear)
        .SetIgnoreTimeScale();
    Time::SetTimeScale(0);
    // With time stopped the scaled tween stays at 0, while the other covers half of its second.
    loop().Advance(0.5, 0.125);
    EXPECT_FLOAT_EQ(scaled, 0);
    EXPECT_FLOAT_EQ(unscaled, 50);
    Time::SetTimeScale(0.5f);
    // Half speed turns 0.5 s into 0.25 s of tween time, hence 25.
    loop().Advance(0.5, 0.125);
    EXPECT_FLOAT_EQ(scaled, 25);
}

TEST_F(TweenTest, DelayWaitsBeforeTheStartValueIsTaken) {
    MoveValue(100, 1).SetDelay(0.5f);
    loop().Advance(0.25, 0.125);
    value = 40;
    // The delay ends here with the value at 40, changed during the wait. The duration counts from
    // this point: half a second later it is 40 + 0.5 * 60 = 70.
    loop().Advance(0.25, 0.125);
    EXPECT_FLOAT_EQ(value, 40);
    loop().Advance(0.5, 0.125);
    EXPECT_FLOAT_EQ(value, 70);
}

TEST_F(TweenTest, AThrowingSetterStopsOnlyItsTween) {
    // Has to exist before the frames run in order to catch the message.
    LogCapture log;
    float other = 0;
    To<float>([] { return 0.f; }, [](float) { throw std::runtime_error("boom"); }, 1, 1);
    To<float>([&] { return other; }, [&](float v) { other = v; }, 1, 1);
    // The first tween throws from its setter, and the second still has to reach its end in the
    // same loop.
    loop().Advance(1.25, 0.125);
    EXPECT_TRUE(log.Contains("Tween failed: boom"));
    EXPECT_FLOAT_EQ(other, 1);
    EXPECT_EQ(Tweens::Main().ActiveCount(), 0u);
}

TEST_F(TweenTest, ALoopResetDropsTheTweensOfTheEarlierRun) {
    Tween old = MoveValue(100, 1);
    // Paused, so it is still unfinished when the loop is reset.
    old.Pause();
    loop().Reset();
    old.Play();  // a handle kept across the reset plays nothing
    EXPECT_FALSE(old.IsActive());
    float fresh = 0;
    To<float>([&] { return fresh; }, [&](float v) { fresh = v; }, 10, 0.5f);
    // Counts the new tween alone; the old one is gone although its handle was told to play.
    EXPECT_EQ(Tweens::Main().ActiveCount(), 1u);
    loop().Advance(1, 0.125);
    EXPECT_FLOAT_EQ(value, 0);
    EXPECT_FLOAT_EQ(fresh, 10);
}

TEST_F(TweenTest, HandlesOutliveTheirTween) {
    Tween empty;
    // A handle without a tween accepts the whole chain and does nothing.
    empty.SetEase(Ease::InBack).SetLoops(3).Play();
    empty.Kill();
    EXPECT_FALSE(empty.IsActive());
    Tween t = MoveValue(5, 0.25f);
    loop().Advance(0.5, 0.125);
    t.Play();
    // The tween has already ended, so neither completing call may change the value.
    t.Kill(true);
    t.Complete();
    EXPECT_FLOAT_EQ(value, 5);
    // The duration can still be read after the end. 0.25 is exact in float, so plain equality
    // holds.
    EXPECT_EQ(t.Duration(), 0.25f);
}

}  // namespace
}  // namespace platform::tween
