/*
 * Builds tweens that move, turn, scale, fade or fill UI objects. Each function pairs a getter with
 * a setter over one property, hands them to To or ToEuler with the target and duration, and links
 * the result to the lifetime of the object it touches. The single-axis versions write the other
 * axes back as they find them, so tweens on different axes of one object can run together.
 */
#include "platform/tween/element_tweens.hpp"

#include "platform/tween/value_tween.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/opacity_group.hpp"

namespace platform::tween {

// The getters and setters hold plain pointers: the link stops the tween before they dangle.

Tween TweenLocalX(Element& e, float x, float duration) {
    Element* p = &e;
    return To<float>([p] { return p->localPosition().x; },
                     [p](float v) {
                         // The position is read afresh on each call rather than captured once, so
                         // a y tween or other code moving the element meanwhile is not undone.
                         Vec3 pos = p->localPosition();
                         pos.x = v;
                         p->SetLocalPosition(pos);
                     },
                     x, duration)
        .SetLink(e.Lifetime());
}

Tween TweenLocalY(Element& e, float y, float duration) {
    Element* p = &e;
    return To<float>([p] { return p->localPosition().y; },
                     [p](float v) {
                         Vec3 pos = p->localPosition();
                         pos.y = v;
                         p->SetLocalPosition(pos);
                     },
                     y, duration)
        .SetLink(e.Lifetime());
}

Tween TweenLocalRotation(Element& e, Vec3 euler, float duration) {
    Element* p = &e;
    // ToEuler instead of To because angles wrap: from 350 to 10 degrees is a turn of 20, where
    // interpolating the plain numbers would turn 340 the other way.
    return ToEuler<Vec3>([p] { return p->localRotation(); },
                         [p](Vec3 v) { p->SetLocalRotation(v); }, euler, duration)
        .SetLink(e.Lifetime());
}

Tween TweenScaleX(Element& e, float x, float duration) {
    Element* p = &e;
    return To<float>([p] { return p->localScale().x; },
                     [p](float v) {
                         Vec3 s = p->localScale();
                         s.x = v;
                         p->SetLocalScale(s);
                     },
                     x, duration)
        .SetLink(e.Lifetime());
}

Tween TweenScaleY(Element& e, float y, float duration) {
    Element* p = &e;
    return To<float>([p] { return p->localScale().y; },
                     [p](float v) {
                         Vec3 s = p->localScale();
                         s.y = v;
                         p->SetLocalScale(s);
                     },
                     y, duration)
        .SetLink(e.Lifetime());
}

Tween TweenScale(Element& e, Vec3 scale, float duration) {
    Element* p = &e;
    // All three components are written on each call, so a TweenScaleX running on the same element
    // would compete for x, and the setter called last would decide.
    return To<Vec3>([p] { return p->localScale(); }, [p](Vec3 v) { p->SetLocalScale(v); }, scale,
                    duration)
        .SetLink(e.Lifetime());
}

Tween TweenAnchoredPosition(Element& e, Vec2 position, float duration) {
    Element* p = &e;
    // Both coordinates share one duration and ease here; TweenAnchoredX and TweenAnchoredY
    // together allow different ones.
    return To<Vec2>([p] { return p->anchoredPosition(); },
                    [p](Vec2 v) { p->SetAnchoredPosition(v); }, position, duration)
        .SetLink(e.Lifetime());
}

Tween TweenAnchoredX(Element& e, float x, float duration) {
    Element* p = &e;
    return To<float>([p] { return p->anchoredPosition().x; },
                     [p](float v) {
                         p->SetAnchoredPosition({v, p->anchoredPosition().y});
                     },
                     x, duration)
        .SetLink(e.Lifetime());
}

Tween TweenAnchoredY(Element& e, float y, float duration) {
    Element* p = &e;
    return To<float>([p] { return p->anchoredPosition().y; },
                     [p](float v) {
                         p->SetAnchoredPosition({p->anchoredPosition().x, v});
                     },
                     y, duration)
        .SetLink(e.Lifetime());
}

Tween TweenAlpha(Image& image, float alpha, float duration) {
    Image* p = &image;
    // The link is to the image's own lifetime, not to its element's, because `p` points at the
    // image.
    return To<float>([p] { return p->color.a; }, [p](float v) { p->color.a = v; }, alpha, duration)
        .SetLink(image.Lifetime());
}

Tween TweenAlpha(OpacityGroup& group, float alpha, float duration) {
    OpacityGroup* p = &group;
    // Changes the group's own alpha; no image colour is touched.
    return To<float>([p] { return p->alpha; }, [p](float v) { p->alpha = v; }, alpha, duration)
        .SetLink(group.Lifetime());
}

Tween TweenFill(Image& image, float fillAmount, float duration) {
    Image* p = &image;
    // The value is stored as it arrives, with no clamping at this point.
    return To<float>([p] { return p->fillAmount; }, [p](float v) { p->fillAmount = v; }, fillAmount,
                     duration)
        .SetLink(image.Lifetime());
}

}  // namespace platform::tween
