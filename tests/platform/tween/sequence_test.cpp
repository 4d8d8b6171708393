/*
 * Plays tween sequences through simulated frames and checks where the moved floats stand and which
 * callbacks have run, in what order. A test builds a timeline from linear moves and callbacks that
 * record a string, starts it with Play, then steps the loop with Frame (one delta) or Advance (a
 * span cut into steps). The floats and the event list are shared state, written through captured
 * references while the loop runs. Expected values are therefore plain fractions of a move at a
 * known time.
 */
#include "platform/tween/sequence.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/loop_fixture.hpp"
#include "platform/tween/tweens.hpp"
#include "platform/tween/value_tween.hpp"

namespace platform::tween {
namespace {

class SequenceTest : public testing_support::LoopTest {
protected:
    // The lambdas refer to the caller's float, not to the parameter, so they stay valid after the
    // return, but the float must outlive the tween. Linear easing keeps the sums simple: 0 to 10
    // over 0.5 s stands at 5 after 0.25 s.
    Tween Move(float& v, float to, float duration) {
        return To<float>([&v] { return v; }, [&v](float x) { v = x; }, to, duration)
            .SetEase(Ease::Linear);
    }
    // The text is copied into the callback, so a temporary string may be passed.
    std::function<void()> Mark(const std::string& what) {
        return [this, what] { events.push_back(what); };
    }
    float a = 0, b = 0;
    std::vector<std::string> events;
};

TEST_F(SequenceTest, TheFinalCallbackFiresOnTheFrameThatReachesTheEnd) {
    constexpr double kEps = 1e-4;
    Sequence s = NewSequence();
    s.Append(Move(a, 10, 0.05f));
    s.AppendCallback(Mark("end"));
    s.OnComplete(Mark("complete"));
    s.Play();
    // Stops 0.0001 s short of the end, where neither callback may have run.
    loop().Frame(0.05 - kEps);
    EXPECT_TRUE(events.empty());
    EXPECT_LT(a, 10);
    // The two frames add up to 0.05, while the float 0.05f is slightly larger than that. The end
    // has to count as reached despite the rounding, or the callbacks would come a frame late.
    loop().Frame(kEps);
    EXPECT_EQ(events, (std::vector<std::string>{"end", "complete"}));
    EXPECT_FLOAT_EQ(a, 10);
}

TEST_F(SequenceTest, CreatedPausedUntilPlayed) {
    Sequence s = NewSequence();
    s.Append(Move(a, 10, 0.5f));
    // A full second passes, twice the length of the move, so a sequence that started on its own
    // would show here. Steps of 0.125 s are exact in binary and add no rounding error.
    loop().Advance(1, 0.125);
    EXPECT_FLOAT_EQ(a, 0);
    EXPECT_FALSE(s.IsPlaying());
    s.Play();
    loop().Advance(0.25, 0.125);
    EXPECT_FLOAT_EQ(a, 5);
    // The pause keeps the position: 0.25 s played before it and 0.25 s after it make up the 0.5 s,
    // and the second in between does not count.
    s.Pause();
    loop().Advance(1, 0.125);
    EXPECT_FLOAT_EQ(a, 5);
    s.Play();
    loop().Advance(0.25, 0.125);
    EXPECT_FLOAT_EQ(a, 10);
}

TEST_F(SequenceTest, AppendedStepsFollowEachOtherWithoutDrift) {
    // The second step starts from where the first ended, and the time left over in the frame
    // that ends the first carries into the second.
    Sequence s = NewSequence();
    s.Append(Move(a, 100, 0.25f));
    s.Append(Move(a, 200, 0.25f));
    s.Play();
    // The first step takes 0.25 s of this frame and the second gets 0.05 s: 100 + 100 * 0.05 /
    // 0.25 = 120.
    loop().Frame(0.3);
    EXPECT_FLOAT_EQ(a, 120);

    // Ten steps of 0.1 s end on the 60th frame of 1/60 s, not a frame later per step.
    std::int64_t endFrame = -1;
    Sequence chain = NewSequence();
    // 0.1f is a little more than 0.1, so ten steps make about 1.000000015 s against the 1 s of 60
    // frames. That gap must not cost another frame.
    for (int i = 0; i < 10; ++i) chain.Append(Move(b, static_cast<float>(i + 1), 0.1f));
    chain.AppendCallback([&] { endFrame = loop().frameCount(); });
    const std::int64_t startFrame = loop().frameCount();
    chain.Play();
    // Runs 90 frames, so an end that comes late gives a count above 60 instead of leaving endFrame
    // at -1.
    loop().Advance(1.5, 1.0 / 60);
    EXPECT_EQ(endFrame - startFrame, 60);
    EXPECT_FLOAT_EQ(b, 10);
}

TEST_F(SequenceTest, InsertAtZeroRunsTogetherWithTheFirstStep) {
    Sequence s = NewSequence();
    s.Append(Move(a, 100, 1));
    // An insert at 0 does not move the append position: the next step still begins at 1 s, and the
    // whole lasts 2 s, not 3.
    s.Insert(0, Move(b, 50, 1));
    s.Append(Move(a, 0, 1));
    s.Play();
    loop().Advance(0.5, 0.125);
    EXPECT_FLOAT_EQ(a, 50);
    EXPECT_FLOAT_EQ(b, 25);
    // At 1.5 s the third move is halfway from 100 back to 0, while b ended at 1 s and keeps its
    // 50.
    loop().Advance(1, 0.125);
    EXPECT_FLOAT_EQ(a, 50);
    EXPECT_FLOAT_EQ(b, 50);
    EXPECT_DOUBLE_EQ(s.Duration(), 2);
}

TEST_F(SequenceTest, InsertJoinAndCallbacksRunAtTheirPositions) {
    float c = 0;
    Sequence s = NewSequence();
    // The finished timeline: "start" at 0, a from 0 to 1, "after a" at 1, a gap until 1.5, b from
    // 1.5 to 2.5 with c beside it until 2, a again from 3 to 4, and "end" at 4.
    s.InsertCallback(0, Mark("start"));
    s.Append(Move(a, 10, 1));
    s.AppendCallback(Mark("after a"));
    s.AppendInterval(0.5f);
    s.Append(Move(b, 10, 1));
    s.Join(Move(c, 10, 0.5f));
    // Added after "after a" but placed before it in time; the position decides when it fires, not
    // the order of the calls.
    s.InsertCallback(0.75f, Mark("0.75"));
    s.Insert(3, Move(a, 0, 1));  // past the end: extends the sequence
    s.AppendCallback(Mark("end"));
    s.Play();
    EXPECT_DOUBLE_EQ(s.Duration(), 4);

    loop().Advance(0.5, 0.25);
    EXPECT_EQ(events, (std::vector<std::string>{"start"}));
    // The time goes to 0.8, past the callback at 0.75, and then to 1.0, which reaches "after a".
    loop().Frame(0.3);
    loop().Frame(0.2);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "0.75", "after a"}));
    loop().Advance(0.75, 0.25);  // 1.75: b and c began together at 1.5
    EXPECT_FLOAT_EQ(b, 2.5f);
    EXPECT_FLOAT_EQ(c, 5);
    loop().Advance(2.25, 0.25);
    EXPECT_EQ(events.back(), "end");
    EXPECT_FLOAT_EQ(a, 0);
    EXPECT_FLOAT_EQ(b, 10);
    EXPECT_FLOAT_EQ(c, 10);
}

TEST_F(SequenceTest, JoinGoesWhereTheLastStepWentIn) {
    Sequence s = NewSequence();
    s.Append(Move(a, 10, 1));
    // Runs from 0.5 to 1.5 and so sets the total length. Join takes the start of this step, not
    // the start of the appended one.
    s.Insert(0.5f, Move(b, 10, 1));
    s.Join(Move(a, 0, 0.5f));  // at 0.5, with the inserted step
    s.Play();
    // The first move alone would put a at 7.5 here. The joined one took its start value, 5, at 0.5
    // s and is halfway through its own 0.5 s.
    loop().Advance(0.75, 0.125);
    EXPECT_FLOAT_EQ(b, 2.5f);
    EXPECT_FLOAT_EQ(a, 2.5f);  // the joined step (added later) wins: from 5 halfway to 0
    EXPECT_DOUBLE_EQ(s.Duration(), 1.5);
}

TEST_F(SequenceTest, OneLongFrameRunsEveryStepItPassesInOrder) {
    Sequence s = NewSequence();
    s.Append(Move(a, 10, 0.1f));
    s.AppendCallback(Mark("1"));
    s.Append(Move(a, 20, 0.1f));
    s.AppendCallback(Mark("2"));
    s.Append(Move(a, 30, 0.1f));
    s.OnComplete(Mark("complete"));
    s.Play();
    // One frame of 0.333 s passes the ends at 0.1, 0.2 and 0.3 s. Each move has to finish before
    // the next reads its start value, and the completion comes last.
    loop().Frame(1.0 / 3.0);
    EXPECT_EQ(events, (std::vector<std::string>{"1", "2", "complete"}));
    EXPECT_FLOAT_EQ(a, 30);
}

TEST_F(SequenceTest, LoopsOfStepsAndOfTheSequence) {
    // A yoyo step of two loops takes both loops' time before the next step.
    Sequence s = NewSequence();
    s.Append(Move(a, 10, 0.5f).SetLoops(2, LoopType::Yoyo));
    s.AppendCallback(Mark("after yoyo"));
    s.Play();
    // The way out ends at 0.5 s, so 0.75 s is halfway back. The callback waits for the second loop
    // to end at 1 s.
    loop().Advance(0.75, 0.125);
    EXPECT_FLOAT_EQ(a, 5);
    EXPECT_TRUE(events.empty());
    loop().Advance(0.25, 0.125);
    EXPECT_FLOAT_EQ(a, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"after yoyo"}));

    // A restarting sequence starts its steps again from their first start values.
    events.clear();
    b = 0;
    Sequence r = NewSequence();
    r.Append(Move(b, 100, 1));
    r.AppendCallback(Mark("pass"));
    r.SetLoops(3, LoopType::Restart);
    r.Play();
    // Halfway through the second pass. Had the step read its start value again, it would go from
    // 100 to 100 and never show 50.
    loop().Advance(1.5, 0.125);
    EXPECT_FLOAT_EQ(b, 50);
    loop().Advance(1.5, 0.125);
    EXPECT_FLOAT_EQ(b, 100);
    // The callback at the end of the pass runs in all three passes, the last included.
    EXPECT_EQ(events, (std::vector<std::string>(3, "pass")));
    EXPECT_FALSE(r.IsActive());
}

TEST_F(SequenceTest, AYoyoSequencePlaysBackwardsCallbacksIncluded) {
    Sequence s = NewSequence();
    s.Append(Move(a, 100, 1));
    s.InsertCallback(0.5f, Mark("middle"));
    s.SetLoops(2, LoopType::Yoyo);
    s.Play();
    loop().Advance(0.75, 0.125);
    EXPECT_FLOAT_EQ(a, 75);
    EXPECT_EQ(events.size(), 1u);
    // The sequence is back at position 0.75 and has not yet crossed the callback at 0.5 again.
    loop().Advance(0.5, 0.125);  // 1.25: a quarter of the way back
    EXPECT_FLOAT_EQ(a, 75);
    EXPECT_EQ(events.size(), 1u);
    // At 1.75 s the position is 0.25. The callback fired a second time when the way back crossed
    // 0.5.
    loop().Advance(0.5, 0.125);
    EXPECT_FLOAT_EQ(a, 25);
    EXPECT_EQ(events.size(), 2u);
    // Goes 0.25 s beyond the 2 s of both passes; a must rest at its start value, not turn round
    // again.
    loop().Advance(0.5, 0.125);
    EXPECT_FLOAT_EQ(a, 0);
    EXPECT_TRUE(s.IsComplete());
}

TEST_F(SequenceTest, SequencesNestWithTheirLoops) {
    Sequence inner = NewSequence();
    inner.Append(Move(a, 10, 0.5f));
    inner.AppendCallback(Mark("inner"));
    inner.SetLoops(2, LoopType::Restart);
    Sequence outer = NewSequence();
    outer.AppendCallback(Mark("outer start"));
    // The inner sequence is never played itself; the outer one drives it. Its two loops of 0.5 s
    // fill 1 s, so b starts at 1 s and the outer sequence lasts 1.5 s.
    outer.Append(inner);
    outer.Append(Move(b, 10, 0.5f));
    outer.AppendCallback(Mark("outer end"));
    outer.Play();
    EXPECT_DOUBLE_EQ(outer.Duration(), 1.5);
    loop().Advance(0.75, 0.125);
    EXPECT_FLOAT_EQ(a, 5);  // second pass of the inner sequence, from its start value again
    EXPECT_EQ(events, (std::vector<std::string>{"outer start", "inner"}));
    loop().Advance(0.75, 0.125);
    EXPECT_FLOAT_EQ(a, 10);
    EXPECT_FLOAT_EQ(b, 10);
    EXPECT_EQ(events, (std::vector<std::string>{"outer start", "inner", "inner", "outer end"}));
}

TEST_F(SequenceTest, AnEndlessStepNeverLetsTheSequenceEnd) {
    Sequence s = NewSequence();
    s.Append(Move(a, 10, 0.5f).SetLoops(-1, LoopType::Yoyo));
    // A fixed position still works beside an endless step. The appended callback below would have
    // to wait for the end of that step, which does not come.
    s.Insert(1, Move(b, 10, 0.5f));
    s.AppendCallback(Mark("never"));
    s.Play();
    loop().Advance(30, 0.25);
    EXPECT_FLOAT_EQ(a, 0);  // 60 passes of 0.5 s: back at the start
    EXPECT_FLOAT_EQ(b, 10);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(s.IsActive());
}

TEST_F(SequenceTest, KilledSequencesRunNothingMore) {
    Sequence s = NewSequence();
    s.Append(Move(a, 10, 1));
    s.AppendCallback(Mark("end"));
    s.OnComplete(Mark("complete"));
    s.SetId("slot");
    s.Play();
    loop().Advance(0.5, 0.125);
    // The result is the number of tweens killed. A kill without completing leaves a at 5 and runs
    // neither the later callback nor OnComplete.
    EXPECT_EQ(Tweens::Main().Kill("slot"), 1);
    loop().Advance(1, 0.125);
    EXPECT_FLOAT_EQ(a, 5);
    EXPECT_TRUE(events.empty());

    // Killing everything from a callback of the sequence itself stops it there.
    Sequence t = NewSequence();
    // Both callbacks stand at time 0, so the sequence has to notice its own death between two
    // steps of the same frame.
    t.AppendCallback([] { Tweens::Main().KillAll(); });
    t.AppendCallback(Mark("after kill"));
    t.Append(Move(b, 10, 1));
    t.Play();
    loop().Advance(1.5, 0.125);
    EXPECT_TRUE(events.empty());
    EXPECT_FLOAT_EQ(b, 0);
    EXPECT_EQ(Tweens::Main().ActiveCount(), 0u);
}

TEST_F(SequenceTest, DestroyedTargetsStopWithoutAFault) {
    auto entity = std::make_shared<float>(0);
    // The lambdas hold a raw pointer on purpose: a captured shared_ptr would keep the target
    // alive, and the link would never see it go.
    float* raw = entity.get();
    auto slot = std::make_shared<int>(0);

    // A step whose target goes stops; the rest of the sequence goes on.
    Sequence s = NewSequence();
    s.Append(
        To<float>([raw] { return *raw; }, [raw](float v) { *raw = v; }, 10, 1).SetLink(entity));
    s.Append(Move(a, 10, 1));
    s.AppendCallback(Mark("end"));
    s.Play();
    loop().Advance(0.5, 0.125);
    entity.reset();
    // Play reaches 2.5 s, past the end of the second step at 2 s.
    loop().Advance(2, 0.125);
    EXPECT_FLOAT_EQ(a, 10);
    EXPECT_EQ(events, (std::vector<std::string>{"end"}));

    // A sequence linked to its slot stops with it, callbacks included, playing or paused.
    events.clear();
    Sequence linked = NewSequence();
    linked.Append(Move(b, 10, 1));
    linked.AppendCallback(Mark("slot end"));
    linked.SetLink(slot);
    linked.Play();
    // Never played, so its link has to be noticed without the sequence moving.
    Sequence paused = NewSequence();
    paused.AppendCallback(Mark("paused"));
    paused.SetLink(slot);
    loop().Advance(0.5, 0.125);
    slot.reset();
    loop().Advance(1, 0.125);
    EXPECT_FLOAT_EQ(b, 5);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(linked.IsActive());
    EXPECT_FALSE(paused.IsActive());
    EXPECT_EQ(Tweens::Main().ActiveCount(), 0u);
}

TEST_F(SequenceTest, HandlesOnStepsOutliveTheirSequence) {
    Tween step = Move(a, 10, 0.5f);
    {
        // The Sequence handle ends with this block, and the step handle outside remains in use.
        Sequence s = NewSequence();
        s.Append(step);
        s.Play();
        loop().Advance(0.25, 0.125);
        // A step inside a sequence reports the state of the sequence that drives it, so the kill
        // below ends both.
        EXPECT_TRUE(step.IsPlaying());
        s.Kill();
        EXPECT_FALSE(step.IsActive());
    }
    loop().Frame(0.1);  // the sequence is freed here
    EXPECT_FALSE(step.IsPlaying());
    EXPECT_FALSE(step.IsActive());
    // Calls on a handle whose tween is gone do nothing: a stays at 5.
    step.Play();
    step.SetLoops(2);
    loop().Advance(0.5, 0.125);
    EXPECT_FLOAT_EQ(a, 5);
}

TEST_F(SequenceTest, OnlyUnstartedTweensJoinASequence) {
    // A plain tween plays from its creation, without Play, unlike a sequence.
    Tween running = Move(a, 10, 1);
    loop().Advance(0.25, 0.125);
    Sequence s = NewSequence();
    s.Append(running);  // refused: it is already moving on its own
    s.Append(s);        // refused: a sequence cannot hold itself
    EXPECT_DOUBLE_EQ(s.Duration(), 0);
    // Completes the 1 s of the refused tween, which goes on by itself undisturbed.
    loop().Advance(0.75, 0.125);
    EXPECT_FLOAT_EQ(a, 10);

    // An empty sequence completes on its first frame.
    bool done = false;
    Sequence empty = NewSequence();
    empty.OnComplete([&] { done = true; });
    empty.Play();
    loop().Frame(0.01);
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace platform::tween
