#include "app/window_driver.hpp"

#include <charconv>
#include <string>

#include "app/demo_behaviours.hpp"
#include "app/screen_registry.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/render/front_end.hpp"
#include "platform/ui/input.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"

namespace morvane {

int RunWindow(const HeadlessOptions& options, int frames, const std::string& shot) {
    platform::FrontEnd front;
    std::string error;
    // The front end has logged why (no display, no renderer).
    if (!front.Init({options.width, options.height, "Morvane", true}, &error)) return 3;
    if (!shot.empty()) front.KeepFrames();
    RegisterDemoBehaviours();
    int code = 0;
    {
        platform::Stage stage(front.width(), front.height());
        platform::Screens screens(stage);
        RegisterScreens(screens, options.resDir);
        int index = 0;
        const auto& s = options.screen;
        if (!options.layout.empty()) {
            screens.LoadFile(options.layout, options.layout.stem().string());
        } else if (!s.empty() && std::from_chars(s.data(), s.data() + s.size(), index).ptr !=
                                     s.data() + s.size()) {
            screens.Load(s);
        } else {
            screens.Load(index);
        }
        for (int n = 0; front.ProcessEvents() && (frames <= 0 || n < frames); ++n) {
            platform::Loop::Main().Frame(front.NewFrame());
        }
        if (!shot.empty() && !front.SaveLastFrame(shot, &error)) {
            platform::Log::Error("Window shot: " + error);
            code = 1;
        }
    }
    front.Shutdown();
    platform::Loop::Main().Reset();
    platform::Input::Reset();
    return code;
}

}  // namespace morvane
