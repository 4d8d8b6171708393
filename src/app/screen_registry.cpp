/*
 * Registers the behaviours, the picture folder and the layout file of each screen, so that a later
 * load can find them by index or name.
 */
#include "app/screen_registry.hpp"

#include "platform/render/resource_pictures.hpp"
#include "services/manager_analytics.hpp"
#include "session/app_start.hpp"
#include "session/episode_screen.hpp"
#include "session/manager_lobby.hpp"
#include "session/preview_screen.hpp"
#include "story/screen_ids.hpp"

namespace morvane {

void RegisterScreens(platform::Screens& screens, const std::filesystem::path& resDir) {
    RegisterAppStart();
    RegisterEpisodeScreen();
    Manager_Lobby::Register();
    Manager_Analytics::Register();
    RegisterPreview();
    platform::UseResourcePictures(resDir / "pictures");
    const auto dir = resDir / "layouts";
    screens.Register(ScreenIds::kSplashscreen, "Splashscreen", dir / "splashscreen.json");
    screens.Register(ScreenIds::kLobby, "Lobby", dir / "lobby.json");
    screens.Register(ScreenIds::kEpisode, "Episode", dir / "episode.json");
    // Registered without an index, unlike the three above, so this screen is opened by its name.
    screens.Register(ScreenIds::kPreview, dir / "wip_socket.json");
}

}  // namespace morvane
