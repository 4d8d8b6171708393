#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "story/variables.hpp"

namespace morvane {

// One episode of the catalogue as the profile knows it, with the reader's state in it.
struct EpisodeInfo {
    std::string id;
    std::optional<std::string> idPrevious;  // null for the first episode of the series
    std::optional<std::string> idNext;      // null until the next episode links itself here
    int32_t position = 0;
    std::string name;
    std::string description;
    std::optional<std::string> author;  // always null
    std::string language;
    std::vector<std::string> L_assetPackages;  // in catalogue order, no duplicates
    std::string xml;
    Variables::EpisodeState state = Variables::EpisodeState::Close;
    bool isFinished = false;  // always false
    std::string sizeEpisode;

    EpisodeInfo() = default;
    EpisodeInfo(std::string id, std::optional<std::string> idPrevious, int32_t position,
                std::string name, std::string description, std::string language, std::string xml,
                const std::vector<std::string>& listAssetPackage, Variables::EpisodeState state,
                std::string sizeEpisode);

    // Clears the package list and appends the addresses it does not hold yet, in order.
    void SetAssetPackages(const std::vector<std::string>& listAssetPackage);
};

}  // namespace morvane
