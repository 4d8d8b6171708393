#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/behaviour.hpp"
#include "slots/slot_builder.hpp"
#include "story/manager_episode.hpp"

namespace morvane {

// The episode screen (screen 2): wires the walk, the slot builders, the saves and the column's
// elements of res/layouts/episode.json together, and runs the tap input every frame.
class EpisodeScreen : public platform::Behaviour {
public:
    static constexpr int kEpisodeScreen = 2;
    static constexpr int kLobbyScreen = 1;

    // The development switch: open this script with these packages as the loading would, in
    // the series "local" (episode id: the script's file name without its extension).
    struct DevScript {
        std::filesystem::path script;
        std::vector<std::filesystem::path> packages;
        std::filesystem::path resDir;  // where localisation.json is read from
    };
    static inline std::optional<DevScript> devScript;
    static constexpr const char* kDevSerie = "local";

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    Manager_Episode* manager() const { return manager_.get(); }

    // The end of an episode outside the preview: reported, marked finished with the next one
    // opened, the final globals kept for the next episode, then the profile and series saved.
    static void RecordCompletion(Manager_Episode& manager);
    // Fills the asset index from packages in the given order (the first holder of a name wins).
    static void LoadPackages(Manager_Episode& manager,
                             const std::vector<std::filesystem::path>& packages);

private:
    void Wire();
    void OpenDevScript();

    std::unique_ptr<Manager_Episode> manager_;
    std::unique_ptr<SlotBuilder> builder_;
};

// Makes the episode screen's behaviours (EpisodeScreen, Manager_Slot, Manager_Choice) known to
// layouts.
void RegisterEpisodeScreen();

}  // namespace morvane
