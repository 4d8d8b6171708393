#pragma once
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform {

// Logs the exception being handled as "<what> failed: <message>". Call it only inside a catch
// block (or an unhandled_exception hook).
void LogCurrentException(std::string_view what);

namespace detail {
// The failure path, kept out of line so that Guarded stays small enough to inline.
template <class What>
[[gnu::noinline, gnu::cold]] void LogFailedCall(const What& what) {
    if constexpr (std::is_invocable_v<const What&>) {
        LogCurrentException(what());
    } else {
        LogCurrentException(what);
    }
}
}  // namespace detail

// Calls user code (a loop hook, routine, behaviour, button handler, tween, network callback) so
// that nothing it throws crosses the main loop: an exception is logged with what was being
// called and swallowed. `what` is a text or a function giving one, asked only on failure.
// False when `fn` threw.
template <class What, class Fn>
bool Guarded(const What& what, Fn&& fn) {
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        detail::LogFailedCall(what);
        return false;
    }
}

}  // namespace platform
