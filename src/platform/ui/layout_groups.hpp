#pragma once
#include "platform/ui/component.hpp"
#include "platform/ui/geometry.hpp"

namespace platform {

enum class ChildAlignment : int {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

// Stacks the shown children from the top, each keeping its own height; pins their anchors to
// the top-left corner and sets their anchored positions.
class VerticalLayoutGroup : public Component {
public:
    float spacing = 0;
    Padding padding;
    ChildAlignment childAlignment = ChildAlignment::UpperLeft;
    bool controlChildWidth = false;  // children take the inner width

    // Height of the stacked children with padding and spacing.
    float PreferredHeight() const;

    std::string TypeName() const override { return "VerticalLayoutGroup"; }
    std::unique_ptr<Component> Clone() const override {
        return std::make_unique<VerticalLayoutGroup>(*this);
    }
    void OnLayout() override;
    bool DrivesLayout() const override { return true; }
};

// Places the shown children in cells of a fixed size, `columnCount` to a row, from the top left.
class GridLayoutGroup : public Component {
public:
    Vec2 cellSize{100, 100};
    Vec2 spacing{0, 0};
    Padding padding;
    int columnCount = 1;
    ChildAlignment childAlignment = ChildAlignment::UpperLeft;

    float PreferredHeight() const;

    std::string TypeName() const override { return "GridLayoutGroup"; }
    std::unique_ptr<Component> Clone() const override {
        return std::make_unique<GridLayoutGroup>(*this);
    }
    void OnLayout() override;
    bool DrivesLayout() const override { return true; }
};

// Makes its element as high as its content wants (a layout group's stack, or a label's text).
class ContentSizeFitter : public Component {
public:
    bool enabled() const { return enabled_; }
    void SetEnabled(bool on) {
        enabled_ = on;
        MarkLayoutDirty();
    }
    bool verticalPreferred = true;

    std::string TypeName() const override { return "ContentSizeFitter"; }
    std::unique_ptr<Component> Clone() const override {
        return std::make_unique<ContentSizeFitter>(*this);
    }
    void OnLayout() override;
    int LayoutOrder() const override { return 0; }
    bool DrivesLayout() const override { return true; }

private:
    bool enabled_ = true;
};

}  // namespace platform
