#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/render/painter.hpp"
#include "platform/text/text_layout.hpp"
#include "platform/ui/geometry.hpp"

namespace platform {

class Element;
class Label;
class Stage;

// Draws an element tree with a painter, back to front: images (colour, fill, greyscale),
// labels through the text layout, opacity groups multiplied down the tree, scroll viewports
// clipping their content. Hidden subtrees and fully transparent groups are skipped.
class SceneRenderer {
public:
    // The whole stage on a fresh frame of its size.
    void Draw(Painter& painter, Stage& stage, Color clear = {0, 0, 0, 1});
    // What Draw would show, summed up without drawing (Painter::BeginDry): equal signatures
    // mean frames that look the same.
    std::uint64_t Signature(Painter& painter, Stage& stage);
    // One subtree; `pixelsPerUnit` maps canvas units to pixels.
    void DrawTree(Painter& painter, const Element& root, float pixelsPerUnit);

private:
    struct CachedText {
        std::weak_ptr<void> life;
        std::string text;
        float fontSize = 0, width = 0, height = 0;
        std::uint32_t color = 0;
        text::TextLayout layout;
    };
    void Visit(Painter& painter, const Element& e, float alpha);
    const text::TextLayout& LayoutOf(const Label& label, const RectF& rect);

    float pixelsPerUnit_ = 1;
    std::unordered_map<const Label*, CachedText> texts_;
    std::unordered_map<const Element*, bool> clippers_;  // viewports met on the way down
};

// The stage's current frame through the software renderer, as a PNG of the screen's size.
bool SaveScreenshot(Stage& stage, const std::filesystem::path& file, std::string* error);

}  // namespace platform
