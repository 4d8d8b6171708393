#pragma once
#include <functional>

namespace platform {

// The social-network service: initialisation, the application's activation report, and the
// notice that its own interface covers the application or has gone. On this desktop a stand-in
// that logs; the "failServices" setting holding "social" makes its initialisation fail.
class Social {
public:
    using InitHandler = std::function<void()>;
    using VisibilityHandler = std::function<void(bool isAppShown)>;

    static bool IsInitialized();
    // Completes on the main loop (the next network phase); the visibility handler is kept.
    static void Init(InitHandler onInitComplete, VisibilityHandler onHideApp);
    static void ActivateApp();
    static int activationCount();

    // The service's own interface comes over the application (false) or goes (true).
    static void SetAppShown(bool isAppShown);
    static void Reset();
};

}  // namespace platform
