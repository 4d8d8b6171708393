/*
 * Plays tweens and callbacks along one timeline. The builder methods turn each tween or callback
 * into a step held in start order, and a tween taken in is removed from Tweens::Main so that the
 * sequence drives it instead. Render turns the time into a playhead position, compares it with the
 * last one and walks the steps forward or backward to match. Building calls on a sequence that is
 * finished, killed or nested leave it unchanged.
 */
#include "platform/tween/sequence.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/log.hpp"
#include "platform/tween/tweens.hpp"

namespace platform::tween {
namespace detail {
namespace {

struct Step {
    double start = 0;
    double length = 0;            // with the tween's loops; infinite for endless ones
    std::shared_ptr<Node> tween;  // or
    std::function<void()> callback;
    bool fired = false;  // the callback ran in the current direction
};

}  // namespace

class SequenceNode : public Node {
public:
    SequenceNode() { ease = Ease::Linear; }
    ~SequenceNode() override {
        // Handles on the steps may outlive the sequence: they must not reach back to it.
        for (Step& s : steps_) {
            if (!s.tween) continue;
            s.tween->parent = nullptr;
            // An unfinished step is marked killed because its driver is gone; a completed one
            // keeps that state.
            if (!s.tween->complete) s.tween->killed = true;
        }
    }

    double PassDuration() const override { return duration_; }
    bool IsSequence() const override { return true; }

    // A nested sequence is closed because its parent copied its full duration when adopting it,
    // and a later addition would not change that copy. A running one may still grow.
    bool CanAdd() const { return !killed && !complete && parent == nullptr; }

    void Add(double start, Step step) {
        step.start = std::max(0.0, start);
        lastStart = step.start;
        const double end = step.start + step.length;
        duration_ = std::max(duration_, end);
        // Sorted by start; equal starts keep the order they were added in.
        const auto at = std::upper_bound(steps_.begin(), steps_.end(), step.start,
                                         [](double s, const Step& x) { return s < x.start; });
        steps_.insert(at, std::move(step));
    }
    void Extend(double to) { duration_ = std::max(duration_, to); }
    double duration() const { return duration_; }
    double lastStart = 0;  // where the last step went in: a Join goes there too

protected:
    void Render(double local) override {
        double p = local;
        // This ease bends the timeline as a whole, on top of each step's own. An endless sequence
        // skips it, since dividing by an infinite duration gives no usable progress.
        if (ease != Ease::Linear && duration_ > 0 && std::isfinite(duration_)) {
            p = duration_ * Evaluate(ease, local / duration_);
        }
        // Equal counts as forward: position_ starts at 0, and a callback at 0 must still fire when
        // the first render is at 0.
        if (p >= position_) {
            Forward(p);
        } else {
            Backward(p);
        }
    }

    void Rewind() override {
        // Last to first, so where steps change the same property the earliest one writes last.
        // Callbacks are re-armed without being called.
        for (std::size_t i = steps_.size(); i-- > 0 && !Dead();) {
            Step& s = steps_[i];
            s.fired = false;
            if (s.tween && s.tween->started && !s.tween->Dead()) {
                std::shared_ptr<Node> t = s.tween;
                t->GotoTotal(0);
                t->complete = false;
            }
        }
        position_ = 0;
    }

private:
    void Forward(double p) {
        position_ = p;
        // Indexes, not iterators: a callback may add steps to this sequence.
        for (std::size_t i = 0; i < steps_.size() && !Dead(); ++i) {
            if (p < steps_[i].start - kTimeEpsilon) break;  // sorted: nothing later is reached
            if (!steps_[i].tween) {
                if (steps_[i].fired) continue;
                // Marked and copied before the call: the callback may add a step, and the vector
                // could then move its elements while the function is running.
                steps_[i].fired = true;
                const auto fn = steps_[i].callback;
                if (fn) fn();
                continue;
            }
            const std::shared_ptr<Node> t = steps_[i].tween;
            const double length = steps_[i].length;
            // Time within the step, held to its length: for a step at 2 lasting 1, p = 2.4 gives
            // 0.4 and p = 5 gives 1, so a long frame still finishes it.
            double local = std::min(p - steps_[i].start, length);
            if (local > length - kTimeEpsilon) local = length;
            if (local < 0) local = 0;
            // A step already at this time is left alone, except one that stands at its end without
            // being complete, such as a zero-length tween, which must go on to complete.
            if (t->Dead() || (t->started && t->elapsed == local && (local < length || t->complete)))
                continue;
            t->GotoTotal(local);
            if (local >= length && !t->complete && !t->Dead()) {
                t->complete = true;
                if (t->onComplete) t->onComplete();
            }
        }
    }

    void Backward(double p) {
        position_ = p;
        for (std::size_t i = steps_.size(); i-- > 0 && !Dead();) {
            if (i >= steps_.size()) continue;
            Step& s = steps_[i];
            if (!s.tween) {
                // Going from 1.2 back to 0.8 calls a callback placed at 1 and clears its flag, so
                // the next forward pass calls it again.
                if (s.fired && p < s.start - kTimeEpsilon) {
                    s.fired = false;
                    const auto fn = s.callback;
                    if (fn) fn();
                }
                continue;
            }
            const std::shared_ptr<Node> t = s.tween;
            if (!t->started || t->Dead()) continue;
            const double local = std::clamp(p - s.start, 0.0, s.length);
            // The playhead is before the step's end again, so Forward may complete it once more.
            if (local < s.length) t->complete = false;
            if (t->elapsed == local) continue;
            t->GotoTotal(local);
        }
    }

    std::vector<Step> steps_;
    double duration_ = 0;
    double position_ = 0;
};

}  // namespace detail

namespace {

detail::SequenceNode* AsSequence(const std::shared_ptr<detail::Node>& node) {
    return node && node->IsSequence() ? static_cast<detail::SequenceNode*>(node.get()) : nullptr;
}

// A tween can join a sequence once, before it has started.
bool Adoptable(detail::SequenceNode* seq, const Tween& tween) {
    if (!seq || !seq->CanAdd()) {
        Log::Warning("Tween: cannot add to a sequence that is finished or nested");
        return false;
    }
    const auto& n = tween.node();
    if (!n || n.get() == seq || n->killed || n->complete || n->started || n->parent != nullptr) {
        Log::Warning("Tween: only a tween that has not started can join a sequence");
        return false;
    }
    for (const detail::Node* p = seq; p; p = p->parent) {
        if (p == n.get()) return false;
    }
    return true;
}

void Adopt(detail::SequenceNode* seq, double position, const Tween& tween) {
    const auto& n = tween.node();
    Tweens::Main().Remove(*n);
    n->parent = seq;
    detail::Step step;
    step.tween = n;
    step.length = n->FullDuration();
    seq->Add(position + n->delay, std::move(step));
    // Must follow Add, which left lastStart at the delayed start. Appending at 2 with a delay of
    // 0.5 starts the step at 2.5, but a following Join is measured from 2.
    seq->lastStart = std::max(0.0, position);  // a joined tween keeps its own delay
}

}  // namespace

Sequence NewSequence() {
    Tween t = Tweens::Main().Start(std::make_shared<detail::SequenceNode>(), false);
    return Sequence(t.node());
}

Sequence& Sequence::Append(const Tween& tween) {
    auto* seq = AsSequence(node_);
    if (!Adoptable(seq, tween)) return *this;
    Adopt(seq, seq->duration(), tween);
    return *this;
}

Sequence& Sequence::Insert(float position, const Tween& tween) {
    auto* seq = AsSequence(node_);
    if (Adoptable(seq, tween)) Adopt(seq, position, tween);
    return *this;
}

Sequence& Sequence::Join(const Tween& tween) {
    auto* seq = AsSequence(node_);
    if (Adoptable(seq, tween)) Adopt(seq, seq->lastStart, tween);
    return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
    auto* seq = AsSequence(node_);
    // No step is stored: only the end moves, so the next Append starts later while Join still
    // refers to the last step. Zero and negative lengths are ignored.
    if (seq && seq->CanAdd() && seconds > 0) seq->Extend(seq->duration() + seconds);
    return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> fn) {
    auto* seq = AsSequence(node_);
    if (!seq || !seq->CanAdd()) return *this;
    detail::Step step;
    step.callback = std::move(fn);
    // A tween without delay appended next gets the same start but sits later in the list, so going
    // forward the callback runs before it.
    seq->Add(seq->duration(), std::move(step));
    return *this;
}

Sequence& Sequence::InsertCallback(float position, std::function<void()> fn) {
    auto* seq = AsSequence(node_);
    if (!seq || !seq->CanAdd()) return *this;
    detail::Step step;
    step.callback = std::move(fn);
    // A position past the end lengthens the sequence up to it; a negative one becomes 0.
    seq->Add(position, std::move(step));
    return *this;
}

}  // namespace platform::tween
