#pragma once
#include <functional>
#include <string_view>

namespace platform {

// What the analytics and messaging service reports after checking what it needs on the device.
enum class DependencyStatus : int {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdateRequired,
    UnavailableUpdating,
    UnavailableOther
};
std::string_view DependencyStatusName(DependencyStatus status);

// The analytics and messaging service's start-up. On this desktop it is a stand-in that logs
// what it does and asks the events sink; the "failServices" setting holding "analytics" makes
// the check fail.
class AnalyticsDependencies {
public:
    // Checks (and would repair) the service's dependencies: here, that the events file opens.
    // As on the phones, the answer arrives on another thread (after a frame of the main loop):
    // the handler may only touch thread-safe state.
    static void CheckAndFix(std::function<void(DependencyStatus)> onAnswer);
    // A check has been asked in this process (since the last Reset).
    static bool Asked();
    // The service's default application; safe from any thread.
    static void InitDefaultApp();
    static bool DefaultAppReady();
    // Blocks until a check in flight has answered (tests, shutdown).
    static void Wait();
    // Back to a fresh process (tests): waits for the check and forgets the default application.
    static void Reset();
};

}  // namespace platform
