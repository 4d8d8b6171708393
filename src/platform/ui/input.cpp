/*
 * Turns touch, key and wheel events fed at any moment into the state behaviours read during a
 * frame. The feeding calls only append to one queue, or add to a pending wheel sum. BeginFrame
 * then moves them into the touch list, the pressed keys and the wheel value that the readers
 * return. All of it sits in a single State behind S() with no lock, so feeding, BeginFrame and
 * reading belong on one thread.
 */
#include "platform/ui/input.hpp"

#include <algorithm>
#include <deque>

namespace platform {

namespace {
enum class EventKind { Press, Move, Release, Key };
// The kind decides which fields count: key events carry finger 0 and an empty position, touch
// events carry Key::Back as filler.
struct Event {
    EventKind kind;
    int finger;
    Vec2 position;
    Key key;
};
struct State {
    std::vector<Touch> touches;
    std::deque<Event> queue;
    std::vector<Key> keysDown;
    float wheel = 0, wheelPending = 0;
};
State& S() {
    static State s;
    return s;
}
Touch* FindTouch(int finger) {
    for (auto& t : S().touches) {
        if (t.fingerId == finger) return &t;
    }
    return nullptr;
}
}  // namespace

int Input::touchCount() {
    return static_cast<int>(S().touches.size());
}

Touch Input::GetTouch(int index) {
    auto& t = S().touches;
    // An index out of range gives a default Touch whose phase reads Began, so callers must stay
    // below touchCount().
    return index >= 0 && index < static_cast<int>(t.size()) ? t[index] : Touch{};
}

bool Input::GetKeyDown(Key key) {
    auto& k = S().keysDown;
    return std::find(k.begin(), k.end(), key) != k.end();
}

float Input::wheelDelta() {
    return S().wheel;
}

void Input::TurnWheel(float notches) {
    S().wheelPending += notches;
}

void Input::PressTouch(int fingerId, Vec2 position) {
    S().queue.push_back({EventKind::Press, fingerId, position, Key::Back});
}
void Input::MoveTouch(int fingerId, Vec2 position) {
    S().queue.push_back({EventKind::Move, fingerId, position, Key::Back});
}
void Input::ReleaseTouch(int fingerId, Vec2 position) {
    S().queue.push_back({EventKind::Release, fingerId, position, Key::Back});
}
void Input::PressKey(Key key) {
    S().queue.push_back({EventKind::Key, 0, {}, key});
    if (key == Key::Escape) S().queue.push_back({EventKind::Key, 0, {}, Key::Back});
}

void Input::BeginFrame() {
    State& s = S();
    s.keysDown.clear();
    s.wheel = s.wheelPending;
    s.wheelPending = 0;
    std::erase_if(s.touches, [](const Touch& t) { return t.phase == TouchPhase::Ended; });
    for (auto& t : s.touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
    std::vector<int> changed;  // fingers that began or ended this frame
    auto wasChanged = [&](int f) {
        return std::find(changed.begin(), changed.end(), f) != changed.end();
    };
    while (!s.queue.empty()) {
        const Event e = s.queue.front();
        if (e.kind == EventKind::Key) {
            s.keysDown.push_back(e.key);
            s.queue.pop_front();
            continue;
        }
        // Tested before the pop, so the event and whatever is queued behind it, keys included,
        // keep their order. Press, Move and Release of one finger queued together give Began this
        // frame, then Ended in the next with both movements in its delta.
        if (wasChanged(e.finger)) break;  // the rest waits for the next frame
        s.queue.pop_front();
        Touch* t = FindTouch(e.finger);
        switch (e.kind) {
            case EventKind::Press:
                if (t) break;  // already down: a second press is ignored
                s.touches.push_back({e.finger, e.position, {}, TouchPhase::Began});
                changed.push_back(e.finger);
                break;
            case EventKind::Move:
                if (!t) break;
                // Summed because several moves can land in one frame: x going 10, 15, 22 gives a
                // delta of 12, not 7.
                t->deltaPosition = {t->deltaPosition.x + e.position.x - t->position.x,
                                    t->deltaPosition.y + e.position.y - t->position.y};
                t->position = e.position;
                if (t->phase == TouchPhase::Stationary) t->phase = TouchPhase::Moved;
                break;
            case EventKind::Release:
                if (!t) break;
                t->deltaPosition = {t->deltaPosition.x + e.position.x - t->position.x,
                                    t->deltaPosition.y + e.position.y - t->position.y};
                t->position = e.position;
                t->phase = TouchPhase::Ended;
                changed.push_back(e.finger);
                break;
            case EventKind::Key:
                break;
        }
    }
}

bool Input::Pending() {
    const State& s = S();
    if (!s.queue.empty() || !s.keysDown.empty() || s.wheel != 0 || s.wheelPending != 0) {
        return true;
    }
    // A finger held still needs no new frame, but a Moved one does: the next BeginFrame makes it
    // Stationary and clears its delta.
    return std::any_of(s.touches.begin(), s.touches.end(),
                       [](const Touch& t) { return t.phase != TouchPhase::Stationary; });
}

void Input::Reset() {
    S() = State();
}

}  // namespace platform
