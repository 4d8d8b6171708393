#pragma once
#include "platform/ui/component.hpp"

namespace platform {

// Fades a whole subtree; can also make it ignore taps.
class OpacityGroup : public Component {
public:
    float alpha = 1;
    bool interactable = true;  // buttons inside take clicks
    bool blocksHits = true;    // elements inside are found by hit tests

    // Product of the alphas of the groups on the element and above it.
    static float OpacityAt(const Element& e);
    static bool InteractableAt(const Element& e);
    static bool HitsAt(const Element& e);

    std::string TypeName() const override { return "OpacityGroup"; }
    std::unique_ptr<Component> Clone() const override {
        return std::make_unique<OpacityGroup>(*this);
    }
};

}  // namespace platform
