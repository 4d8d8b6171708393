#include "story/passage.hpp"

namespace morvane {

Passage::Passage(Variables::PassageType type, std::string id, std::string idNext,
                 const std::vector<Entity>& entities, Background background,
                 std::vector<AnimPatches>&& animPatches, const std::vector<Choice>& choice,
                 const std::vector<Condition>& condition,
                 const std::vector<std::string>& setVariable, Vector3 position, Vector3 scale,
                 int32_t slotHeight, Variables::Split split, const TextList& textes)
    : type(type), id(std::move(id)) {
    UpdatePassage(std::move(idNext), entities, std::move(background), std::move(animPatches),
                  choice, condition, setVariable, position, scale, slotHeight, split, textes);
}

void Passage::UpdatePassage(std::string newIdNext, const std::vector<Entity>& entities,
                            Background newBackground, std::vector<AnimPatches>&& animPatches,
                            const std::vector<Choice>& choice,
                            const std::vector<Condition>& condition,
                            const std::vector<std::string>& setVariable, Vector3 newPosition,
                            Vector3 newScale, int32_t newSlotHeight, Variables::Split newSplit,
                            const TextList& textes) {
    idNext = std::move(newIdNext);
    position = newPosition;
    scale = newScale;
    slotHeight = newSlotHeight;
    split = newSplit;
    background = std::move(newBackground);
    L_Entities.assign(entities.begin(), entities.end());
    L_Animations = std::move(animPatches);
    // A copied Choice owns new entities and shares its background and margin.
    L_Choice.assign(choice.begin(), choice.end());
    L_Condition.assign(condition.begin(), condition.end());
    L_SetVariable.assign(setVariable.begin(), setVariable.end());
    L_Textes.assign(textes.begin(), textes.end());
}

}  // namespace morvane
