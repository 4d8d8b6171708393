#pragma once
#include <string>
#include <vector>

#include "platform/ui/behaviour.hpp"
#include "story/anim_patches.hpp"

namespace morvane {

// The behaviour of an ordinary slot: it knows its passage and receives the passage's animation
// entries while the slot is built. Playing them is added with the slot animation.
class Manager_Slot : public platform::Behaviour {
public:
    std::string id;  // the slot's passage id

    void SetSlotId(std::string slotId) { id = std::move(slotId); }
    void AddAnimation(const AnimPatches& animation);
    // The entries handed over so far, in order.
    const std::vector<AnimPatches>& animations() const { return animations_; }

    void Describe(nlohmann::ordered_json& entry) const override;

private:
    std::vector<AnimPatches> animations_;
};

}  // namespace morvane
