#include "platform/ui/layout_pass.hpp"

#include "platform/ui/element.hpp"

namespace platform {

namespace {
const Element* g_current = nullptr;
// A component that changes its own element's size makes the element lay out again; these
// rounds bound that within one pass.
constexpr int kRounds = 3;
}  // namespace

const Element* LayoutPass::Current() {
    return g_current;
}

void LayoutPass::Run(Element& root) {
    Visit(root);
}

void LayoutPass::Rebuild(Element& subtree) {
    MarkAll(subtree);
    subtree.MarkLayoutDirty();
    Visit(subtree);
}

void LayoutPass::MarkAll(Element& e) {
    e.needsLayout_ = true;
    e.childNeedsLayout_ = !e.children_.empty();
    for (auto& c : e.children_) MarkAll(*c);
}

void LayoutPass::Visit(Element& e) {
    // Hidden parts keep their marks and are laid out when shown again.
    if (!e.shown_ || e.destroyed_) return;
    for (int round = 0; round < kRounds && e.NeedsLayout(); ++round) {
        const bool self = e.needsLayout_;
        const bool children = e.childNeedsLayout_;
        e.needsLayout_ = false;
        e.childNeedsLayout_ = false;
        if (children) {
            for (std::size_t i = 0; i < e.children_.size(); ++i) Visit(*e.children_[i]);
        }
        if (self) {
            const Element* previous = g_current;
            g_current = &e;
            // Size fitters first: groups place children inside the final size.
            for (int order = 0; order < 2; ++order) {
                for (auto& c : e.components_) {
                    if (c->LayoutOrder() == order) c->OnLayout();
                }
            }
            g_current = previous;
        }
    }
}

}  // namespace platform
