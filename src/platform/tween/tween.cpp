/*
 * Configures and controls a tween through a handle on a shared node. Setters write straight into
 * that node and return the handle for chaining, while playing, killing and completing go through
 * the engine so that its lists stay in step. An empty handle is checked for first, and loops and
 * delay are refused once the node has started or has a parent.
 */
#include "platform/tween/tween.hpp"

#include <cmath>

#include "platform/core/log.hpp"
#include "platform/tween/tweens.hpp"

namespace platform::tween {
namespace {
// Id() returns a reference, so an empty handle needs a string that outlives the call.
const std::string kNoId;
}

Tween& Tween::SetEase(Ease ease) {
    if (node_) node_->ease = ease;
    return *this;
}

Tween& Tween::SetLoops(int count, LoopType type) {
    if (!node_) return *this;
    if (node_->started || node_->parent != nullptr) {
        Log::Warning("Tween: loops are set before the tween starts or joins a sequence");
        return *this;
    }
    node_->loops = count < 0 ? -1 : (count == 0 ? 1 : count);
    node_->loopType = type;
    return *this;
}

Tween& Tween::SetId(std::string id) {
    if (!node_) return *this;
    // A node with a non-empty id is already in the engine's list. Kill compares the current id, so
    // renaming needs no second entry.
    const bool listed = !node_->id.empty();
    node_->id = std::move(id);
    if (!listed) Tweens::Main().Named(node_);
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    if (!node_) return *this;
    if (node_->started || node_->parent != nullptr) {
        Log::Warning("Tween: a delay is set before the tween starts or joins a sequence");
        return *this;
    }
    node_->delay = seconds > 0 ? seconds : 0;
    // The engine counts delayLeft down and leaves delay as it was set.
    node_->delayLeft = node_->delay;
    return *this;
}

Tween& Tween::SetLink(std::weak_ptr<void> target) {
    if (node_) {
        node_->link = std::move(target);
        node_->linked = true;
    }
    return *this;
}

Tween& Tween::SetIgnoreTimeScale(bool ignore) {
    if (node_) node_->ignoreTimeScale = ignore;
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> fn) {
    if (node_) node_->onComplete = std::move(fn);
    return *this;
}

Tween& Tween::OnUpdate(std::function<void()> fn) {
    if (node_) node_->onUpdate = std::move(fn);
    return *this;
}

void Tween::Play() {
    if (node_) Tweens::Main().Play(*node_);
}

void Tween::Pause() {
    if (node_) node_->playing = false;
}

void Tween::Kill(bool complete) {
    if (node_) KillNode(*node_, complete);
}

void Tween::Complete() {
    if (node_) CompleteNode(*node_);
}

bool Tween::IsActive() const {
    if (!node_ || node_->complete) return false;
    // A nested tween ends with its ancestors, so a killed or unlinked sequence further up makes it
    // inactive too.
    for (const detail::Node* n = node_.get(); n; n = n->parent) {
        if (n->Dead()) return false;
    }
    return true;
}

bool Tween::IsPlaying() const {
    if (!IsActive()) return false;
    // Playing is decided at the top level: a nested tween answers for its outermost sequence.
    const detail::Node* root = node_.get();
    while (root->parent) root = root->parent;
    return root->playing && !root->complete;
}

bool Tween::IsComplete() const {
    return node_ && node_->complete;
}

double Tween::Elapsed() const {
    return node_ ? node_->elapsed : 0;
}

double Tween::Duration(bool includeLoops) const {
    if (!node_) return 0;
    return includeLoops ? node_->FullDuration() : node_->PassDuration();
}

const std::string& Tween::Id() const {
    return node_ ? node_->id : kNoId;
}

}  // namespace platform::tween
