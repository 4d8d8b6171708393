#pragma once
#include "platform/tween/tween.hpp"
#include "platform/ui/geometry.hpp"

namespace platform {
class Element;
class Image;
class OpacityGroup;
}  // namespace platform

namespace platform::tween {

// Tweens of element properties, each from the value at the tween's start to the one given, in
// `duration` seconds. Every one is linked to its element or component: it stops silently when
// that is freed. Ease, loops, id and callbacks are set on the returned tween.
Tween TweenLocalX(Element& e, float x, float duration);
Tween TweenLocalY(Element& e, float y, float duration);
// Euler degrees, each axis the shortest way round.
Tween TweenLocalRotation(Element& e, Vec3 euler, float duration);
Tween TweenScaleX(Element& e, float x, float duration);
Tween TweenScaleY(Element& e, float y, float duration);
Tween TweenScale(Element& e, Vec3 scale, float duration);
Tween TweenAnchoredPosition(Element& e, Vec2 position, float duration);
Tween TweenAnchoredX(Element& e, float x, float duration);
Tween TweenAnchoredY(Element& e, float y, float duration);
// The alpha of the image's colour; its red, green and blue stay as they are.
Tween TweenAlpha(Image& image, float alpha, float duration);
Tween TweenAlpha(OpacityGroup& group, float alpha, float duration);
Tween TweenFill(Image& image, float fillAmount, float duration);

}  // namespace platform::tween
