#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/season_info.hpp"
#include "platform/core/ordered_map.hpp"

namespace morvane {

// One series in the reader's profile, with the rules that merge a downloaded catalogue into it
// without losing progress.
struct SerieInfo {
    std::string id;
    std::string name;
    std::string description;
    int32_t numberOfSeason = 0;
    std::string banner;
    std::string thumbnail;
    std::vector<std::string> L_Tags;
    platform::OrderedMap<std::string, SeasonInfo> D_SeasonInfo;
    std::optional<std::string> currentSeason;   // null until the first catalogue merge
    std::optional<std::string> currentEpisode;  // null until the first catalogue merge

    SerieInfo() = default;
    SerieInfo(std::string id, std::string name, std::string description, int32_t numberOfSeason,
              std::string banner, std::string thumbnail, const std::vector<std::string>& tags);

    void UpdateSerie(std::string name, std::string description, int32_t numberOfSeason,
                     std::string banner, std::string thumbnail,
                     const std::vector<std::string>& tags);
    void UpdateSeason(const std::string& id, const std::optional<std::string>& idPrevious,
                      int32_t position, std::string name, std::string description);
    // Merges one episode into season `idSeason`, which the caller merged first; a missing
    // season is logged as an error and nothing changes.
    void UpdateEpisode(const std::string& idSeason, const std::string& id,
                       std::optional<std::string> idPrevious, int32_t position, std::string name,
                       std::string description, std::string language, std::string xml,
                       const std::vector<std::string>& listAssetPackage, std::string sizeEpisode);

    // The reader reached an ending: the episode becomes Finish and the one its idNext names
    // (same season, else the next season) becomes Continu.
    void FinishEpisode(const std::string& idSeason, const std::string& idEpisode);
    // The lobby's restart action: the episode becomes Continu again.
    void ReadAgain(const std::string& idSeason, const std::string& idEpisode);

    EpisodeInfo* FindEpisode(const std::string& idSeason, const std::string& idEpisode);
};

}  // namespace morvane
