#include "app/web_driver.hpp"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <memory>

#include "app/screen_host.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/render/front_end.hpp"
#include "platform/ui/dump.hpp"
#include "platform/ui/stage.hpp"

namespace morvane {
namespace {

// Lives as long as the page: the browser's frames call back after RunWeb has unwound.
struct WebRun {
    platform::FrontEnd front;
    std::unique_ptr<ScreenHost> host;
    std::string dump;
    std::array<double, 120> frameMs{};  // the work of the last frames, for measurements
    std::size_t frames = 0;
};
WebRun* gRun = nullptr;

void Frame() {
    const double start = emscripten_get_now();
    gRun->front.ProcessEvents();
    platform::Loop::Main().Frame(gRun->front.NewFrame());
    gRun->frameMs[gRun->frames++ % gRun->frameMs.size()] = emscripten_get_now() - start;
}

}  // namespace

int RunWeb(const HeadlessOptions& options) {
    double cssWidth = 0, cssHeight = 0;
    emscripten_get_element_css_size("#canvas", &cssWidth, &cssHeight);
    gRun = new WebRun;
    std::string error;
    if (!gRun->front.Init({static_cast<int>(cssWidth), static_cast<int>(cssHeight), "Morvane",
                           true},
                          &error)) {
        return 3;
    }
    gRun->host = std::make_unique<ScreenHost>(gRun->front.width(), gRun->front.height(), options);
    platform::Log::Info("Web reader: " + std::to_string(gRun->front.width()) + "x" +
                        std::to_string(gRun->front.height()) + " pixels");
    emscripten_set_main_loop(Frame, 0, 1);
    return 0;
}

}  // namespace morvane

// The page's view of the element tree, as the headless driver's dump step writes it, so that
// a test compares the two builds.
extern "C" EMSCRIPTEN_KEEPALIVE const char* morvane_dump() {
    platform::Stage* stage = platform::Stage::Current();
    morvane::gRun->dump = stage ? platform::JsonText(platform::DumpStage(*stage), 2) + "\n" : "{}";
    return morvane::gRun->dump.c_str();
}

// The median time of the last frames' work (input to drawing), in milliseconds.
extern "C" EMSCRIPTEN_KEEPALIVE double morvane_frame_ms() {
    const std::size_t n = std::min(morvane::gRun->frames, morvane::gRun->frameMs.size());
    if (n == 0) return 0;
    std::array<double, 120> last = morvane::gRun->frameMs;
    std::nth_element(last.begin(), last.begin() + n / 2, last.begin() + n);
    return last[n / 2];
}
