/*
 * Brings the episode screen up on a freshly reset main loop, driving frames by hand until the load
 * completes, then fills the manager with two asset packages. The screens are built over the stage
 * and are destroyed before it, while the manager is a borrowed pointer. Construction and
 * destruction both reset the process-wide loop, so two of these must not be alive at once.
 */
#pragma once
// The real episode screen (res/layouts/episode.json) with the demo's pictures loaded, for the
// benchmarks of the walk and of its frames. Needs MORVANE_SOURCE_DIR.
#include <filesystem>
#include <memory>

#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "session/episode_screen.hpp"
#include "story/manager_episode.hpp"
#include "story/screen_ids.hpp"

namespace bench_support {

struct EpisodeScreen {
    std::unique_ptr<platform::Stage> stage;
    std::unique_ptr<platform::Screens> screens;
    morvane::Manager_Episode* manager = nullptr;

    explicit EpisodeScreen(int width = 1080, int height = 1920) {
        const std::filesystem::path source = MORVANE_SOURCE_DIR;
        platform::Loop::Main().Reset();
        platform::Log::SetConsole(false);
        morvane::RegisterEpisodeScreen();
        stage = std::make_unique<platform::Stage>(width, height);
        screens = std::make_unique<platform::Screens>(*stage);
        screens->Register(morvane::ScreenIds::kEpisode, "Episode",
                          source / "res/layouts/episode.json");
        auto load = screens->Load(morvane::ScreenIds::kEpisode);
        // The cap of 200 frames, about 3.3 s of loop time, keeps a load that never completes from
        // hanging the program.
        for (int i = 0; i < 200 && !load->done; ++i) platform::Loop::Main().Frame(1.0 / 60);
        // Behaviours of a loaded screen start in the frame after the load, so this one runs before
        // instance() is read.
        platform::Loop::Main().Frame(1.0 / 60);
        manager = morvane::Manager_Episode::instance();
        const auto packages = source / "content/demo/series/1/packages";
        morvane::LoadAssetPackages(*manager, {packages / "common.pkg", packages / "season1.pkg"});
    }
    ~EpisodeScreen() {
        screens.reset();
        stage.reset();
        platform::Loop::Main().Reset();
    }
    EpisodeScreen(const EpisodeScreen&) = delete;
    EpisodeScreen& operator=(const EpisodeScreen&) = delete;
};

}  // namespace bench_support
