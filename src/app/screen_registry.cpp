#include "app/screen_registry.hpp"

#include "platform/render/resource_pictures.hpp"
#include "session/app_start.hpp"
#include "session/preview_screen.hpp"

namespace morvane {

void RegisterScreens(platform::Screens& screens, const std::filesystem::path& resDir) {
    RegisterAppStart();
    RegisterPreview();
    platform::UseResourcePictures(resDir / "pictures");
    const auto dir = resDir / "layouts";
    screens.Register(0, "Splashscreen", dir / "splashscreen.json");
    screens.Register(1, "Lobby", dir / "lobby.json");
    screens.Register(2, "Episode", dir / "episode.json");
    screens.Register("WIP_Socket", dir / "wip_socket.json");
}

}  // namespace morvane
