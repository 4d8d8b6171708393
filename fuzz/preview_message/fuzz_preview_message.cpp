// Feeds arbitrary text messages to the preview screen's message handler, on the real preview
// layout, and runs the frames that read a pushed script and focus its slot.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/web_socket.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "session/episode_screen.hpp"
#include "session/manager_socket.hpp"
#include "session/preview_screen.hpp"
#include "story/screen_ids.hpp"

namespace {

struct Screen {
    std::unique_ptr<platform::Stage> stage;
    std::unique_ptr<platform::Screens> screens;
    platform::WebSocket socket{"ws://127.0.0.1:9/"};
};

Screen& PreviewScreen() {
    static Screen& screen = *[] {
        platform::Log::SetConsole(false);
        auto& settings = platform::Settings::Get();
        settings.resDir = MORVANE_SOURCE_DIR "/res";
        settings.previewSocketPort = 9;  // nothing listens there: the line stays down
        morvane::RegisterEpisodeScreen();  // the layout's Manager_Episode
        morvane::RegisterPreview();
        auto* s = new Screen;  // lives as long as the process
        s->stage = std::make_unique<platform::Stage>(1080, 1920);
        s->screens = std::make_unique<platform::Screens>(*s->stage);
        s->screens->Register(morvane::ScreenIds::kPreview,
                             settings.ResDir() / "layouts" / "wip_socket.json");
        auto load = s->screens->Load(morvane::ScreenIds::kPreview);
        for (int i = 0; i < 600 && !load->done; ++i) platform::Loop::Main().Frame(1.0 / 60);
        platform::Loop::Main().Frame(1.0 / 60);  // the screen's behaviours start
        if (load->failed) std::fprintf(stderr, "preview layout: %s\n", load->error.c_str());
        return s;
    }();
    return screen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Screen& screen = PreviewScreen();
    auto* socket = morvane::Manager_Socket::instance();
    if (!socket) __builtin_trap();  // the layout did not come up
    socket->OnMessageReceived(screen.socket,
                              std::string(reinterpret_cast<const char*>(data), size));
    for (int i = 0; i < 3; ++i) platform::Loop::Main().Frame(1.0 / 60);
    return 0;
}
