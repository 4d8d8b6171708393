/*
 * Combines the groups on an element and its ancestors by walking the parent links to the root:
 * alphas multiply, so 0.5 inside 0.5 gives 0.25, while a single group that refuses clicks or hits
 * decides for everything below it.
 */
#include "platform/ui/opacity_group.hpp"

#include "platform/ui/element.hpp"

namespace platform {

float OpacityGroup::OpacityAt(const Element& e) {
    float a = 1;
    for (const Element* p = &e; p; p = p->parent()) {
        if (auto* g = p->Get<OpacityGroup>()) a *= g->alpha;
    }
    return a;
}

bool OpacityGroup::InteractableAt(const Element& e) {
    for (const Element* p = &e; p; p = p->parent()) {
        if (auto* g = p->Get<OpacityGroup>(); g && !g->interactable) return false;
    }
    return true;
}

bool OpacityGroup::HitsAt(const Element& e) {
    for (const Element* p = &e; p; p = p->parent()) {
        if (auto* g = p->Get<OpacityGroup>(); g && !g->blocksHits) return false;
    }
    return true;
}

}  // namespace platform
