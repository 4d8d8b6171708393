#pragma once
#include <cstdint>
#include <string>

namespace morvane {

struct Passage;

// What the passage walk asks of the column. The walk lives below the slot builders, so it
// declares what it needs here and the episode screen hands it the builders.
class SlotBuilders {
public:
    virtual ~SlotBuilders() = default;
    // The slot of a Narration, Dialog, Info or DeadEnd passage, after the start spacer when one
    // is still due; its animations go to the slot's behaviour. May rewrite automatic margins.
    virtual void BuildSlot(Passage& passage) = 0;
    virtual void BuildChoiceSlot(Passage& passage) = 0;
    virtual void BuildEndPanel(const Passage& passage) = 0;
    // The spacer after the end panel (every screen, the preview included).
    virtual void AddEndSpacer(const Passage& passage) = 0;
    // The spacer after a dead end's slot of that height.
    virtual void AddDeadEndSpacer(int32_t slotHeight) = 0;
    // A panel over the column that names what went wrong, with a way back to the lobby.
    virtual void ShowErrorPanel(const std::string& message) = 0;
};

}  // namespace morvane
