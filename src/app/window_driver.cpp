#include "app/window_driver.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "app/screen_host.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/render/front_end.hpp"

extern "C" char** environ;

namespace morvane {

namespace {
// Addresses open with the desktop's opener, as an argument (no shell), and only those of the
// web and of mail: a downloaded document names some of them.
void OpenWithDesktop(const std::string& url) {
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0 &&
        url.rfind("mailto:", 0) != 0) {
        platform::Log::Warning("Not opened (only web and mail addresses are): " + url);
        return;
    }
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
        platform::Log::Warning("xdg-open could not start for " + url);
        return;
    }
    // Reaped aside: with some desktops xdg-open waits for the browser it started.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
}
}  // namespace

int RunWindow(const HeadlessOptions& options, int frames, const std::string& shot) {
    platform::FrontEnd front;
    std::string error;
    // The front end has logged why (no display, no renderer).
    // Smaller than this, the canvas's text would be too small to read.
    if (!front.Init({options.width, options.height, "Morvane", true, 360, 640}, &error)) return 3;
    if (!shot.empty()) front.KeepFrames();
    platform::Device::SetUrlOpener(OpenWithDesktop);
    int code = 0;
    {
        ScreenHost host(front.width(), front.height(), options);
        platform::Loop& loop = platform::Loop::Main();
        for (int n = 0; front.ProcessEvents() && (frames <= 0 || n < frames); ++n) {
            loop.Frame(front.NewFrame());
            // Nothing to show: the failed load has been logged.
            if (host.firstLoad().failed) {
                code = 1;
                break;
            }
            front.Pace(loop);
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
