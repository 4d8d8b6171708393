/*
 * Keeps the element tree of one screen and drives it from the main loop. In each frame the current
 * stage reads the input, turns the first touch into a button click or a scroll drag, runs the
 * behaviours and collects elements queued for destruction. Stages are chained through previous_:
 * making one puts it in front, destroying it brings back the one before. Hit tests walk the tree
 * in canvas units after a fresh layout pass.
 */
#include "platform/ui/stage.hpp"

#include <cmath>

#include "platform/core/device.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/input.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_pass.hpp"
#include "platform/ui/opacity_group.hpp"
#include "platform/ui/scroll_view.hpp"

namespace platform {

namespace {
Stage* g_current = nullptr;
constexpr float kDragThreshold = 10;  // pixels a finger moves before a press becomes a drag

// Solves p = M * local + t for the local point, so rotation and scale count. With a scale of 2 and
// an offset of (10, 10), the point (14, 10) has det 4 and comes out as local (2, 0).
bool Inside(const Element& e, Vec2 p) {
    const Affine& w = e.WorldTransform();
    // Inverse of the projected 2x2 part; a flattened element takes no hits.
    const float a = w.m[0][0], b = w.m[0][1], c = w.m[1][0], d = w.m[1][1];
    const float det = a * d - b * c;
    if (std::abs(det) < 1e-9f) return false;
    const float x = p.x - w.t[0], y = p.y - w.t[1];
    const float lx = (d * x - b * y) / det, ly = (-c * x + a * y) / det;
    const RectF r = e.LocalRect();
    return r.Contains(lx, ly);
}

bool TakesHits(const Element& e) {
    for (auto& c : e.components()) {
        if (auto* i = dynamic_cast<const Image*>(c.get()); i && i->takesHits) return true;
        if (auto* l = dynamic_cast<const Label*>(c.get()); l && l->takesHits) return true;
    }
    return false;
}
}  // namespace

Stage* Stage::Current() {
    return g_current;
}

Stage::Stage(int width, int height) : width_(width), height_(height) {
    previous_ = g_current;
    g_current = this;
    canvas_ = std::make_unique<Element>("Canvas");
    SetScreenSize(width, height);
    Loop& loop = Loop::Main();
    // Input, behaviours and destruction are process-wide: only the current stage drives them.
    hooks_.push_back(loop.On(Phase::Input, [this] {
        if (g_current != this) return;
        Input::BeginFrame();
        DispatchPointer();
    }));
    hooks_.push_back(loop.On(Phase::FixedUpdate, [this] {
        if (g_current == this) Behaviour::RunFixedUpdates();
    }));
    hooks_.push_back(loop.On(Phase::Update, [this] {
        if (g_current == this) Behaviour::RunUpdates();
    }));
    // Has no check for the current stage: a covered stage goes on laying out its own canvas.
    hooks_.push_back(loop.On(Phase::Layout, [this] { UpdateLayout(); }));
    hooks_.push_back(loop.On(Phase::Cleanup, [this] {
        if (g_current == this) CollectDestroyedElements();
    }));
}

Stage::~Stage() {
    // The hooks go first, since their lambdas hold this stage and use canvas_.
    hooks_.clear();
    canvas_.reset();
    CollectDestroyedElements();
    if (g_current == this) g_current = previous_;
}

void Stage::SetScreenSize(int width, int height) {
    width_ = width;
    height_ = height;
    Device::SetScreenSize(width, height);
    // canvasScale() reads width_, so the new size must be stored before this. A 540 x 960 screen
    // gives a scale of 0.5 and a canvas of 1080 x 1920 units.
    canvas_->MakeCanvasRoot(canvasScale());
    canvas_->SetSizeDelta({kCanvasWidth, static_cast<float>(height) / canvasScale()});
}

void Stage::ReplaceCanvas(std::unique_ptr<Element> root) {
    std::vector<std::unique_ptr<Element>> keep;
    for (std::size_t i = 0; i < canvas_->childCount();) {
        Element* c = canvas_->Child(i);
        if (c->survivesScreenChange) {
            // Detach takes the child out of the list and the next one moves to index i, so i
            // advances only past children that stay.
            keep.push_back(c->Detach());
        } else {
            ++i;
        }
    }
    auto old = std::move(canvas_);
    canvas_ = std::move(root);
    canvas_->SetName(canvas_->name().empty() ? "Canvas" : canvas_->name());
    SetScreenSize(width_, height_);
    // Survivors are appended after the new root's own children, so hit tests find them in front.
    for (auto& k : keep) canvas_->AddChild(std::move(k));
    DestroyLater(std::move(old));
    // The tracked press belonged to the old tree; a finger still down now does nothing until the
    // next touch begins.
    pressed_.Reset();
    scroll_.Reset();
    dragging_ = false;
}

void Stage::UpdateLayout() {
    LayoutPass::Run(*canvas_);
}

void Stage::ForceRebuild(Element& subtree) {
    LayoutPass::Rebuild(subtree);
}

std::vector<Element*> Stage::HitTest(Vec2 screen) {
    UpdateLayout();
    const float s = canvasScale();
    std::vector<Element*> hits;
    Collect(*canvas_, {screen.x / s, screen.y / s}, hits);
    return {hits.rbegin(), hits.rend()};
}

void Stage::Collect(Element& e, Vec2 point, std::vector<Element*>& out) {
    // A hidden element, or a group that lets hits through, drops its whole subtree. An element
    // that takes no hits itself still has its children tested, even those outside its rectangle.
    if (!e.shown()) return;
    if (auto* g = e.Get<OpacityGroup>(); g && !g->blocksHits) return;
    if (TakesHits(e) && Inside(e, point)) out.push_back(&e);
    for (std::size_t i = 0; i < e.childCount(); ++i) Collect(*e.Child(i), point, out);
}

void Stage::DispatchPointer() {
    buttonTookTouch_ = false;
    if (Input::touchCount() == 0) return;
    const Touch t = Input::GetTouch(0);
    if (t.phase == TouchPhase::Began) {
        pressed_.Reset();
        scroll_.Reset();
        dragging_ = false;
        pressAt_ = t.position;
        auto hits = HitTest(t.position);
        if (hits.empty()) return;
        // Climbs from the front hit alone: the nearest clickable button and the nearest enabled
        // scroll view win, and elements behind are not considered.
        for (Element* e = hits.front(); e; e = e->parent()) {
            if (!pressed_) {
                if (auto* b = e->Get<Button>(); b && b->takesTaps && b->CanClick()) pressed_ = b;
            }
            if (!scroll_) {
                if (auto* sv = e->Get<ScrollView>(); sv && sv->enabled) scroll_ = sv;
            }
        }
        if (scroll_) scroll_->StopMovement();
        return;
    }
    // The distance must exceed the threshold: a move of (6, 8) is exactly 10 and stays a press,
    // (8, 8) is about 11.3 and drags. Without a scroll view the press survives any movement.
    if (scroll_ && !dragging_ &&
        std::hypot(t.position.x - pressAt_.x, t.position.y - pressAt_.y) > kDragThreshold) {
        dragging_ = true;
        pressed_.Reset();  // a drag is no click
        scroll_->BeginDrag(pressAt_);
    }
    if (dragging_ && scroll_) scroll_->Drag(t.position);
    if (t.phase != TouchPhase::Ended) return;
    if (dragging_) {
        if (scroll_) scroll_->EndDrag();
    } else if (Button* b = pressed_.Get()) {
        // Clicks when released over the pressed button (or something inside it).
        auto hits = HitTest(t.position);
        bool over = false;
        for (Element* e = hits.empty() ? nullptr : hits.front(); e && !over; e = e->parent()) {
            over = e == &b->element();
        }
        if (over) buttonTookTouch_ = b->Click();
    }
    pressed_.Reset();
    scroll_.Reset();
    dragging_ = false;
}

}  // namespace platform
