#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/ui/handle.hpp"
#include "session/open_episode.hpp"
#include "slots/focus.hpp"

namespace platform {
class Screen;
}

namespace morvane {

class Manager_Episode;
class EpisodeLoading;
class EpisodeEnd;

// The development switch `--episode-script FILE.xml --package FILE.pkg ...`: the episode
// screen opens this script with these packages as the loading would, in the series "local"
// (episode id: the script's file name without its extension).
struct EpisodeDevScript {
    std::filesystem::path script;
    std::vector<std::filesystem::path> packages;
    std::filesystem::path resDir;  // where localisation.json is read from

    static constexpr const char* kSerie = "local";
};

// How the episode screens of a run open, from the command line: on the development script
// (every one of them), or the first one on a catalogue episode (--open-episode); else from the
// session's reading position, as the lobby leaves it.
struct EpisodeOpening {
    std::optional<EpisodeDevScript> devScript;
    std::optional<OpenEpisodeRequest> openEpisode;
};

// What the episode screen has built around its controller; any may be missing (the preview
// screen has no loading nor end side, a controller alone in a test has none of them).
struct EpisodeScreenParts {
    const platform::Screen* screen = nullptr;  // loaded again by a restart
    std::optional<FocusView> view;
    platform::Handle<EpisodeLoading> loading;
    platform::Handle<EpisodeEnd> end;
};

// The episode screen: connects its controller, which lives with the story, to what it may not
// see itself: the reader's profile, the saves, analytics and the screen's parts. Every one of
// the controller's hooks is set here, once, when the parts exist (`started` excepted, which
// the layout's factory sets to build them).
void WireEpisodeScreen(Manager_Episode& manager, const EpisodeScreenParts& parts = {});

// Makes Manager_Episode (each one wired as above, and opening as `opening` says) and the
// column's behaviours known to layouts.
void RegisterEpisodeScreen(EpisodeOpening opening = {});

// The end of an episode outside the preview: reported, marked finished with the next one
// opened, the final globals kept for the next episode, then the profile and series saved.
void RecordCompletion(Manager_Episode& manager);

// Fills the asset index from packages in the given order (the first holder of a name wins).
void LoadAssetPackages(Manager_Episode& manager,
                       const std::vector<std::filesystem::path>& packages);

}  // namespace morvane
