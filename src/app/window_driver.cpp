#include "app/window_driver.hpp"

#include <string>

#include "app/screen_host.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/render/front_end.hpp"

namespace morvane {

int RunWindow(const HeadlessOptions& options, int frames, const std::string& shot) {
    platform::FrontEnd front;
    std::string error;
    // The front end has logged why (no display, no renderer).
    if (!front.Init({options.width, options.height, "Morvane", true}, &error)) return 3;
    if (!shot.empty()) front.KeepFrames();
    int code = 0;
    {
        ScreenHost host(front.width(), front.height(), options);
        for (int n = 0; front.ProcessEvents() && (frames <= 0 || n < frames); ++n) {
            platform::Loop::Main().Frame(front.NewFrame());
            // Nothing to show: the failed load has been logged.
            if (host.firstLoad().failed) {
                code = 1;
                break;
            }
        }
        if (!shot.empty() && !front.SaveLastFrame(shot, &error)) {
            platform::Log::Error("Window shot: " + error);
            code = 1;
        }
    }
    front.Shutdown();
    return code;
}

}  // namespace morvane
