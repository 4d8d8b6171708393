#pragma once
#include <optional>
#include <string>

#include "platform/core/ordered_map.hpp"
#include "story/episode.hpp"

namespace morvane {

// The reading state of one series: one Episode per episode the reader has opened.
class Serie {
public:
    std::string id;
    std::optional<std::string> idFirstEpisode;  // always null
    platform::OrderedMap<std::string, Episode> D_Episode;

    Serie() = default;
    explicit Serie(std::string id) : id(std::move(id)) {}
};

}  // namespace morvane
