#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/ordered_map.hpp"
#include "story/passage.hpp"
#include "story/var.hpp"

namespace morvane {

// The reading state of one episode: where the reader stopped, the script's passages and the
// story variables.
struct Episode {
    std::string id;
    std::string idSeason;
    std::optional<std::string> idFirstPassage;
    std::optional<std::string> idCurrentPassage;
    bool isaReplay = false;
    int32_t currentChoiceIndex = 0;
    platform::OrderedMap<std::string, Passage> D_Passage;
    VarMap D_Global_Current;
    VarMap D_Local_Current;
    VarMap D_Global_Finish;
    VarMap D_Global_Init;  // not saved: rebuilt from the script
    VarMap D_Local_Init;   // not saved

    Episode() = default;
    Episode(std::string id, std::string idSeason)
        : id(std::move(id)), idSeason(std::move(idSeason)) {}
};

}  // namespace morvane
