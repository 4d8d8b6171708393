#include "platform/services/dependency_check.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/core/log.hpp"
#include "platform/services/analytics_service.hpp"
#include "platform/services/service_stand_ins.hpp"

namespace platform {
namespace {

struct Checker {
    std::mutex mutex;
    std::thread thread;
    std::atomic<bool> asked{false};
    std::atomic<bool> defaultApp{false};

    // Takes the thread out under the mutex but joins it after unlocking, so the mutex is not held
    // while a handler runs. With no thread stored it returns at once.
    void Join() {
        std::thread t;
        {
            std::lock_guard lock(mutex);
            t = std::move(thread);
        }
        if (t.joinable()) t.join();
    }
    // Destroying a joinable std::thread ends the process, so the last one is joined first.
    ~Checker() { Join(); }
};

Checker& State() {
    static Checker checker;
    return checker;
}

}  // namespace

std::string_view DependencyStatusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available:
            return "Available";
        case DependencyStatus::UnavailableDisabled:
            return "UnavailableDisabled";
        case DependencyStatus::UnavailableInvalid:
            return "UnavailableInvalid";
        case DependencyStatus::UnavailableMissing:
            return "UnavailableMissing";
        case DependencyStatus::UnavailablePermission:
            return "UnavailablePermission";
        case DependencyStatus::UnavailableUpdateRequired:
            return "UnavailableUpdateRequired";
        case DependencyStatus::UnavailableUpdating:
            return "UnavailableUpdating";
        case DependencyStatus::UnavailableOther:
            return "UnavailableOther";
    }
    // Reached only by a value outside the enumerators, such as 8 cast to the type.
    return "UnavailableOther";
}

void AnalyticsDependencies::CheckAndFix(std::function<void(DependencyStatus)> onAnswer) {
    Log::Info("Analytics service: checking dependencies");
    State().asked = true;
    // As on the phones, the answer comes from a thread of the service's own; what it answers
    // is whether the events file opens (the sink's own check), unless the stand-in must fail.
#ifdef __EMSCRIPTEN__
    // The web reader runs no thread: the answer comes at once, on the main thread.
    auto deliver = [onAnswer = std::move(onAnswer)](DependencyStatus answer) {
        if (onAnswer) onAnswer(answer);
    };
#else
    auto deliver = [onAnswer = std::move(onAnswer)](DependencyStatus answer) {
        auto& s = State();
        // Must come before the lock, as Join takes the same non-recursive mutex. Assigning over a
        // joinable thread would call std::terminate.
        s.Join();  // one check at a time
        std::lock_guard lock(s.mutex);
        s.thread = std::thread([answer, onAnswer] {
            if (onAnswer) onAnswer(answer);
        });
    };
#endif
    if (StandInFails("analytics")) {
        deliver(DependencyStatus::UnavailableOther);
        return;
    }
    // Every failure to open becomes UnavailableMissing; the reason itself goes only to the log.
    AnalyticsService::Main().CheckDependencies([deliver](bool ready, const std::string& status) {
        if (!ready) Log::Warning("Analytics service: " + status);
        deliver(ready ? DependencyStatus::Available : DependencyStatus::UnavailableMissing);
    });
}

void AnalyticsDependencies::InitDefaultApp() {
    State().defaultApp = true;
}

bool AnalyticsDependencies::Asked() {
    return State().asked;
}

bool AnalyticsDependencies::DefaultAppReady() {
    return State().defaultApp;
}

void AnalyticsDependencies::Wait() {
    State().Join();
}

void AnalyticsDependencies::Reset() {
    // Joining first lets a running handler finish, so an InitDefaultApp call inside it cannot set
    // the flag again after the clearing below.
    State().Join();
    State().asked = false;
    State().defaultApp = false;
}

}  // namespace platform
