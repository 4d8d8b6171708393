/*
 * Turns an element tree into JSON by walking it depth-first and reading names, flags, transforms
 * and components through their getters. DumpStage brings the layout up to date and hands the
 * canvas to DumpElement, which calls itself for the children. The R and J helpers give numbers and
 * vectors one rounded form. Keys come out in the order they are assigned, because ordered_json
 * keeps insertion order, so moving an assignment changes the output.
 */
#include "platform/ui/dump.hpp"

#include <cmath>

#include "platform/ui/animator.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/opacity_group.hpp"
#include "platform/ui/stage.hpp"

namespace platform {

using nlohmann::ordered_json;

namespace {
// Rounded to 1/1000 so that dumps compare across machines.
double R(float v) {
    // The arithmetic is in double: 0.12345 becomes 123.45, rounds to 123 and comes out as 0.123.
    const double r = std::round(static_cast<double>(v) * 1000.0) / 1000.0;
    // A small negative such as -0.0004 rounds to negative zero, which equals 0 but would print as
    // -0.0; this makes it plain 0.0.
    return r == 0 ? 0.0 : r;
}
ordered_json J(Vec2 v) {
    return ordered_json::array({R(v.x), R(v.y)});
}
ordered_json J(Vec3 v) {
    return ordered_json::array({R(v.x), R(v.y), R(v.z)});
}
ordered_json J(Color c) {
    return ordered_json::array({R(c.r), R(c.g), R(c.b), R(c.a)});
}
ordered_json J(Padding p) {
    return ordered_json::array({R(p.left), R(p.right), R(p.top), R(p.bottom)});
}
ordered_json J(RectF r) {
    return ordered_json{
        {"x", R(r.x)}, {"y", R(r.y)}, {"width", R(r.width)}, {"height", R(r.height)}};
}
const char* HName(text::HAlign a) {
    switch (a) {
        case text::HAlign::Left:
            return "left";
        case text::HAlign::Center:
            return "center";
        case text::HAlign::Right:
            return "right";
        case text::HAlign::Justified:
            return "justified";
    }
    return "left";
}
const char* VName(text::VAlign a) {
    switch (a) {
        case text::VAlign::Top:
            return "top";
        case text::VAlign::Middle:
            return "middle";
        case text::VAlign::Midline:
            return "midline";
        case text::VAlign::Bottom:
            return "bottom";
    }
    return "top";
}
}  // namespace

ordered_json DumpElement(const Element& e) {
    ordered_json j;
    j["name"] = e.name();
    j["shown"] = e.shown();
    j["anchoredPosition"] = J(e.anchoredPosition());
    j["sizeDelta"] = J(e.sizeDelta());
    j["localPosition"] = J(e.localPosition());
    j["localRotation"] = J(e.localRotation());
    j["localScale"] = J(e.localScale());
    j["rect"] = J(e.WorldRect());
    j["screenRect"] = J(e.ScreenRect());
    ordered_json behaviours = ordered_json::array();
    // The first cast that matches decides the entry, and a component that matches none is left
    // out. Apart from behaviours, each kind writes a fixed key, so a second component of that kind
    // on the same element replaces the first one's entry; both layout groups share layoutGroup.
    for (auto& c : e.components()) {
        if (auto* i = dynamic_cast<const Image*>(c.get())) {
            j["image"] = {{"picture", i->pictureName()},
                          {"color", J(i->color)},
                          {"fill", R(i->fillAmount)},
                          {"greyscale", i->greyscale}};
        } else if (auto* l = dynamic_cast<const Label*>(c.get())) {
            j["label"] = {{"text", l->text()},
                          {"color", J(l->color)},
                          {"fontSize", R(l->CurrentFontSize())},
                          {"hAlign", HName(l->hAlign())},
                          {"vAlign", VName(l->vAlign())}};
        } else if (auto* b = dynamic_cast<const Button*>(c.get())) {
            // This is the button's own flag, not CanClick, so a hidden button can still read true.
            j["button"] = {{"interactable", b->interactable}};
        } else if (auto* o = dynamic_cast<const OpacityGroup*>(c.get())) {
            j["opacity"] = R(o->alpha);
        } else if (auto* a = dynamic_cast<const Animator*>(c.get())) {
            // Starts as an object so that an animator without flags gives {} and not null.
            ordered_json flags = ordered_json::object();
            for (auto& [k, v] : a->flags()) flags[k] = v;
            j["animator"] = flags;
        } else if (auto* v = dynamic_cast<const VerticalLayoutGroup*>(c.get())) {
            j["layoutGroup"] = {
                {"type", "vertical"}, {"spacing", R(v->spacing)}, {"padding", J(v->padding)}};
        } else if (auto* g = dynamic_cast<const GridLayoutGroup*>(c.get())) {
            j["layoutGroup"] = {{"type", "grid"},
                                {"spacing", J(g->spacing)},
                                {"padding", J(g->padding)},
                                {"cellSize", J(g->cellSize)}};
        } else if (auto* f = dynamic_cast<const ContentSizeFitter*>(c.get())) {
            j["sizeFitter"] = {{"enabled", f->enabled()},
                               {"vertical", f->verticalPreferred ? "preferred" : "none"}};
        } else if (auto* bh = dynamic_cast<const Behaviour*>(c.get())) {
            // Type and enabled go in before Describe gets the entry, so they come first in it.
            ordered_json entry = {{"type", bh->TypeName()}, {"enabled", bh->enabled}};
            bh->Describe(entry);
            behaviours.push_back(std::move(entry));
        }
    }
    // Left out when there are none, while children is written even as an empty array.
    if (!behaviours.empty()) j["behaviours"] = behaviours;
    ordered_json children = ordered_json::array();
    for (std::size_t i = 0; i < e.childCount(); ++i) children.push_back(DumpElement(*e.Child(i)));
    j["children"] = children;
    return j;
}

ordered_json DumpStage(Stage& stage) {
    // Layout runs first so that the sizes and positions read below are up to date; DumpElement
    // alone does not do this.
    stage.UpdateLayout();
    ordered_json j;
    j["screen"] = {{"width", stage.width()},
                   {"height", stage.height()},
                   {"canvasScale", R(stage.canvasScale())}};
    j["root"] = DumpElement(stage.canvas());
    return j;
}

}  // namespace platform
