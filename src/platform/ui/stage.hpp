#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/loop.hpp"
#include "platform/ui/element.hpp"

namespace platform {

class Button;
class ScrollView;

// The screen the elements are on: the canvas (1080 canvas units across, scaled to the screen's
// width), the loop hooks that run behaviours, layout, taps and deferred destruction, hit tests
// and find by name. One stage is current at a time (the last one made).
class Stage {
public:
    static constexpr float kCanvasWidth = 1080;

    Stage(int width, int height);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    static Stage* Current();

    int width() const { return width_; }
    int height() const { return height_; }
    float canvasScale() const { return static_cast<float>(width_) / kCanvasWidth; }
    void SetScreenSize(int width, int height);

    // The current screen's root element (the canvas).
    Element& canvas() { return *canvas_; }
    const Element& canvas() const { return *canvas_; }
    // Makes `root` the canvas; the old one's children marked to survive move over, the rest is
    // destroyed at the end of the frame.
    void ReplaceCanvas(std::unique_ptr<Element> root);

    Element* Find(std::string_view name) { return canvas_->Find(name); }
    // Every element that takes hits under the point (pixels from the bottom-left), front first.
    std::vector<Element*> HitTest(Vec2 screen);
    // The layout pass now (the loop runs it in the Layout phase).
    void UpdateLayout();
    void ForceRebuild(Element& subtree);
    // Whether the touch that ended this frame clicked a button: behaviours that read raw touches
    // leave such a touch alone, so that one touch is handled once.
    bool buttonTookTouch() const { return buttonTookTouch_; }

private:
    void DispatchPointer();
    void Collect(Element& e, Vec2 point, std::vector<Element*>& out);

    int width_, height_;
    std::unique_ptr<Element> canvas_;
    std::vector<Subscription> hooks_;
    // The press being tracked for the first touch.
    Handle<Button> pressed_;
    Handle<ScrollView> scroll_;
    Vec2 pressAt_{};
    bool dragging_ = false;
    bool buttonTookTouch_ = false;
    Stage* previous_ = nullptr;
};

}  // namespace platform
