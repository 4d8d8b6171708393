/*
 * Maps a position on the whole timeline, loops included, to a pass and a position within that
 * pass, then renders it. GotoTotal first finishes the pass it leaves, walks over the passes
 * between and renders the target last, so side effects at pass ends are not lost in a long step.
 * Rendering can run code that kills the tween, hence the repeated Dead() checks.
 */
#include "platform/tween/tween_node.hpp"

#include <cmath>
#include <limits>

namespace platform::tween::detail {

double Node::FullDuration() const {
    const double d = PassDuration();
    if (d <= 0) return 0;  // an instant tween completes at once, loops or not
    if (loops < 0) return std::numeric_limits<double>::infinity();
    return d * (loops == 0 ? 1 : loops);
}

std::int64_t Node::PassOf(double total) const {
    const double d = PassDuration();
    if (!(d > 0) || std::isinf(d)) return 0;
    const double full = FullDuration();
    // The very end belongs to the last pass, not to one after it: with 2-second passes and 3
    // loops, a total of 6 gives pass 2, where the division would give 3.
    if (total >= full) return (loops <= 1 ? 1 : loops) - 1;
    return static_cast<std::int64_t>(std::floor(total / d));
}

double Node::PassStart(std::int64_t pass) const {
    const bool reversed = loopType == LoopType::Yoyo && (pass % 2) == 1;
    return reversed ? PassDuration() : 0;
}

double Node::PassEnd(std::int64_t pass) const {
    const bool reversed = loopType == LoopType::Yoyo && (pass % 2) == 1;
    return reversed ? 0 : PassDuration();
}

double Node::LocalOf(double total, std::int64_t pass) const {
    const double d = PassDuration();
    if (std::isinf(d)) return total;
    double r = total - static_cast<double>(pass) * d;
    if (r < 0) r = 0;
    if (r > d - kTimeEpsilon) r = d;
    const bool reversed = loopType == LoopType::Yoyo && (pass % 2) == 1;
    // Odd yoyo passes run backwards: with 2-second passes, a total of 2.5 is 0.5 into pass 1 and
    // renders at 1.5.
    return reversed ? d - r : r;
}

void Node::EnterPass() {
    // A yoyo pass turns round where the last one ended; a restart jumps back to the start.
    if (loopType == LoopType::Restart) Rewind();
}

void Node::GotoTotal(double total) {
    if (Dead()) return;
    if (!started) {
        started = true;
        elapsed = 0;
        Begin();
        if (Dead()) return;
    }
    const double d = PassDuration();
    // An instant tween has no passes to divide by, so it renders once and stays at 0.
    if (!(d > 0)) {
        Render(0);
        elapsed = 0;
        return;
    }
    const double full = FullDuration();
    if (total < 0) total = 0;
    if (total > full) total = full;

    std::int64_t from = PassOf(elapsed);
    const std::int64_t to = PassOf(total);
    if (to > from) {
        Render(PassEnd(from));
        // Passes skipped by one long step only matter for their direction.
        if (to - from > 3) from += 2 * ((to - from - 2) / 2);
        for (std::int64_t k = from + 1; k <= to && !Dead(); ++k) {
            EnterPass();
            if (k < to && !Dead()) Render(PassEnd(k));
        }
    } else if (to < from) {
        Render(PassStart(from));
        if (from - to > 3) from -= 2 * ((from - to - 2) / 2);
        // Going back, each pass between is crossed from its end to its start; the target pass is
        // left to the final Render.
        for (std::int64_t k = from - 1; k >= to && !Dead(); --k) {
            if (k > to) {
                Render(PassEnd(k));
                if (!Dead()) Render(PassStart(k));
            }
        }
    }
    if (Dead()) return;
    elapsed = total;
    Render(LocalOf(total, to));
}

}  // namespace platform::tween::detail
