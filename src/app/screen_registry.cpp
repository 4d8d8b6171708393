/*
 * Ties the reader's screens to their layout files and behaviours in one table, then walks it once.
 * Layouts and pictures both come from options.resDir, so that has to be set beforehand.
 */
#include "app/screen_registry.hpp"

#include <functional>

#include "platform/render/resource_pictures.hpp"
#include "session/app_start.hpp"
#include "session/episode_screen.hpp"
#include "session/manager_lobby.hpp"
#include "session/preview_screen.hpp"
#include "story/screen_ids.hpp"

namespace morvane {

void RegisterScreens(platform::Screens& screens, const HeadlessOptions& options) {
    // Each screen, its layout and the registration of the behaviours its layout names.
    struct Entry {
        int index;  // -1: by name only
        const char* name;
        const char* layout;
        std::function<void()> behaviours;
    };
    // The episode entry captures options by reference, which holds because the loop below calls it
    // before this function returns.
    const Entry table[] = {
        {ScreenIds::kSplashscreen, "Splashscreen", "splashscreen.json", RegisterAppStart},
        {ScreenIds::kLobby, "Lobby", "lobby.json", Manager_Lobby::Register},
        {ScreenIds::kEpisode, "Episode", "episode.json",
         [&options] { RegisterEpisodeScreen(options.opening); }},
        {-1, ScreenIds::kPreview, "wip_socket.json", RegisterPreview},
    };
    platform::UseResourcePictures(options.resDir / "pictures");
    const auto dir = options.resDir / "layouts";
    for (const Entry& e : table) {
        // Behaviours go first, so the names a layout uses are known by the time its screen is
        // registered.
        e.behaviours();
        if (e.index >= 0) {
            screens.Register(e.index, e.name, dir / e.layout);
        } else {
            screens.Register(e.name, dir / e.layout);
        }
    }
}

}  // namespace morvane
