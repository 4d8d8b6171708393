#pragma once
#include <filesystem>
#include <optional>
#include <vector>

namespace morvane {

class Manager_Episode;

// The development switch `--episode-script FILE.xml --package FILE.pkg ...`: the episode
// screen opens this script with these packages as the loading would, in the series "local"
// (episode id: the script's file name without its extension).
struct EpisodeDevScript {
    std::filesystem::path script;
    std::vector<std::filesystem::path> packages;
    std::filesystem::path resDir;  // where localisation.json is read from

    static constexpr const char* kSerie = "local";
};
// Set by the command line; every episode screen opens it.
inline std::optional<EpisodeDevScript> episodeDevScript;

// The episode screen: connects its controller, which lives with the story, to what it may not
// see itself: the reader's profile, the saves, the slot builders and the screen's elements.
void WireEpisodeScreen(Manager_Episode& manager);

// Makes Manager_Episode (each one wired as above) and the column's behaviours known to layouts.
void RegisterEpisodeScreen();

// The end of an episode outside the preview: reported, marked finished with the next one
// opened, the final globals kept for the next episode, then the profile and series saved.
void RecordCompletion(Manager_Episode& manager);

// The localisation table from a file into the session state (null, with a warning, when the
// file does not read as JSON).
void ReadLocalisation(const std::filesystem::path& file);

// Fills the asset index from packages in the given order (the first holder of a name wins).
void LoadAssetPackages(Manager_Episode& manager,
                       const std::vector<std::filesystem::path>& packages);

}  // namespace morvane
