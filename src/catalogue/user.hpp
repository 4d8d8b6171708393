#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/serie_info.hpp"
#include "platform/core/ordered_map.hpp"

namespace morvane {

// The reader's profile: catalogue knowledge and progress per series.
class User {
public:
    std::optional<std::string> id;  // nothing assigns it
    std::string language;
    int32_t ticket = 1;
    bool RGPD = false;
    int32_t gameTime = 0;
    nlohmann::json json_Series;  // the last catalogue downloaded in this run; never saved
    platform::OrderedMap<std::string, SerieInfo> D_SerieInfo;
    std::optional<std::string> lastSerieId;

    User() = default;
    explicit User(std::string language) : language(std::move(language)) {}

    // The profile's entry of series `serieId`, and of an episode of it; null when it has none.
    SerieInfo* Serie(const std::string& serieId) { return D_SerieInfo.get(serieId); }
    EpisodeInfo* Episode(const std::string& serieId, const std::string& seasonId,
                         const std::string& episodeId) {
        SerieInfo* serie = Serie(serieId);
        return serie ? serie->FindEpisode(seasonId, episodeId) : nullptr;
    }

    // The session's profile (Variables::user) as the screens ask it: the series the session
    // reads (serieSlug) and its current episode (idCurrentSeason, idCurrentEpisode); null
    // without a profile or an entry. Its language, empty without a profile.
    static SerieInfo* CurrentSerie();
    static EpisodeInfo* CurrentEpisode();
    static std::string CurrentLanguage();
};

}  // namespace morvane
