// Focus movement along the built column and the per-frame tap, key and wheel input.
#include <cmath>
#include <cstdlib>

#include "platform/core/device.hpp"
#include "platform/core/loop.hpp"
#include "platform/tween/element_tweens.hpp"
#include "platform/ui/input.hpp"
#include "platform/ui/stage.hpp"
#include "story/centring.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/slot_names.hpp"
#include "story/variables.hpp"

namespace morvane {

namespace {
constexpr float kForwardGuard = 0.2f;  // seconds between two forward moves
constexpr float kTapSlop = 20;         // pixels a finger may move and still tap
constexpr int kTopBand = 128;          // pixels at the top that never take taps
constexpr float kFocusTime = 0.5f;
constexpr float kHintDelay = 4;

bool IsPassageSlot(const platform::Element& e) {
    return PassageIdOf(e).has_value();
}

// Whether a slot element's passage, found by its passage id, is of kind `type`.
bool IsSlotOf(const Episode* episode, const platform::Element& e, Variables::PassageType type) {
    const auto id = episode ? PassageIdOf(e) : std::nullopt;
    const Passage* p = id ? episode->D_Passage.get(*id) : nullptr;
    return p && p->type == type;
}

bool IsChoiceSlot(const Episode* episode, const platform::Element& e) {
    return IsSlotOf(episode, e, Variables::PassageType::Choice);
}

enum class Move { None, Forward, Back };

// Forward keys are tested first, so they win over back keys pressed in the same frame. The wheel
// counts only when no key went down.
Move KeyMove() {
    using platform::Input;
    using platform::Key;
    for (Key k : {Key::Space, Key::Down, Key::Right, Key::PageDown}) {
        if (Input::GetKeyDown(k)) return Move::Forward;
    }
    for (Key k : {Key::Up, Key::Left, Key::PageUp}) {
        if (Input::GetKeyDown(k)) return Move::Back;
    }
    const float wheel = Input::wheelDelta();
    return wheel < 0 ? Move::Forward : wheel > 0 ? Move::Back : Move::None;
}
}  // namespace

int Manager_Episode::FocusedIndex() {
    platform::Element* column = parent_MovingPanel.Get();
    if (!column) return 0;
    if (!currentCenteredSlot.empty()) {
        if (platform::Element* e = column->Find(currentCenteredSlot)) return e->siblingIndex();
    }
    platform::Stage* stage = platform::Stage::Current();
    if (!stage) return 0;
    const auto hits = stage->HitTest(
        {static_cast<float>(stage->width() / 2), static_cast<float>(stage->height() / 2)});
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        if (IsPassageSlot(**it)) return (*it)->siblingIndex();
    }
    return 0;
}

void Manager_Episode::MoveFocusTo(platform::Element& target, const platform::Element* above) {
    platform::Element* column = parent_MovingPanel.Get();
    if (!column) return;
    // Slots built this frame have their places once the layout has run.
    if (platform::Stage* stage = platform::Stage::Current()) stage->UpdateLayout();
    const int H = platform::Device::ScreenHeight();
    const float scale = Variables::canvasScale;
    platform::tween::TweenAnchoredPosition(
        *column,
        above ? EndPanelColumnPosition(*column, *above, target, H, scale)
              : CentredColumnPosition(*column, target, H, scale),
        kFocusTime)
        .SetId("Focus");
    currentCenteredSlot = target.name();
}

void Manager_Episode::OnClick_NextPassage() {
    const float now = platform::Time::time();
    if (previousNext >= 0 && now - previousNext < kForwardGuard) return;
    previousNext = now;
    platform::Element* column = parent_MovingPanel.Get();
    if (!column) return;
    const int i = FocusedIndex();
    const int count = static_cast<int>(column->childCount());
    const Episode* episode = CurrentEpisode();
    using PT = Variables::PassageType;
    // After an ending every story slot gets its own tap, then the end panel comes with the last
    // slot kept above it; past the panel there is only the closing spacer.
    platform::Element* focused = column->Child(i);
    if (thisIsAnEnd && focused && IsSlotOf(episode, *focused, PT::End)) return;
    if (thisIsAnEnd && i + 1 < count && IsSlotOf(episode, *column->Child(i + 1), PT::End)) {
        showTap = false;
        MoveFocusTo(*column->Child(i + 1), focused);
    } else if (i + 1 < count) {
        platform::Element& next = *column->Child(i + 1);
        MoveFocusTo(next);
        if (IsPassageSlot(next)) {
            const bool choice = IsChoiceSlot(episode, next);
            showTap = !choice;
            canBeNext = !choice;
        }
    }
}

void Manager_Episode::OnClick_PreviousPassage() {
    platform::Element* column = parent_MovingPanel.Get();
    const int i = FocusedIndex();
    // The focus never goes back to child 0: from index 2 it moves to 1, and from 1 it stays. The
    // hint is allowed again below even when nothing moved.
    if (column && i >= 2 && i - 1 < static_cast<int>(column->childCount())) {
        platform::Element& previous = *column->Child(i - 1);
        MoveFocusTo(previous);
        canBeNext = !IsChoiceSlot(CurrentEpisode(), previous);
    }
    showTap = true;
}

platform::Routine Manager_Episode::WaitForTap() {
    co_await platform::Seconds{kHintDelay};
    SetTapHint(true);
}

void Manager_Episode::SetTapHint(bool on) {
    if (auto* animator = anim_Tap.Get()) animator->SetBool("TapOn", on);
}

void Manager_Episode::Update() {
    using platform::Input;
    const Move keyMove = KeyMove();
    if (!showTap && tapHintRoutine.Running()) {
        tapHintRoutine.Stop();
        SetTapHint(false);
    }
    if ((Input::touchCount() > 0 || keyMove != Move::None) && showTap) {
        tapHintRoutine.Stop();
        SetTapHint(false);
        tapHintRoutine = routines.Start(WaitForTap());
    }
    // Escape closes the top-most prompt when one is open; otherwise it leaves as Back does.
    if (Input::GetKeyDown(platform::Key::Back)) {
        const bool closed = Input::GetKeyDown(platform::Key::Escape) && hooks.closeTopPrompt &&
                            hooks.closeTopPrompt();
        if (!closed && hooks.onClickHome) hooks.onClickHome();
    }
    if (!touchAvailable) return;

    // The desktop's keys and wheel move as a tap in the lower or the upper part would.
    if (keyMove == Move::Forward) OnClick_NextPassage();
    if (keyMove == Move::Back) OnClick_PreviousPassage();

    if (Input::touchCount() == 0) return;
    const platform::Touch touch = Input::GetTouch(0);
    if (touch.phase == platform::TouchPhase::Began) yStart = touch.position.y;
    if (touch.phase != platform::TouchPhase::Ended) return;
    yEnd = touch.position.y;
    const int height = platform::Device::ScreenHeight();
    platform::Stage* stage = platform::Stage::Current();
    if (stage && stage->buttonTookTouch()) return;  // an option or a button had it
    if (std::abs(yEnd - yStart) <= kTapSlop && yEnd < static_cast<float>(height - kTopBand)) {
        Tap(yEnd, touch.position);
    }
}

void Manager_Episode::Tap(float y, platform::Vec2 at) {
    if (canBeNext) {
        const int third = platform::Device::ScreenHeight() / 3;
        if (y > static_cast<float>(2 * third)) {
            OnClick_PreviousPassage();
        } else {
            OnClick_NextPassage();
        }
        return;
    }
    platform::Stage* stage = platform::Stage::Current();
    if (!stage) return;
    for (platform::Element* e : stage->HitTest(at)) {
        if (e->name().find(kChoiceTop) != std::string::npos) {
            OnClick_PreviousPassage();
            return;
        }
        if (e->name().find(kChoiceBottom) != std::string::npos) {
            OnClick_NextPassage();
            return;
        }
    }
}

}  // namespace morvane
