#pragma once
#include <functional>
#include <optional>
#include <string>

#include "catalogue/manager_request.hpp"

namespace morvane {

// The switch `--open-episode SERIES/SEASON/EPISODE`: the episode screen opens that episode as
// if the lobby had opened it, the lobby's first-start work done first (services, localisation,
// profile, screen class; the catalogue merge when the profile does not know the episode yet).
struct OpenEpisodeRequest {
    std::string serie, season, episode;

    // "1/1/1" -> {"1", "1", "1"}; nullopt unless there are three non-empty ids.
    static std::optional<OpenEpisodeRequest> Parse(const std::string& text);
};

// Makes the profile know the episode (loading it, or creating it and merging the catalogue
// asked for through the screen's `receivers`), writes the reading position as the lobby does,
// then calls `then`. An episode the catalogue does not hold goes to `failed`; a catalogue that
// cannot be had opens the lobby, which tells it and offers to try again.
void OpenRequestedEpisode(const OpenEpisodeRequest& request, Manager_Request::Receivers& receivers,
                          std::function<void()> then,
                          std::function<void(const std::string&)> failed);

}  // namespace morvane
