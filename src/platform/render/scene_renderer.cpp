#include "platform/render/scene_renderer.hpp"

#include <algorithm>

#include "platform/render/software_frame.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/opacity_group.hpp"
#include "platform/ui/scroll_view.hpp"
#include "platform/ui/stage.hpp"

namespace platform {
namespace {
Affine Scaled(float s, const Affine& a) {
    Affine r = a;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] *= s;
        r.t[i] *= s;
    }
    return r;
}
}  // namespace

void SceneRenderer::Draw(Painter& painter, Stage& stage, Color clear) {
    stage.UpdateLayout();
    painter.Begin(stage.width(), stage.height(), clear);
    DrawTree(painter, stage.canvas(), stage.canvasScale());
    painter.End();
}

std::uint64_t SceneRenderer::Signature(Painter& painter, Stage& stage) {
    stage.UpdateLayout();
    painter.BeginDry(stage.width(), stage.height());
    DrawTree(painter, stage.canvas(), stage.canvasScale());
    return painter.signature();
}

void SceneRenderer::DrawTree(Painter& painter, const Element& root, float pixelsPerUnit) {
    pixelsPerUnit_ = pixelsPerUnit;
    clippers_.clear();
    float alpha = 1;
    for (const Element* p = root.parent(); p; p = p->parent()) {
        if (auto* g = p->Get<OpacityGroup>()) alpha *= g->alpha;
    }
    Visit(painter, root, alpha);
    // Forget the layouts of labels that are gone.
    for (auto it = texts_.begin(); it != texts_.end();) {
        it = it->second.life.expired() ? texts_.erase(it) : std::next(it);
    }
}

const text::TextLayout& SceneRenderer::LayoutOf(const Label& label, const RectF& rect) {
    CachedText& c = texts_[&label];
    const float size = label.CurrentFontSize();
    const text::TextStyle style = label.Style(size);
    // A freed label's address may come back for a new one: the lifetime tells them apart.
    const bool same = !c.life.expired() && c.life.lock() == label.Lifetime().lock();
    if (!same || c.text != label.text() || c.fontSize != size || c.width != rect.width ||
        c.height != rect.height || c.color != style.color) {
        c.life = label.Lifetime();
        c.text = label.text();
        c.fontSize = size;
        c.width = rect.width;
        c.height = rect.height;
        c.color = style.color;
        c.layout = text::Layout(label.text(), style, rect.width, rect.height);
    }
    return c.layout;
}

void SceneRenderer::Visit(Painter& painter, const Element& e, float alpha) {
    if (!e.shown() || e.destroyed()) return;
    if (auto* g = e.Get<OpacityGroup>()) alpha *= g->alpha;
    if (alpha <= 0) return;
    const Affine toPixels = Scaled(pixelsPerUnit_, e.WorldTransform());
    const RectF rect = e.LocalRect();
    // An element that clips draws nothing outside its rectangle, itself included: off screen,
    // its subtree is skipped without a look at its components (long columns of slots).
    if (e.clipsChildren && !painter.Visible(toPixels.Bounds(rect))) return;

    for (const auto& c : e.components()) {
        if (auto* image = dynamic_cast<const Image*>(c.get())) {
            const float fill = std::clamp(image->fillAmount, 0.0f, 1.0f);
            if (fill <= 0) continue;
            Color color = image->color;
            color.a *= alpha;
            // Fill grows from the left; a picture that never decoded shows as its colour.
            const RectF part{rect.x, rect.y, rect.width * fill, rect.height};
            const PicturePtr& pic = image->picture;
            const bool drawable = pic && pic->width > 0 && pic->height > 0;
            painter.DrawRect(drawable ? pic : nullptr, image->greyscale, toPixels, part, color,
                             {0, 0, fill, 1});
        } else if (auto* label = dynamic_cast<const Label*>(c.get())) {
            if (label->text().empty()) continue;
            if (!painter.Visible(toPixels.Bounds(rect))) continue;
            painter.DrawText(LayoutOf(*label, rect), toPixels, rect, alpha);
        } else if (auto* scroll = dynamic_cast<const ScrollView*>(c.get())) {
            const Element* viewport = scroll->viewport.Get();
            clippers_[viewport ? viewport : &e] = true;
        }
    }

    if (e.childCount() == 0) return;
    const bool clips = e.clipsChildren || clippers_.count(&e) > 0;
    if (clips) {
        const RectF bounds = toPixels.Bounds(rect);
        if (!painter.Visible(bounds)) return;
        painter.PushClip(bounds);
    }
    // A vertical layout group stands its children from the top down in sibling order: once a
    // clipping child lies wholly below what can show, so do the clipping children after it, and
    // they are passed over without a look at their transforms (a long column of slots).
    const bool stacked = e.Get<VerticalLayoutGroup>() && toPixels.m[1][1] > 0 &&
                         toPixels.m[0][1] == 0 && toPixels.m[1][0] == 0;
    const float bottom = stacked ? painter.VisibleArea().y : 0;
    bool below = false;
    for (std::size_t i = 0; i < e.childCount(); ++i) {
        const Element& child = *e.Child(i);
        if (stacked && child.clipsChildren && child.shown()) {
            if (below) continue;
            const RectF b =
                Scaled(pixelsPerUnit_, child.WorldTransform()).Bounds(child.LocalRect());
            if (b.y + b.height <= bottom) {
                below = true;
                continue;
            }
        }
        Visit(painter, child, alpha);
    }
    if (clips) painter.PopClip();
}

bool SaveScreenshot(Stage& stage, const std::filesystem::path& file, std::string* error) {
    SoftwareFrame frame(stage.width(), stage.height());
    if (!frame.ok()) {
        if (error) *error = frame.error();
        return false;
    }
    SceneRenderer renderer;
    renderer.Draw(frame.painter(), stage);
    return frame.SavePng(file, error);
}

}  // namespace platform
