#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/episode_info.hpp"
#include "platform/core/ordered_map.hpp"

namespace morvane {

// One season of the catalogue; its episodes enumerate in catalogue order.
struct SeasonInfo {
    std::string id;
    std::optional<std::string> idPrevious;  // null for the first season
    std::optional<std::string> idNext;      // null until a later season links itself here
    std::string name;
    std::string description;
    int32_t position = 0;
    platform::OrderedMap<std::string, EpisodeInfo> D_EpisodeInfo;

    SeasonInfo() = default;
    SeasonInfo(std::string id, std::optional<std::string> idPrevious, int32_t position,
               std::string name, std::string description)
        : id(std::move(id)),
          idPrevious(std::move(idPrevious)),
          name(std::move(name)),
          description(std::move(description)),
          position(position) {}
};

}  // namespace morvane
