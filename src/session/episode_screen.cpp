#include "session/episode_screen.hpp"

#include <memory>

#include "catalogue/serie_info.hpp"
#include "catalogue/user.hpp"
#include "services/manager_analytics.hpp"
#include "slots/slot_behaviours.hpp"
#include "story/manager_episode.hpp"
#include "story/variables.hpp"

namespace morvane {

void WireEpisodeScreen(Manager_Episode& manager) {
    manager.hooks.previousEpisodeId = []() -> std::optional<std::string> {
        SerieInfo* serie =
            Variables::user ? Variables::user->D_SerieInfo.get(Variables::serieSlug) : nullptr;
        const EpisodeInfo* info =
            serie ? serie->FindEpisode(Variables::idCurrentSeason, Variables::idCurrentEpisode)
                  : nullptr;
        return info ? info->idPrevious : std::nullopt;
    };
    // Whole seconds since the loading began, truncated toward zero.
    manager.hooks.loadingEnd = [](const std::string& tag, float seconds, const std::string& serieId,
                                  const std::string& seasonId, const std::string& episodeId) {
        Manager_Analytics::Log_Loading_End(tag, static_cast<int64_t>(seconds), serieId, seasonId,
                                           episodeId);
    };
}

void RegisterEpisodeScreen() {
    RegisterSlotBehaviours();
    platform::BehaviourRegistry::Register("Manager_Episode", [] {
        auto manager = std::make_unique<Manager_Episode>();
        WireEpisodeScreen(*manager);
        return manager;
    });
}

}  // namespace morvane
