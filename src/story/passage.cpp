/*
 * Builds a passage from parts already read out of the script, and rebuilds one in place when its
 * id turns up again. The constructor sets only type and id itself and leaves the rest to
 * UpdatePassage, so a new and an updated passage get their content from the same assignments.
 */
#include "story/passage.hpp"

namespace morvane {

Passage::Passage(Variables::PassageType type, std::string id, std::string idNext,
                 std::vector<Entity> entities, Background background,
                 std::vector<AnimPatches>&& animPatches, std::vector<Choice> choice,
                 std::vector<Condition> condition, std::vector<std::string> setVariable,
                 Vector3 position, Vector3 scale, int32_t slotHeight, Variables::Split split,
                 TextList textes)
    : type(type), id(std::move(id)) {
    // The initialiser has already moved the parameter id away, so the body must not read it. Each
    // argument is this call's own object and is moved on, not copied a second time.
    UpdatePassage(std::move(idNext), std::move(entities), std::move(background),
                  std::move(animPatches), std::move(choice), std::move(condition),
                  std::move(setVariable), position, scale, slotHeight, split, std::move(textes));
}

void Passage::UpdatePassage(std::string newIdNext, std::vector<Entity> entities,
                            Background newBackground, std::vector<AnimPatches>&& animPatches,
                            std::vector<Choice> choice, std::vector<Condition> condition,
                            std::vector<std::string> setVariable, Vector3 newPosition,
                            Vector3 newScale, int32_t newSlotHeight, Variables::Split newSplit,
                            TextList textes) {
    // Nothing is merged: an empty list or text passed in also empties the member, so a caller must
    // hand over the whole content and not just the changes.
    idNext = std::move(newIdNext);
    position = newPosition;
    scale = newScale;
    slotHeight = newSlotHeight;
    split = newSplit;
    background = std::move(newBackground);
    // Lists arrive by value: a caller's list is copied (a copied Choice owns new entities and
    // shares its background and margin), a list handed over is moved in.
    L_Entities = std::move(entities);
    L_Animations = std::move(animPatches);
    L_Choice = std::move(choice);
    L_Condition = std::move(condition);
    L_SetVariable = std::move(setVariable);
    L_Textes = std::move(textes);
}

}  // namespace morvane
