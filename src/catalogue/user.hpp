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
};

}  // namespace morvane
