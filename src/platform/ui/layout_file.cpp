/*
 * Turns a JSON layout into a LayoutDocument: an element tree, named templates and checked
 * references. The constructor parses the text, merges base layouts and puts the roots on a stack.
 * Step pops elements, builds them with their components and pushes their children; once the stack
 * is empty, Finish binds scroll views and references by name. Helpers report bad input by throwing
 * Fault, which Step turns into an error string naming the element, and the first error ends the
 * build. Take then hands the document over.
 */
#include "platform/ui/layout_file.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/core/files.hpp"
#include "platform/ui/animator.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/opacity_group.hpp"
#include "platform/ui/scroll_view.hpp"

namespace platform {

using nlohmann::json;

namespace {

// One source shared by all builders, made on first use. It starts empty, which PictureNamed checks
// before calling it.
std::function<PicturePtr(const std::string&)>& PictureSource() {
    static std::function<PicturePtr(const std::string&)> source;
    return source;
}

// Without a source, or when the source returns null, the result is a picture with just its name
// set, so an unknown picture does not fail the layout.
PicturePtr PictureNamed(const std::string& name) {
    if (PictureSource()) {
        if (auto p = PictureSource()(name)) return p;
    }
    auto p = std::make_shared<Picture>();
    p->name = name;
    return p;
}

// A fault in the layout; the builder adds the file and the element.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The fallback covers an absent key only. A key that is present with the wrong type, null
// included, throws Fault; the readers below keep the same rule.
float Num(const json& j, const char* key, float fallback) {
    if (!j.contains(key)) return fallback;
    const json& v = j[key];
    if (!v.is_number()) throw Fault(std::string("\"") + key + "\" must be a number");
    return v.get<float>();
}

bool Bool(const json& j, const char* key, bool fallback) {
    if (!j.contains(key)) return fallback;
    const json& v = j[key];
    if (!v.is_boolean()) throw Fault(std::string("\"") + key + "\" must be true or false");
    return v.get<bool>();
}

std::string Str(const json& j, const char* key, const std::string& fallback) {
    if (!j.contains(key)) return fallback;
    const json& v = j[key];
    if (!v.is_string()) throw Fault(std::string("\"") + key + "\" must be a string");
    return v.get<std::string>();
}

// The key must exist, because operator[] on a const json object is undefined for a missing key.
// Callers test contains() first.
std::vector<float> Floats(const json& j, const char* key, std::size_t n) {
    const json& v = j[key];
    if (!v.is_array() || v.size() != n) {
        throw Fault(std::string("\"") + key + "\" must be an array of " + std::to_string(n) +
                    " numbers");
    }
    std::vector<float> out;
    for (auto& x : v) {
        if (!x.is_number()) throw Fault(std::string("\"") + key + "\" holds a non-number");
        out.push_back(x.get<float>());
    }
    return out;
}

Vec2 V2(const json& j, const char* key, Vec2 fallback) {
    if (!j.contains(key)) return fallback;
    auto f = Floats(j, key, 2);
    return {f[0], f[1]};
}

Vec3 V3(const json& j, const char* key, Vec3 fallback) {
    if (!j.contains(key)) return fallback;
    auto f = Floats(j, key, 3);
    return {f[0], f[1], f[2]};
}

// Takes a hex string or an array of four numbers. "#FF8000" gives about {1, 0.502, 0, 1}, with
// alpha 1 because the last two digits are absent. Array numbers are used as they stand, neither
// scaled nor clamped.
Color ColorOf(const json& j, const char* key, Color fallback) {
    if (!j.contains(key)) return fallback;
    const json& v = j[key];
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        // The digits are checked before std::stoi sees them, since it would read "1G" as 1 and
        // throw an exception of its own on "GG".
        const bool ok = (s.size() == 7 || s.size() == 9) && s[0] == '#' &&
                        s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
        if (!ok) throw Fault(std::string("\"") + key + "\" must be #RRGGBB or #RRGGBBAA");
        auto ch = [&](std::size_t i) {
            return static_cast<float>(std::stoi(s.substr(i, 2), nullptr, 16)) / 255.0f;
        };
        return {ch(1), ch(3), ch(5), s.size() == 9 ? ch(7) : 1.0f};
    }
    auto f = Floats(j, key, 4);
    return {f[0], f[1], f[2], f[3]};
}

Padding PaddingOf(const json& j) {
    if (!j.contains("padding")) return {};
    auto f = Floats(j, "padding", 4);
    return {f[0], f[1], f[2], f[3]};
}

ChildAlignment AlignmentOf(const json& j) {
    static const char* kNames[] = {"UpperLeft",  "UpperCenter",  "UpperRight",
                                   "MiddleLeft", "MiddleCenter", "MiddleRight",
                                   "LowerLeft",  "LowerCenter",  "LowerRight"};
    const std::string s = Str(j, "childAlignment", "UpperLeft");
    // The index is cast to ChildAlignment, so the order of the names must match the enum's values:
    // "MiddleCenter" gives 4.
    for (int i = 0; i < 9; ++i) {
        if (s == kNames[i]) return static_cast<ChildAlignment>(i);
    }
    throw Fault("unknown childAlignment \"" + s + "\"");
}

text::HAlign HAlignOf(const std::string& s) {
    if (s == "left") return text::HAlign::Left;
    if (s == "center") return text::HAlign::Center;
    if (s == "right") return text::HAlign::Right;
    if (s == "justified") return text::HAlign::Justified;
    throw Fault("unknown hAlign \"" + s + "\"");
}

text::VAlign VAlignOf(const std::string& s) {
    if (s == "top") return text::VAlign::Top;
    if (s == "middle") return text::VAlign::Middle;
    if (s == "midline") return text::VAlign::Midline;
    if (s == "bottom") return text::VAlign::Bottom;
    throw Fault("unknown vAlign \"" + s + "\"");
}

// A scroll view whose content and viewport are still names, because they may belong to elements
// built later. Finish looks them up below scope and uses path in its error messages.
struct PendingScroll {
    Handle<ScrollView> view;
    std::string content, viewport, path;
    Element* scope;
};

// Makes one component from its JSON object; a type not handled here is asked of BehaviourRegistry.
// Bad input throws Fault, while keys that are not read are ignored. The element's children do not
// exist yet, so nothing here may look them up.
std::unique_ptr<Component> MakeComponent(const json& c, std::vector<PendingScroll>& scrolls,
                                         Element* scope, const std::string& path) {
    if (!c.is_object()) throw Fault("a component must be an object");
    const std::string type = Str(c, "type", "");
    if (type.empty()) throw Fault("a component has no \"type\"");
    if (type == "Image") {
        auto i = std::make_unique<Image>();
        const std::string pic = Str(c, "picture", "");
        if (!pic.empty()) i->picture = PictureNamed(pic);
        i->color = ColorOf(c, "color", i->color);
        i->fillAmount = Num(c, "fill", 1);
        i->greyscale = Bool(c, "greyscale", false);
        i->takesHits = Bool(c, "takesHits", true);
        return i;
    }
    if (type == "Label") {
        auto l = std::make_unique<Label>();
        l->SetText(Str(c, "text", ""));
        l->SetFontSize(Num(c, "fontSize", l->fontSize()));
        l->SetAlignment(HAlignOf(Str(c, "hAlign", "left")), VAlignOf(Str(c, "vAlign", "top")));
        // With only "minFontSize": 80 given, the default maximum of 72 is raised and the range
        // becomes 80..80.
        l->SetFontSizeRange(Num(c, "minFontSize", l->minFontSize()),
                            Num(c, "maxFontSize", l->maxFontSize()));
        l->SetAutoSize(Bool(c, "autoSize", false));
        l->color = ColorOf(c, "color", l->color);
        l->wrap = Bool(c, "wrap", true);
        l->takesHits = Bool(c, "takesHits", false);
        return l;
    }
    if (type == "Button") {
        auto b = std::make_unique<Button>();
        b->interactable = Bool(c, "interactable", true);
        return b;
    }
    if (type == "VerticalLayoutGroup") {
        auto g = std::make_unique<VerticalLayoutGroup>();
        g->spacing = Num(c, "spacing", 0);
        g->padding = PaddingOf(c);
        g->childAlignment = AlignmentOf(c);
        g->controlChildWidth = Bool(c, "controlChildWidth", false);
        return g;
    }
    if (type == "GridLayoutGroup") {
        auto g = std::make_unique<GridLayoutGroup>();
        g->cellSize = V2(c, "cellSize", g->cellSize);
        g->spacing = V2(c, "spacing", g->spacing);
        g->padding = PaddingOf(c);
        // The fraction is cut off before the check, so 2.7 gives 2 columns, while 0.9 gives 0 and
        // is refused.
        g->columnCount = static_cast<int>(Num(c, "columnCount", 1));
        if (g->columnCount < 1) throw Fault("\"columnCount\" must be at least 1");
        g->childAlignment = AlignmentOf(c);
        return g;
    }
    if (type == "ContentSizeFitter") {
        auto f = std::make_unique<ContentSizeFitter>();
        const std::string v = Str(c, "vertical", "preferred");
        if (v != "preferred" && v != "none") throw Fault("\"vertical\" must be preferred or none");
        f->verticalPreferred = v == "preferred";
        f->SetEnabled(Bool(c, "enabled", true));
        return f;
    }
    if (type == "OpacityGroup") {
        auto g = std::make_unique<OpacityGroup>();
        g->alpha = Num(c, "alpha", 1);
        g->interactable = Bool(c, "interactable", true);
        g->blocksHits = Bool(c, "blocksHits", true);
        return g;
    }
    if (type == "Animator") {
        auto a = std::make_unique<Animator>();
        if (c.contains("flags")) {
            if (!c["flags"].is_object()) throw Fault("\"flags\" must be an object");
            for (auto& [k, v] : c["flags"].items()) {
                if (!v.is_boolean()) throw Fault("flag \"" + k + "\" must be true or false");
                a->SetBool(k, v.get<bool>());
            }
        }
        return a;
    }
    if (type == "ScrollView") {
        auto s = std::make_unique<ScrollView>();
        s->vertical = Bool(c, "vertical", true);
        s->horizontal = Bool(c, "horizontal", false);
        s->inertia = Bool(c, "inertia", true);
        s->clamp = Bool(c, "clamp", true);
        s->decelerationRate = Num(c, "decelerationRate", s->decelerationRate);
        s->takesWheel = Bool(c, "wheel", true);
        s->enabled = Bool(c, "enabled", true);
        const std::string content = Str(c, "content", "");
        if (content.empty()) throw Fault("a ScrollView needs \"content\"");
        // Returning the unique_ptr moves ownership only, so the component keeps the address the
        // handle was made from.
        scrolls.push_back({s.get(), content, Str(c, "viewport", ""), path, scope});
        return s;
    }
    // An empty object stands in for absent settings, so the registry is given an object either
    // way.
    static const json kEmpty = json::object();
    const json& settings = c.contains("settings") ? c["settings"] : kEmpty;
    if (!settings.is_object()) throw Fault("\"settings\" must be an object");
    auto b = BehaviourRegistry::Create(type, settings);
    if (!b) throw Fault("unknown component or behaviour type \"" + type + "\"");
    b->enabled = Bool(c, "enabled", true);
    return b;
}

// Counts an element with all its descendants, for the progress total: a root with two children,
// one of which has a child, gives 4. A malformed entry counts as one and is reported when Step
// reaches it.
std::size_t CountElements(const json& e) {
    std::size_t n = 1;
    if (e.is_object() && e.contains("children") && e["children"].is_array()) {
        for (auto& c : e["children"]) n += CountElements(c);
    }
    return n;
}

}  // namespace

// What is kept between calls to Step. Items point into doc, so doc must not be changed once the
// stack is filled. The back of the stack is the next element to build.
struct LayoutBuilder::State {
    std::string file;
    json doc;
    LayoutDocument out;
    struct Item {
        const json* j;
        Element* parent;  // null: a root
        std::string path;
        std::string templ;  // for roots: template name, empty for the screen root
        Element* scope;     // the root of its tree (set when the root is made)
    };
    std::vector<Item> stack;
    std::vector<PendingScroll> scrolls;
    std::size_t total = 1, built = 0;
    bool finished = false;
};

namespace {
// A layout may name a "base" layout in the same folder: it is that layout with this one's root
// components and children added after the base root's, and its templates and references added
// (this layout's win on a name).
bool WithBase(json& doc, const std::string& file, const std::filesystem::path& folder, int depth,
              std::string& error) {
    if (!doc.is_object() || !doc.contains("base")) return true;
    const json& name = doc["base"];
    if (!name.is_string() || name.get_ref<const std::string&>().find('/') != std::string::npos) {
        error = file + ": \"base\" must name a layout file of the same folder";
        return false;
    }
    const std::string baseFile = name.get<std::string>();
    // The layout itself has depth 0, so a chain may hold at most four bases. The limit also ends a
    // chain that loops back on itself, which is reported as a base that cannot be read.
    auto text = depth < 4 ? ReadFile(folder / baseFile) : std::nullopt;
    // With exceptions turned off, malformed JSON gives a discarded value, which the next test
    // catches.
    json base = text ? json::parse(*text, nullptr, false) : json();
    if (!text || base.is_discarded() || !base.is_object() || !base.contains("root") ||
        !base["root"].is_object()) {
        error = file + ": base layout " + baseFile + " cannot be read";
        return false;
    }
    // The base's own base is merged first, so when A names B and B names C, the root's children
    // come in the order C, B, A.
    if (!WithBase(base, baseFile, folder, depth + 1, error)) return false;
    // Just the two lists below are taken from this root; its name, anchors and other keys give way
    // to those of the base root.
    const json& own = doc.contains("root") ? doc["root"] : json::object();
    json& root = base["root"];
    for (const char* list : {"components", "children"}) {
        if (!own.is_object() || !own.contains(list)) continue;
        if (!own[list].is_array() || (root.contains(list) && !root[list].is_array())) {
            error = file + ": \"" + list + "\" of the root must be a list";
            return false;
        }
        // When the base root has no such list, operator[] inserts null and push_back turns that
        // into an array.
        for (const auto& item : own[list]) root[list].push_back(item);
    }
    for (const char* map : {"templates", "references"}) {
        if (!doc.contains(map)) continue;
        if (!doc[map].is_object() || (base.contains(map) && !base[map].is_object())) {
            error = file + ": \"" + map + "\" must be an object";
            return false;
        }
        // Entries are replaced whole: a template that the base also has is not merged with the
        // base's version.
        for (const auto& [key, value] : doc[map].items()) base[map][key] = value;
    }
    // Top-level keys of this layout other than the root, templates and references are dropped
    // here, "base" included.
    doc = std::move(base);
    return true;
}
}  // namespace

// Affects pictures made from now on, in builders already under way too. An empty function brings
// back the default.
void LayoutBuilder::SetPictureSource(std::function<PicturePtr(const std::string&)> source) {
    PictureSource() = std::move(source);
}

// Prepares the work but builds no element. On failure it sets error_ and returns, and the first
// Step then returns true at once.
LayoutBuilder::LayoutBuilder(std::string_view text, std::string file, std::filesystem::path folder)
    : s_(std::make_unique<State>()) {
    s_->file = std::move(file);
    // Copied from the state, because the parameter has just been moved from.
    s_->out.file = s_->file;
    s_->doc = json::parse(text, nullptr, false);
    if (s_->doc.is_discarded()) {
        error_ = s_->file + ": not valid JSON";
        return;
    }
    if (!WithBase(s_->doc, s_->file, folder, 0, error_)) return;
    if (!s_->doc.is_object() || !s_->doc.contains("root") || !s_->doc["root"].is_object()) {
        error_ = s_->file + ": a layout needs a \"root\" element object";
        return;
    }
    // Counted after the merge, so elements that come from a base are part of the total.
    s_->total = CountElements(s_->doc["root"]);
    if (s_->doc.contains("templates")) {
        const json& t = s_->doc["templates"];
        if (!t.is_object()) {
            error_ = s_->file + ": \"templates\" must be an object of elements";
            return;
        }
        // Pushed in reverse so that the screen root is built first, then templates in order.
        std::vector<std::pair<std::string, const json*>> list;
        for (auto& [name, e] : t.items()) list.push_back({name, &e});
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            s_->stack.push_back({it->second, nullptr, "template " + it->first, it->first, nullptr});
            s_->total += CountElements(*it->second);
        }
    }
    s_->stack.push_back({&s_->doc["root"], nullptr, "", "", nullptr});
}

LayoutBuilder::~LayoutBuilder() = default;

// Elements built over elements counted: 3 of 12 gives 0.25. After a failed element it stays where
// the build stopped.
float LayoutBuilder::progress() const {
    if (s_->finished) return 1;
    return s_->total ? static_cast<float>(s_->built) / static_cast<float>(s_->total) : 0;
}

// Builds depth first from the top of the stack and runs Finish in the same call that empties it. A
// budget of 0 makes no progress, so a caller looping until true must pass at least 1.
bool LayoutBuilder::Step(std::size_t budget) {
    if (failed() || s_->finished) return true;
    for (std::size_t n = 0; n < budget && !s_->stack.empty(); ++n) {
        // Moved out as a value, because pushing the children below may reallocate the stack.
        State::Item item = std::move(s_->stack.back());
        s_->stack.pop_back();
        const json& j = *item.j;
        std::string path = item.path;
        try {
            if (!j.is_object()) throw Fault("an element must be an object");
            if (!j.contains("name") || !j["name"].is_string()) {
                throw Fault("an element needs a \"name\" string");
            }
            const std::string name = j["name"].get<std::string>();
            // The path for error messages: "Screen" for the screen root, "Screen/Panel" for its
            // child, "template Row: Row" for a template's root and "template Row: Row/Icon" below
            // that.
            path = item.path.empty() ? name
                   : item.parent     ? item.path + "/" + name
                                     : item.path + ": " + name;
            auto e = std::make_unique<Element>(name);
            // Must come before the explicit keys: the setters below fall back to the values set
            // here, so "stretch" with its own "sizeDelta" keeps the stretched anchors and takes
            // the given size.
            if (Bool(j, "stretch", false)) {
                e->SetAnchors({0, 0}, {1, 1});
                e->SetSizeDelta({0, 0});
            }
            e->SetAnchors(V2(j, "anchorMin", e->anchorMin()), V2(j, "anchorMax", e->anchorMax()));
            e->SetPivot(V2(j, "pivot", e->pivot()));
            e->SetAnchoredPosition(V2(j, "anchoredPosition", e->anchoredPosition()));
            e->SetSizeDelta(V2(j, "sizeDelta", e->sizeDelta()));
            e->SetLocalRotation(V3(j, "rotation", e->localRotation()));
            e->SetLocalScale(V3(j, "scale", e->localScale()));
            e->SetShown(Bool(j, "shown", true));
            e->survivesScreenChange = Bool(j, "survives", false);
            e->clipsChildren = Bool(j, "clip", false);
            // All elements of a tree share its root as scope, so a scroll view in a template finds
            // names in that template and not in the screen.
            Element* scope = item.scope ? item.scope : e.get();
            if (j.contains("components")) {
                if (!j["components"].is_array()) throw Fault("\"components\" must be an array");
                for (auto& c : j["components"]) {
                    e->AddComponent(MakeComponent(c, s_->scrolls, scope, path));
                }
            }
            if (j.contains("children") && !j["children"].is_array()) {
                throw Fault("\"children\" must be an array");
            }
            // The raw pointer is kept because e is moved from next, and the children need their
            // parent.
            Element* made = e.get();
            if (item.parent) {
                // Attached only once its components are made; if one of them throws, e is
                // destroyed and the tree never holds a half-built element.
                item.parent->AddChild(std::move(e));
            } else if (item.templ.empty()) {
                s_->out.root = std::move(e);
            } else {
                // Filed under its key in "templates", which may differ from the element's own
                // name.
                s_->out.templates[item.templ] = std::move(e);
            }
            if (j.contains("children")) {
                const json& kids = j["children"];
                // Pushed last to first, so for A, B, C the top is A. Its whole subtree is built
                // before B, and AddChild receives siblings in file order. The countdown form also
                // copes with an empty list, as the index is unsigned.
                for (std::size_t i = kids.size(); i-- > 0;) {
                    s_->stack.push_back({&kids[i], made, path, "", scope});
                }
            }
        } catch (const std::exception& ex) {
            // Other standard exceptions, such as those of the JSON library, get the same treatment
            // as Fault. When the element's name is missing, path is still that of its parent.
            error_ =
                s_->file + ": element \"" + (path.empty() ? "(root)" : path) + "\": " + ex.what();
            return true;
        }
        ++s_->built;
    }
    if (s_->stack.empty()) Finish();
    return s_->finished || failed();
}

// Runs after the last element is built, when names can be resolved. An error returns with finished
// still false, and Step then reports the failure.
void LayoutBuilder::Finish() {
    for (auto& p : s_->scrolls) {
        Element* content = p.scope->Find(p.content);
        if (!content) {
            error_ = s_->file + ": element \"" + p.path + "\": ScrollView content \"" + p.content +
                     "\" not found";
            return;
        }
        p.view->content = content;
        // The viewport is optional; without a name the view keeps the one it was made with.
        if (!p.viewport.empty()) {
            Element* viewport = p.scope->Find(p.viewport);
            if (!viewport) {
                error_ = s_->file + ": element \"" + p.path + "\": ScrollView viewport \"" +
                         p.viewport + "\" not found";
                return;
            }
            p.view->viewport = viewport;
        }
    }
    if (s_->doc.contains("references")) {
        const json& refs = s_->doc["references"];
        if (!refs.is_object()) {
            error_ = s_->file + ": \"references\" must be an object";
            return;
        }
        for (auto& [ref, target] : refs.items()) {
            if (!target.is_string()) {
                error_ = s_->file + ": reference \"" + ref + "\" must name an element";
                return;
            }
            const std::string name = target.get<std::string>();
            // A reference may name an element in the screen tree or a template by its key;
            // elements inside templates are not searched. The root is set by now, since it is
            // built first and a failure there ends the build.
            if (!s_->out.root->Find(name) && !s_->out.templates.count(name)) {
                error_ = s_->file + ": reference \"" + ref + "\" names no element \"" + name + "\"";
                return;
            }
            s_->out.references[ref] = name;
        }
    }
    s_->finished = true;
}

// Moves the document out, so call it once, after Step has returned true and failed() is false.
LayoutDocument LayoutBuilder::Take() {
    return std::move(s_->out);
}

namespace {
// The budget is 1,048,576 elements a call, so one call does for ordinary layouts and the loop
// covers larger ones.
std::optional<LayoutDocument> BuildAll(LayoutBuilder& b, std::string* error) {
    while (!b.Step(1 << 20)) {
    }
    if (b.failed()) {
        if (error) *error = b.error();
        return std::nullopt;
    }
    return b.Take();
}
}  // namespace

std::optional<LayoutDocument> LoadLayoutText(std::string_view text, std::string file,
                                             std::string* error) {
    // No folder is passed, so a "base" in the text is looked for by its bare file name.
    LayoutBuilder b(text, std::move(file));
    return BuildAll(b, error);
}

std::optional<LayoutDocument> LoadLayoutFile(const std::filesystem::path& path,
                                             std::string* error) {
    auto text = ReadFile(path);
    if (!text) {
        if (error) *error = path.string() + ": cannot be read";
        return std::nullopt;
    }
    // Build errors name the file without its folder; the folder is passed on so that a "base"
    // beside this file is found.
    LayoutBuilder b(*text, path.filename().string(), path.parent_path());
    return BuildAll(b, error);
}

// The template is only read, so it can be copied again. The parent owns the copy, and the
// reference is valid as long as the parent keeps that child.
Element& Instantiate(const Element& templ, Element& parent) {
    return parent.AddChild(templ.Clone());
}

}  // namespace platform
