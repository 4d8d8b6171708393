#pragma once
#include <vector>

#include "platform/ui/geometry.hpp"

namespace platform {

enum class TouchPhase : int { Began, Moved, Stationary, Ended };
// Back is the device's back key; the others are a desktop's keys. Escape closes the top-most
// panel or prompt, and is the back key too: pressing it presses Back as well.
enum class Key : int { Back, Space, Up, Down, Left, Right, PageUp, PageDown, Escape };

// One finger on the screen; positions in pixels from the bottom-left corner.
struct Touch {
    int fingerId = 0;
    Vec2 position;
    Vec2 deltaPosition;
    TouchPhase phase = TouchPhase::Began;
};

// Touches and keys as behaviours read them during a frame. Front ends (the window, the headless
// driver) feed events at any time; each frame's Input phase applies them, at most one begin or
// end per finger a frame, so a touch that begins and ends between two frames is still seen.
class Input {
public:
    static int touchCount();
    static Touch GetTouch(int index);
    static bool GetKeyDown(Key key);
    // Mouse-wheel notches turned since the last frame: positive away from the reader (up).
    static float wheelDelta();

    static void PressTouch(int fingerId, Vec2 position);
    static void MoveTouch(int fingerId, Vec2 position);
    static void ReleaseTouch(int fingerId, Vec2 position);
    static void PressKey(Key key);
    static void TurnWheel(float notches);

    // Applies the events fed since the last frame (the stage calls it in the Input phase).
    static void BeginFrame();
    // Whether input is waiting for the next frame, or this frame's began, moved, ended or
    // pressed something: either way the next frame must not wait.
    static bool Pending();
    static void Reset();
};

}  // namespace platform
