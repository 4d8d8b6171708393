/*
 * Advances tweens once per frame and keeps the lists they live in. Start puts a node in roots_,
 * which shares ownership of it, and Play adds it to running_, which Update walks, passing the
 * frame's time to Step. Completion and kill both take the node out of roots_ through Remove, while
 * Update drops it from running_ at the end of its pass. A node's rootIndex must match its place in
 * roots_; a negative one means it is not listed there.
 */
#include "platform/tween/tweens.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "platform/core/guard.hpp"
#include "platform/core/log.hpp"

namespace platform::tween {

Tweens& Tweens::Main() {
    static Tweens tweens;
    return tweens;
}

void Tweens::EnsureHooked() {
    if (!hookAlive_.expired()) return;
    // The loop was reset (tests) or never hooked: tweens of an earlier run are dropped with it.
    for (auto& node : roots_) {
        node->killed = true;
        node->rootIndex = -1;
    }
    roots_.clear();
    running_.clear();
    named_.clear();
    // Once this function returns, only the handler's capture keeps the token alive, so hookAlive_
    // expires when the handler is destroyed.
    auto alive = std::make_shared<int>(0);
    hookAlive_ = alive;
    hook_ = Loop::Main().On(Phase::Tweens, [this, alive] { Update(); });
}

Tween Tweens::Start(std::shared_ptr<detail::Node> node, bool play) {
    // Must come before the node is listed, or a loop reset would drop the new node along with the
    // old ones.
    EnsureHooked();
    node->rootIndex = static_cast<int>(roots_.size());
    roots_.push_back(node);
    if (play) Play(*node);
    return Tween(std::move(node));
}

void Tweens::Play(detail::Node& node) {
    EnsureHooked();  // first: after a loop reset it drops the tweens of the earlier run
    if (node.killed || node.complete || node.rootIndex < 0 || node.playing) return;
    node.playing = true;
    // Resuming also stamps the frame, so a resumed tween waits for the next one just like a new
    // one.
    node.startFrame = Loop::Main().frameCount();
    // A tween paused and resumed before Update cleans up is still listed; the flag stops it from
    // being listed, and stepped, twice.
    if (!node.inRunning) {
        node.inRunning = true;
        running_.push_back(roots_[static_cast<std::size_t>(node.rootIndex)]);
    }
}

void Tweens::Remove(detail::Node& node) {
    node.playing = false;
    const int i = node.rootIndex;
    if (i < 0 || i >= static_cast<int>(roots_.size())) return;
    node.rootIndex = -1;
    // The last entry fills the gap, so removal takes constant time but changes the order. With
    // four nodes, removing index 1 moves the node at 3 to 1 and updates its rootIndex.
    if (i != static_cast<int>(roots_.size()) - 1) {
        roots_[static_cast<std::size_t>(i)] = std::move(roots_.back());
        roots_[static_cast<std::size_t>(i)]->rootIndex = i;
    }
    roots_.pop_back();
}

std::size_t Tweens::PlayingCount() const {
    return static_cast<std::size_t>(std::count_if(
        roots_.begin(), roots_.end(), [](const auto& n) { return n->playing && !n->Dead(); }));
}

bool CompleteNode(detail::Node& node) {
    if (node.Dead() || node.complete || node.parent != nullptr) return false;
    if (!std::isfinite(node.FullDuration())) return false;
    node.GotoTotal(node.FullDuration());
    // Rendering runs outside code that may have killed the node or freed its target; then it must
    // not count as completed.
    if (node.Dead()) return false;
    // Set before the callback runs, so a Kill or Complete from inside it finds the tween already
    // finished.
    node.complete = true;
    Tweens::Main().Remove(node);
    if (node.onComplete) node.onComplete();
    return true;
}

void KillNode(detail::Node& node, bool complete) {
    if (node.killed || node.complete) return;
    // Endless and nested tweens cannot be completed, so they fall through to a plain kill.
    if (complete && CompleteNode(node)) return;
    node.killed = true;
    Tweens::Main().Remove(node);
}

void Tweens::Named(const std::shared_ptr<detail::Node>& node) {
    named_.push_back(node);
}

int Tweens::Kill(std::string_view id, bool complete) {
    // Matches are collected first and killed after the list is compacted, because completion
    // callbacks may name new tweens and so grow named_. The strong pointers also keep the nodes
    // alive until then.
    std::vector<std::shared_ptr<detail::Node>> hit;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < named_.size(); ++i) {
        const auto node = named_[i].lock();
        if (!node || node->killed || node->complete) continue;  // gone for good
        if (node->id == id && node->rootIndex >= 0) hit.push_back(node);
        if (kept != i) named_[kept] = std::move(named_[i]);  // a self-move would empty it
        ++kept;
    }
    named_.resize(kept);
    for (const auto& node : hit) KillNode(*node, complete);
    return static_cast<int>(hit.size());
}

int Tweens::KillAll(bool complete) {
    // Iterates over a copy, since each kill reorders and shrinks roots_.
    const auto all = roots_;
    for (const auto& node : all) KillNode(*node, complete);
    return static_cast<int>(all.size());
}

void Tweens::Step(const std::shared_ptr<detail::Node>& node, double dt) {
    if (node->delayLeft > 0) {
        node->delayLeft -= dt;
        if (node->delayLeft > 0) return;
        // Time beyond the delay goes into the tween: with 0.1 s left and a 0.25 s step, it starts
        // 0.15 s in.
        dt = -node->delayLeft;
        node->delayLeft = 0;
    }
    const double full = node->FullDuration();
    double target = (node->started ? node->elapsed : 0) + dt;
    // Snaps to the exact end, so a rounding error cannot cost an extra frame: with a full duration
    // of 1, a target of 0.9999995 becomes 1. For endless loops the end is infinite and is never
    // reached.
    if (target >= full - detail::kTimeEpsilon) target = full;
    node->GotoTotal(target);
    if (node->Dead()) return;
    if (node->onUpdate) node->onUpdate();
    if (node->Dead() || target < full) return;
    node->complete = true;
    Remove(*node);
    if (node->onComplete) node->onComplete();
}

void Tweens::Update() {
    const Loop& loop = Loop::Main();
    const double scaled = loop.deltaTime();
    // The cap keeps a long stall from throwing tweens that ignore the time scale far ahead.
    const double unscaled = std::min(loop.unscaledDeltaTime(), Loop::kMaxDelta);
    const std::int64_t frame = loop.frameCount();
    // Tweens started by callbacks of this pass wait for the next frame.
    const std::size_t count = running_.size();
    bool startedNow = false;
    for (std::size_t i = 0; i < count; ++i) {
        // Held by value because a callback may start a tween and reallocate running_, or remove
        // this node from roots_.
        const std::shared_ptr<detail::Node> node = running_[i];
        if (!node->playing || node->killed || node->complete || node->rootIndex < 0) continue;
        if (node->startFrame == frame) {
            startedNow = true;
            continue;
        }
        if (node->LinkGone()) {
            KillNode(*node, false);
            continue;
        }
        // A tween whose getter, setter or callback throws stops.
        if (!Guarded("Tween", [&] { Step(node, node->ignoreTimeScale ? unscaled : scaled); })) {
            KillNode(*node, false);
        }
    }
    const auto gone = [](const std::shared_ptr<detail::Node>& n) {
        const bool drop = !n->playing || n->killed || n->complete || n->rootIndex < 0;
        // Lets a later Play list the node again; paused tweens leave running_ here but stay in
        // roots_.
        if (drop) n->inRunning = false;
        return drop;
    };
    running_.erase(std::remove_if(running_.begin(), running_.end(), gone), running_.end());
    SweepLinks();
    // A tween started this frame moves from the next one on: that frame must come.
    if (startedNow) Loop::Main().StayAwake();
}

void Tweens::SweepLinks() {
    // Paused tweens never step, so a few are checked each frame for a vanished target.
    for (int n = 0; n < 8 && !roots_.empty(); ++n) {
        if (sweepCursor_ >= roots_.size()) sweepCursor_ = 0;
        const std::shared_ptr<detail::Node> node = roots_[sweepCursor_];
        // The cursor stays put after a kill, because Remove has moved the last node into this slot
        // and it is still unchecked.
        if (node->LinkGone()) {
            KillNode(*node, false);
        } else {
            ++sweepCursor_;
        }
    }
}

}  // namespace platform::tween
