#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "story/anim_patches.hpp"
#include "story/background.hpp"
#include "story/choice.hpp"
#include "story/condition.hpp"
#include "story/entity.hpp"
#include "story/text.hpp"
#include "story/var.hpp"
#include "story/variables.hpp"
#include "story/vector3.hpp"

namespace morvane {

using TextList = std::vector<std::shared_ptr<Quorvel::Text>>;

// One passage of an episode script. Only type, id, idPrevious and the two snapshots belong to
// the saved progress; the rest is rebuilt from the script at every load.
struct Passage {
    Variables::PassageType type = Variables::PassageType::Narration;
    std::string id;
    std::optional<std::string> idPrevious;  // nothing sets it
    VarMap D_Global;                        // snapshots taken by the walk
    VarMap D_Local;
    std::string idNext;
    Vector3 position;
    Vector3 scale;
    int32_t slotHeight = 0;
    Variables::Split split = Variables::Split::None;
    std::vector<Entity> L_Entities;
    Background background;
    TextList L_Textes;
    std::vector<AnimPatches> L_Animations;
    std::vector<Choice> L_Choice;
    std::vector<Condition> L_Condition;
    std::vector<std::string> L_SetVariable;

    Passage() = default;
    // The animation list is handed over, not copied; the text blocks are shared with the
    // caller's list; entities, choices and conditions are copied into new objects unless the
    // caller hands its lists over.
    Passage(Variables::PassageType type, std::string id, std::string idNext,
            std::vector<Entity> entities, Background background,
            std::vector<AnimPatches>&& animPatches, std::vector<Choice> choice,
            std::vector<Condition> condition, std::vector<std::string> setVariable,
            Vector3 position, Vector3 scale, int32_t slotHeight, Variables::Split split,
            TextList textes);

    // Replaces the content as the constructor sets it; type, id, idPrevious and the snapshots stay.
    void UpdatePassage(std::string idNext, std::vector<Entity> entities, Background background,
                       std::vector<AnimPatches>&& animPatches, std::vector<Choice> choice,
                       std::vector<Condition> condition, std::vector<std::string> setVariable,
                       Vector3 position, Vector3 scale, int32_t slotHeight, Variables::Split split,
                       TextList textes);
};

}  // namespace morvane
