#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/component.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/handle.hpp"

namespace platform {

// A node of a screen: a rectangle transform (anchors, pivot, anchored position, size delta in
// canvas units), rotation and scale, components and ordered children it owns.
class Element {
public:
    explicit Element(std::string name = "");
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // Expires when the element is freed (made on first request: most elements never need one).
    std::weak_ptr<void> Lifetime() const {
        if (!life_) life_ = std::make_shared<char>(0);
        return life_;
    }

    // Shown (own flag) and shown in hierarchy (it and every parent shown, not destroyed).
    bool shown() const { return shown_; }
    void SetShown(bool shown);
    bool ShownInHierarchy() const;

    // Rectangle transform, the same model as the screen editor's: anchors and pivot 0..1 of the
    // parent's rectangle and of its own; size = parent size * (anchorMax - anchorMin) + sizeDelta.
    Vec2 anchorMin() const { return anchorMin_; }
    Vec2 anchorMax() const { return anchorMax_; }
    Vec2 pivot() const { return pivot_; }
    Vec2 anchoredPosition() const { return anchoredPosition_; }
    Vec2 sizeDelta() const { return sizeDelta_; }
    void SetAnchorMin(Vec2 v);
    void SetAnchorMax(Vec2 v);
    void SetAnchors(Vec2 min, Vec2 max);
    void SetPivot(Vec2 v);
    void SetAnchoredPosition(Vec2 v);
    void SetSizeDelta(Vec2 v);
    // Sets the size delta so that the rectangle is `size` with the current anchors.
    void SetSize(Vec2 size);
    Vec2 Size() const;
    // The rectangle around the pivot, in its own units.
    RectF LocalRect() const;
    // Bounds of the rectangle in canvas units from the canvas's bottom-left corner, and in pixels.
    RectF WorldRect() const;
    RectF ScreenRect() const;
    const Affine& WorldTransform() const;
    // Changes whenever a child may have moved within this rectangle: a child's own geometry,
    // the children's list or shown flags, this rectangle's size or pivot. (Moving, turning or
    // scaling this element leaves it alone: the children keep their places in it.)
    std::uint64_t childPlacesStamp() const { return childPlacesStamp_; }

    // Local position of the pivot in the parent's space (x, y follow the anchored position).
    Vec3 localPosition() const;
    void SetLocalPosition(Vec3 v);
    Vec3 localRotation() const { return rotation_; }  // Euler degrees
    void SetLocalRotation(Vec3 v);
    Vec3 localScale() const { return scale_; }
    void SetLocalScale(Vec3 v);

    // Children, in order.
    Element* parent() const { return parent_; }
    std::size_t childCount() const { return children_.size(); }
    Element* Child(std::size_t index) const;
    int siblingIndex() const;
    void SetSiblingIndex(std::size_t index);
    Element& AddChild(std::unique_ptr<Element> child);
    Element& CreateChild(std::string name);
    // Takes the element out of its parent (cheap for the last child).
    std::unique_ptr<Element> Detach();
    // Takes the element out of its parent now and frees it in the frame's Cleanup phase, so a
    // running routine or callback never runs on freed memory.
    void Destroy();
    bool destroyed() const { return destroyed_; }
    // Destroys every child, from the last one backwards.
    void DestroyChildren();

    // The first element of that name here or below, depth-first; null if none.
    Element* Find(std::string_view name);
    const Element* Find(std::string_view name) const {
        return const_cast<Element*>(this)->Find(name);
    }
    // A copy of this subtree with its components and behaviours.
    std::unique_ptr<Element> Clone() const;
    std::unique_ptr<Element> Clone(CloneMap& map) const;

    // Components.
    template <class T, class... Args>
    T& Add(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *c;
        AddComponent(std::move(c));
        return ref;
    }
    Component& AddComponent(std::unique_ptr<Component> component);
    template <class T>
    T* Get() const {
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        }
        return nullptr;
    }
    // The first component of that kind on this element or below it, depth-first; only shown
    // elements unless `includeHidden`.
    template <class T>
    T* GetInChildren(bool includeHidden = false) const {
        if (!includeHidden && !shown_) return nullptr;
        if (auto* t = Get<T>()) return t;
        for (auto& c : children_) {
            if (auto* t = c->template GetInChildren<T>(includeHidden)) return t;
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Kept (moved to the next screen) when the screen changes.
    bool survivesScreenChange = false;
    // Children are drawn only inside this element's rectangle.
    bool clipsChildren = false;

    // Layout bookkeeping (see layout.cpp).
    void MarkLayoutDirty();
    bool NeedsLayout() const { return needsLayout_ || childNeedsLayout_; }
    // Pixels per canvas unit of the canvas this element is on (1 off a canvas).
    float CanvasScale() const;
    // Made a canvas root by the stage: its size is the screen's size in canvas units.
    void MakeCanvasRoot(float pixelsPerUnit);
    bool IsCanvasRoot() const { return canvasScale_ > 0; }

private:
    friend class LayoutPass;
    friend void DestroyLater(std::unique_ptr<Element> root);
    std::unique_ptr<Element> CloneRaw(CloneMap* map) const;
    bool HasReferences() const;
    static void RemapAll(Element& e, const CloneMap& map);
    void SizeInputsChanged();
    void GeometryChanged();
    void ChildrenChanged();
    std::uint64_t EnsureGeometry() const;
    Vec2 ParentSize() const;

    std::string name_;
    mutable std::shared_ptr<char> life_;
    Element* parent_ = nullptr;
    std::vector<std::unique_ptr<Element>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    bool shown_ = true;
    bool destroyed_ = false;
    bool drivesLayout_ = false;  // has a layout group or size fitter
    bool needsLayout_ = true;
    bool childNeedsLayout_ = false;
    float canvasScale_ = 0;

    Vec2 anchorMin_{0.5f, 0.5f}, anchorMax_{0.5f, 0.5f}, pivot_{0.5f, 0.5f};
    Vec2 anchoredPosition_{}, sizeDelta_{100, 100};
    float z_ = 0;
    Vec3 rotation_{}, scale_{1, 1, 1};

    std::uint64_t ownStamp_ = 0;
    std::uint64_t childPlacesStamp_ = 0;
    mutable std::uint64_t stamp_ = 0, cachedParentStamp_ = 0, cachedOwnStamp_ = 0;
    mutable Vec2 size_{};
    mutable Vec2 localPos_{};
    mutable Affine world_{};
};

// Destroys a tree that has no parent (a screen left, a template set) in the Cleanup phase.
void DestroyLater(std::unique_ptr<Element> root);
// Frees the elements destroyed so far (the stage calls it in the Cleanup phase).
void CollectDestroyedElements();

}  // namespace platform
