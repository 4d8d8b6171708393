#pragma once
#include "platform/ui/component.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/picture.hpp"

namespace platform {

// Draws a picture (or a flat colour without one) over its element's rectangle.
class Image : public Component {
public:
    PicturePtr picture;
    Color color;
    float fillAmount = 1;    // 0..1 of the picture shown (loading bars)
    bool greyscale = false;  // drawn with the greyscale material
    bool takesHits = true;   // found by hit tests

    std::string pictureName() const { return picture ? picture->name : std::string(); }
    std::string TypeName() const override { return "Image"; }
    std::unique_ptr<Component> Clone() const override { return std::make_unique<Image>(*this); }
};

}  // namespace platform
