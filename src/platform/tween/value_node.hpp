/*
 * A tween that reads a value through a getter and writes it through a setter. Begin captures the
 * start when the tween first moves, after any delay, and Render mixes from there towards the end
 * with the chosen easing. Repeated passes reuse the captured start, and both ends are written
 * exactly instead of being computed.
 */
#pragma once
#include <cmath>
#include <functional>
#include <type_traits>

#include "platform/tween/tween_node.hpp"

namespace platform::tween {
namespace detail {

// Linear mix of numbers and of small vector-like structs (x/y/z or r/g/b/a members).
template <class T>
T Mix(const T& a, const T& b, double k) {
    // The result is cast back to the member's type, so integers lose their fraction: 0 to 10 at
    // 0.37 gives 3.
    const auto f = [k](auto x, auto y) { return static_cast<decltype(x)>(x + (y - x) * k); };
    if constexpr (std::is_arithmetic_v<T>) {
        return f(a, b);
    } else if constexpr (requires(T v) {
                             v.r;
                             v.g;
                             v.b;
                             v.a;
                         }) {
        // Starting from a copy of `a` keeps any members that are not mixed.
        T r = a;
        r.r = f(a.r, b.r), r.g = f(a.g, b.g), r.b = f(a.b, b.b), r.a = f(a.a, b.a);
        return r;
    } else if constexpr (requires(T v) {
                             v.x;
                             v.y;
                             v.z;
                         }) {
        T r = a;
        r.x = f(a.x, b.x), r.y = f(a.y, b.y), r.z = f(a.z, b.z);
        return r;
    } else {
        static_assert(
            requires(T v) {
                v.x;
                v.y;
            },
            "tweened values are numbers or vectors");
        T r = a;
        r.x = f(a.x, b.x), r.y = f(a.y, b.y);
        return r;
    }
}

// The angle equal to `to` modulo 360 that lies within 180 degrees of `from`.
inline float NearestAngle(float from, float to) {
    // From 350 to 10 the difference is -340, which becomes 20, so the result is 370 and the turn
    // goes 20 degrees forward.
    double d = std::fmod(static_cast<double>(to) - from, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return static_cast<float>(from + d);
}

template <class T>
class ValueNode : public Node {
public:
    ValueNode(std::function<T()> get, std::function<void(T)> set, T end, double duration,
              bool euler)
        : get_(std::move(get)),
          set_(std::move(set)),
          end_(end),
          duration_(duration),
          euler_(euler) {}

    double PassDuration() const override { return duration_; }

protected:
    void Begin() override {
        start_ = get_();
        // Only the path uses via_; for Euler angles it may lie outside the range of end_.
        via_ = end_;
        if constexpr (requires(T v) {
                          v.x;
                          v.y;
                          v.z;
                      }) {
            if (euler_) {
                via_.x = NearestAngle(start_.x, end_.x);
                via_.y = NearestAngle(start_.y, end_.y);
                via_.z = NearestAngle(start_.z, end_.z);
            }
        }
    }
    void Render(double local) override {
        // The setter must not run once the link target is gone, as it may refer to that target.
        if (Dead()) return;
        // Tested before the start case so that a zero duration writes the end value. It writes
        // end_, not via_: a turn that heads for 370 finishes on the requested 10.
        if (local >= duration_) {
            set_(end_);
        } else if (local <= 0) {
            set_(start_);
        } else {
            set_(Mix(start_, via_, Evaluate(ease, local / duration_)));
        }
    }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
    T start_{};
    T end_;
    T via_{};  // the end the path heads for (the nearest equivalent angles for rotations)
    double duration_;
    bool euler_;
};

}  // namespace detail

}  // namespace platform::tween
