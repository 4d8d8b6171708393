/*
 * Keeps the tree of elements: who owns whom, where each rectangle lies and which parts still need
 * layout. A geometry change takes a new number from the shared g_stamp counter, and EnsureGeometry
 * recomputes the cached size, position and world transform when a getter next asks. Layout
 * requests travel as flags from the changed element up towards its root. A destroyed child leaves
 * the tree at once but stays allocated until CollectDestroyedElements runs.
 */
#include "platform/ui/element.hpp"

#include <algorithm>
#include <cmath>

#include "platform/core/log.hpp"
#include "platform/ui/layout_pass.hpp"

namespace platform {

namespace {
// Destroyed elements wait here until the frame's Cleanup phase.
std::vector<std::unique_ptr<Element>>& Graveyard() {
    static std::vector<std::unique_ptr<Element>> list;
    return list;
}
// Geometry stamps: a change takes a new number; cached geometry is valid while neither the
// element's own stamp nor its parent's geometry stamp moved.
std::uint64_t g_stamp = 0;
bool Stretches(Vec2 min, Vec2 max) {
    return min.x != max.x || min.y != max.y;
}
}  // namespace

Affine Affine::Compose(Vec3 p, Vec3 e, Vec3 s) {
    constexpr float kRad = 3.14159265358979323846f / 180.0f;
    const float cx = std::cos(e.x * kRad), sx = std::sin(e.x * kRad);
    const float cy = std::cos(e.y * kRad), sy = std::sin(e.y * kRad);
    const float cz = std::cos(e.z * kRad), sz = std::sin(e.z * kRad);
    Affine rx, ry, rz;
    rx.m[1][1] = cx, rx.m[1][2] = -sx, rx.m[2][1] = sx, rx.m[2][2] = cx;
    ry.m[0][0] = cy, ry.m[0][2] = sy, ry.m[2][0] = -sy, ry.m[2][2] = cy;
    rz.m[0][0] = cz, rz.m[0][1] = -sz, rz.m[1][0] = sz, rz.m[1][1] = cz;
    // Matrices act on column vectors, so the rightmost factor, z, turns a point first. Scaling the
    // columns below makes scale act before the rotation: with x scale 2 and z at 90 degrees, (1,
    // 0) goes to (2, 0) and then to (0, 2).
    Affine r = ry * rx * rz;
    const float sc[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] *= sc[j];
    }
    r.t[0] = p.x, r.t[1] = p.y, r.t[2] = p.z;
    return r;
}

void CollectDestroyedElements() {
    // Destructors may destroy more elements (a behaviour's destroy hook), so drain in rounds.
    while (!Graveyard().empty()) {
        // Moving the list out lets destructors add to the graveyard without touching the vector
        // being emptied; the next round picks up what they add.
        auto batch = std::move(Graveyard());
        Graveyard().clear();
        while (!batch.empty()) batch.pop_back();
    }
}

void DestroyLater(std::unique_ptr<Element> root) {
    if (!root) return;
    root->destroyed_ = true;
    Graveyard().push_back(std::move(root));
}

Element::Element(std::string name) : name_(std::move(name)) {}

// Detaching runs on this element's components before its children are freed, so hooks run from the
// parent down.
Element::~Element() {
    // Destroy hooks still see their element alive; handles expire before the children go.
    for (auto& c : components_) c->Detaching();
    life_.reset();
    while (!children_.empty()) children_.pop_back();
    while (!components_.empty()) components_.pop_back();
}

void Element::SetShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    MarkLayoutDirty();
    if (parent_) parent_->ChildrenChanged();
}

bool Element::ShownInHierarchy() const {
    for (const Element* e = this; e; e = e->parent_) {
        if (!e->shown_ || e->destroyed_) return false;
    }
    return true;
}

void Element::SetAnchorMin(Vec2 v) {
    SetAnchors(v, anchorMax_);
}
void Element::SetAnchorMax(Vec2 v) {
    SetAnchors(anchorMin_, v);
}

// Moving both anchors from 0 to 1 keeps the spread at 0, so the size holds; going from 0..0 to
// 0..1 makes the size follow the parent and needs SizeInputsChanged.
void Element::SetAnchors(Vec2 min, Vec2 max) {
    if (min == anchorMin_ && max == anchorMax_) return;
    // Moving anchors that keep their spread only moves the rectangle.
    const bool resized = max.x - min.x != anchorMax_.x - anchorMin_.x ||
                         max.y - min.y != anchorMax_.y - anchorMin_.y;
    anchorMin_ = min;
    anchorMax_ = max;
    childPlacesStamp_ = ++g_stamp;
    if (resized) {
        SizeInputsChanged();
    } else {
        GeometryChanged();
    }
}

// The size stays, but the rectangle shifts around the pivot: at width 100, going from 0.5 to 0
// moves it from -50..50 to 0..100.
void Element::SetPivot(Vec2 v) {
    if (v == pivot_) return;
    pivot_ = v;
    GeometryChanged();
    childPlacesStamp_ = ++g_stamp;
    // Children's anchors are measured from this rectangle's corner, which moved.
    if (parent_ && parent_->drivesLayout_) parent_->MarkLayoutDirty();
}

void Element::SetAnchoredPosition(Vec2 v) {
    if (v == anchoredPosition_) return;
    anchoredPosition_ = v;
    GeometryChanged();
}

void Element::SetSizeDelta(Vec2 v) {
    if (v == sizeDelta_) return;
    sizeDelta_ = v;
    SizeInputsChanged();
}

// Solves the size formula for the delta: in a parent 200 wide with anchors 0..1, a width of 150
// gives a delta of -50. With such anchors the result holds only until the parent's size changes.
void Element::SetSize(Vec2 size) {
    const Vec2 p = ParentSize();
    SetSizeDelta({size.x - p.x * (anchorMax_.x - anchorMin_.x),
                  size.y - p.y * (anchorMax_.y - anchorMin_.y)});
}

Vec2 Element::Size() const {
    EnsureGeometry();
    return size_;
}

RectF Element::LocalRect() const {
    EnsureGeometry();
    return {-pivot_.x * size_.x, -pivot_.y * size_.y, size_.x, size_.y};
}

const Affine& Element::WorldTransform() const {
    EnsureGeometry();
    return world_;
}

RectF Element::WorldRect() const {
    return WorldTransform().Bounds(LocalRect());
}

RectF Affine::Bounds(const RectF& r) const {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    const float xs[2] = {r.x, r.x + r.width};
    const float ys[2] = {r.y, r.y + r.height};
    // Lets the first corner set all four extremes; otherwise the zeros above would count as a
    // point, and a rectangle at 10..20 would start at 0.
    bool first = true;
    for (float x : xs) {
        for (float y : ys) {
            const Vec3 p = Apply({x, y, 0});
            if (first || p.x < minX) minX = p.x;
            if (first || p.x > maxX) maxX = p.x;
            if (first || p.y < minY) minY = p.y;
            if (first || p.y > maxY) maxY = p.y;
            first = false;
        }
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

RectF Element::ScreenRect() const {
    const RectF r = WorldRect();
    const float s = CanvasScale();
    return {r.x * s, r.y * s, r.width * s, r.height * s};
}

Vec3 Element::localPosition() const {
    EnsureGeometry();
    return {localPos_.x, localPos_.y, z_};
}

void Element::SetLocalPosition(Vec3 v) {
    EnsureGeometry();
    // The point the anchored position counts from, in the parent's space. If its x is 50 and the
    // new x is 80, the anchored x becomes 30.
    const Vec2 anchorRef{localPos_.x - anchoredPosition_.x, localPos_.y - anchoredPosition_.y};
    // z has its own check because SetAnchoredPosition returns early when x and y stay the same.
    if (v.z != z_) {
        z_ = v.z;
        GeometryChanged();
    }
    SetAnchoredPosition({v.x - anchorRef.x, v.y - anchorRef.y});
}

void Element::SetLocalRotation(Vec3 v) {
    if (v == rotation_) return;
    rotation_ = v;
    GeometryChanged();
}

void Element::SetLocalScale(Vec3 v) {
    if (v == scale_) return;
    scale_ = v;
    GeometryChanged();
}

Element* Element::Child(std::size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

int Element::siblingIndex() const {
    if (!parent_) return 0;
    auto& list = parent_->children_;
    for (std::size_t i = list.size(); i-- > 0;) {
        if (list[i].get() == this) return static_cast<int>(i);
    }
    return -1;
}

void Element::SetSiblingIndex(std::size_t index) {
    if (!parent_) return;
    auto& list = parent_->children_;
    const int from = siblingIndex();
    // The index is the final place, counted after removal, and is clamped to the last one: in A,
    // B, C, moving A to 1 gives B, A, C.
    index = std::min(index, list.size() - 1);
    if (from < 0 || static_cast<std::size_t>(from) == index) return;
    auto self = std::move(list[from]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(self));
    parent_->ChildrenChanged();
}

Element& Element::AddChild(std::unique_ptr<Element> child) {
    Element& c = *child;
    if (c.parent_) {
        Log::Error("Element " + c.name_ + " added to a second parent");
    }
    c.parent_ = this;
    children_.push_back(std::move(child));
    c.SizeInputsChanged();
    // The child may bring pending layout from its own subtree, so the parents are flagged here
    // too. The walk stops at the first one already flagged.
    if (c.NeedsLayout()) {
        for (Element* p = this; p && !p->childNeedsLayout_; p = p->parent_) {
            p->childNeedsLayout_ = true;
        }
    }
    ChildrenChanged();
    return c;
}

Element& Element::CreateChild(std::string name) {
    return AddChild(std::make_unique<Element>(std::move(name)));
}

// Ownership passes to the caller, so dropping the result frees the subtree. Gives null for an
// element without a parent.
std::unique_ptr<Element> Element::Detach() {
    if (!parent_) return nullptr;
    Element* p = parent_;
    auto& list = p->children_;
    std::unique_ptr<Element> self;
    if (!list.empty() && list.back().get() == this) {
        self = std::move(list.back());
        list.pop_back();
    } else {
        const int i = siblingIndex();
        if (i < 0) return nullptr;
        self = std::move(list[i]);
        list.erase(list.begin() + i);
    }
    parent_ = nullptr;
    GeometryChanged();
    p->ChildrenChanged();
    return self;
}

void Element::Destroy() {
    if (destroyed_) return;
    if (!parent_) {
        // A root belongs to its screen or stage, which frees it; it only stops showing here.
        destroyed_ = true;
        return;
    }
    // From here self owns the element this method is running on; moving it to the graveyard keeps
    // it valid after the return.
    auto self = Detach();
    destroyed_ = true;
    Graveyard().push_back(std::move(self));
}

// Working from the back uses Detach's cheap path for the last child, so no siblings shift.
void Element::DestroyChildren() {
    while (!children_.empty()) children_.back()->Destroy();
}

Element* Element::Find(std::string_view name) {
    if (name_ == name) return this;
    for (auto& c : children_) {
        if (Element* f = c->Find(name)) return f;
    }
    return nullptr;
}

std::unique_ptr<Element> Element::Clone() const {
    // Most templates hold no references between their parts: copy them without the map.
    if (!HasReferences()) return CloneRaw(nullptr);
    CloneMap map;
    return Clone(map);
}

bool Element::HasReferences() const {
    for (auto& c : components_) {
        if (c->HasReferences()) return true;
    }
    for (auto& c : children_) {
        if (c->HasReferences()) return true;
    }
    return false;
}

// Two steps, because a reference may point to an element that is copied later: the map is complete
// only after CloneRaw. The caller's map keeps the pairs from original to copy.
std::unique_ptr<Element> Element::Clone(CloneMap& map) const {
    auto copy = CloneRaw(&map);
    RemapAll(*copy, map);
    return copy;
}

void Element::RemapAll(Element& e, const CloneMap& map) {
    for (auto& c : e.components_) c->Remap(map);
    for (auto& c : e.children_) RemapAll(*c, map);
}

// The destroyed flag, lifetime and canvas scale are not copied, so a copy starts alive and is no
// canvas root. Attached hooks run before the copy has children or a parent. A component whose
// Clone gives null is left out.
std::unique_ptr<Element> Element::CloneRaw(CloneMap* map) const {
    auto e = std::make_unique<Element>(name_);
    if (map) (*map)[this] = e.get();
    e->shown_ = shown_;
    e->survivesScreenChange = survivesScreenChange;
    e->clipsChildren = clipsChildren;
    e->anchorMin_ = anchorMin_;
    e->anchorMax_ = anchorMax_;
    e->pivot_ = pivot_;
    e->anchoredPosition_ = anchoredPosition_;
    e->sizeDelta_ = sizeDelta_;
    e->z_ = z_;
    e->rotation_ = rotation_;
    e->scale_ = scale_;
    e->components_.reserve(components_.size());
    for (auto& c : components_) {
        if (auto copy = c->Clone()) e->AddComponent(std::move(copy));
    }
    // A fresh subtree is wholly unlaid-out and uncomputed: its parts join without notices.
    e->children_.reserve(children_.size());
    for (auto& c : children_) {
        auto child = c->CloneRaw(map);
        child->parent_ = e.get();
        e->children_.push_back(std::move(child));
    }
    e->childNeedsLayout_ = !e->children_.empty();
    return e;
}

Component& Element::AddComponent(std::unique_ptr<Component> component) {
    Component& c = *component;
    // Set before Attached runs, so the hook can use element().
    c.element_ = this;
    if (c.DrivesLayout()) drivesLayout_ = true;
    components_.push_back(std::move(component));
    c.Attached();
    MarkLayoutDirty();
    return c;
}

void Element::MarkLayoutDirty() {
    needsLayout_ = true;
    // Stops at the first parent already flagged, counting on the rule that the parents of a
    // flagged element are flagged too.
    for (Element* p = parent_; p && !p->childNeedsLayout_; p = p->parent_) {
        p->childNeedsLayout_ = true;
    }
}

float Element::CanvasScale() const {
    const Element* e = this;
    while (e->parent_) e = e->parent_;
    return e->canvasScale_ > 0 ? e->canvasScale_ : 1.0f;
}

void Element::MakeCanvasRoot(float pixelsPerUnit) {
    canvasScale_ = pixelsPerUnit;
    // With these at 0 and no parent, the rectangle's bottom-left corner lies at the origin, so
    // world coordinates count from there.
    anchorMin_ = anchorMax_ = pivot_ = {0, 0};
    anchoredPosition_ = {0, 0};
    SizeInputsChanged();
}

void Element::SizeInputsChanged() {
    GeometryChanged();
    childPlacesStamp_ = ownStamp_;
    // A resize of the element that is LayoutPass::Current() does not mark it again, so its own
    // layout does not ask for another pass.
    if (LayoutPass::Current() != this) MarkLayoutDirty();
    // Only stretching children change size with this one. The others at most move, which they find
    // out through the stamps.
    for (auto& c : children_) {
        if (Stretches(c->anchorMin_, c->anchorMax_)) c->SizeInputsChanged();
    }
    if (parent_ && parent_->drivesLayout_ && LayoutPass::Current() != parent_) {
        parent_->MarkLayoutDirty();
    }
}

void Element::GeometryChanged() {
    // O(1): descendants notice through the stamps when they next compute their geometry.
    ownStamp_ = ++g_stamp;
    if (parent_) parent_->childPlacesStamp_ = ownStamp_;
}

void Element::ChildrenChanged() {
    childPlacesStamp_ = ++g_stamp;
    if (drivesLayout_) MarkLayoutDirty();
}

Vec2 Element::ParentSize() const {
    return parent_ ? parent_->Size() : Vec2{};
}

std::uint64_t Element::EnsureGeometry() const {
    // The parent is brought up to date first, since its size_, pivot and world_ are read directly
    // below. This recurses to the root.
    const std::uint64_t parentStamp = parent_ ? parent_->EnsureGeometry() : 0;
    // A stamp_ of 0 means never computed. Without that test a new root, whose other stamps are all
    // still 0, would pass as cached with an empty size.
    if (stamp_ != 0 && parentStamp == cachedParentStamp_ && ownStamp_ == cachedOwnStamp_) {
        return stamp_;
    }
    Vec2 psize{}, pmin{};
    if (parent_) {
        psize = parent_->size_;
        pmin = {-parent_->pivot_.x * psize.x, -parent_->pivot_.y * psize.y};
    }
    size_ = {psize.x * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x,
             psize.y * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y};
    // The pivot's place between the anchors, as a fraction of the parent. With anchors 0..1, pivot
    // 0.25 and a parent 200 wide with pivot 0.5, the x is -100 + 200 * 0.25 = -50, plus the
    // anchored position.
    const float refX = anchorMin_.x + (anchorMax_.x - anchorMin_.x) * pivot_.x;
    const float refY = anchorMin_.y + (anchorMax_.y - anchorMin_.y) * pivot_.y;
    localPos_ = {pmin.x + psize.x * refX + anchoredPosition_.x,
                 pmin.y + psize.y * refY + anchoredPosition_.y};
    const Affine local = Affine::Compose({localPos_.x, localPos_.y, z_}, rotation_, scale_);
    world_ = parent_ ? parent_->world_ * local : local;
    cachedParentStamp_ = parentStamp;
    cachedOwnStamp_ = ownStamp_;
    // The new number makes children see a changed parent stamp and recompute when next asked.
    stamp_ = ++g_stamp;
    return stamp_;
}

}  // namespace platform
