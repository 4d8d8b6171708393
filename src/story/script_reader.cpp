#include "story/script_reader.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "catalogue/episode.hpp"
#include "catalogue/serie.hpp"
#include "catalogue/user.hpp"
#include "platform/core/log.hpp"
#include "story/number_format.hpp"
#include "story/variable_ops.hpp"

namespace morvane {
namespace {
using PT = Variables::PassageType;
using VA = Variables::TextVerticalAlign;

// A bad value is quoted in the message, cut so that a huge attribute cannot flood the log.
std::string Quote(std::string_view value) {
    constexpr std::size_t kMax = 40;
    std::string out = "\"";
    out += value.substr(0, kMax);
    if (value.size() > kMax) out += "...";
    return out + "\"";
}

std::string Tag(pugi::xml_node node) {
    return "<" + std::string(node.name()) + ">";
}

template <class Fn>
bool EachElement(pugi::xml_node parent, Fn&& fn) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && !fn(c)) return false;
    }
    return true;
}

struct Keyword {
    const char* text;
    PT kind;
};
constexpr Keyword kKinds[] = {
    {"narration", PT::Narration},
    {"dialog", PT::Dialog},
    {"choice", PT::Choice},
    {"info", PT::Info},
    {"condition", PT::Condition},
    {"variable", PT::Variable},
    {"end", PT::End},
    {"deadend", PT::DeadEnd},
    {"achievement", PT::Achievement},
    {"jump", PT::Jump},
};

}  // namespace

// The reading of one passage element's values, each failing with a message that names the
// element and the missing or bad item.
class ScriptReader::PassageRead {
  public:
    explicit PassageRead(ScriptReader& r) : r_(r) {}

    bool Child(pugi::xml_node parent, const char* name, pugi::xml_node& out) {
        out = parent.child(name);
        if (out) return true;
        return r_.Fail(parent, name, Tag(parent) + " has no child <" + name + ">");
    }
    bool Attr(pugi::xml_node node, const char* name, pugi::xml_attribute& out) {
        out = node.attribute(name);
        if (out) return true;
        return r_.Fail(node, name, Tag(node) + " has no attribute \"" + name + "\"");
    }
    bool Text(pugi::xml_node parent, const char* name, std::string& out) {
        pugi::xml_node child;
        return Child(parent, name, child) && r_.InnerText(child, out);
    }
    bool Decimal(pugi::xml_node node, const char* name, float& out) {
        pugi::xml_attribute a;
        if (!Attr(node, name, a)) return false;
        if (auto v = ParseDecimal(a.value())) {
            out = *v;
            return true;
        }
        return r_.Fail(node, name,
                       "attribute \"" + std::string(name) + "\" of " + Tag(node) +
                           " is not a decimal: " + Quote(a.value()));
    }
    bool LocalDecimal(pugi::xml_node node, const char* name, float& out) {
        pugi::xml_attribute a;
        if (!Attr(node, name, a)) return false;
        if (auto v = ParseLocalDecimal(a.value(), r_.options_.decimalSeparator)) {
            out = *v;
            return true;
        }
        return r_.Fail(node, name,
                       "attribute \"" + std::string(name) + "\" of " + Tag(node) +
                           " is not a decimal in the device's number format (separator '" +
                           std::string(1, r_.options_.decimalSeparator) +
                           "'): " + Quote(a.value()));
    }
    bool Integer(pugi::xml_node node, const char* name, int32_t& out) {
        pugi::xml_attribute a;
        if (!Attr(node, name, a)) return false;
        if (auto v = ParseInteger(a.value())) {
            out = *v;
            return true;
        }
        return r_.Fail(node, name,
                       "attribute \"" + std::string(name) + "\" of " + Tag(node) +
                           " is not an integer: " + Quote(a.value()));
    }
    // Child `name` with attributes x, y (and z) as decimals.
    bool Vector(pugi::xml_node parent, const char* name, Vector3& out, bool withZ = false) {
        pugi::xml_node c;
        out = Vector3{};
        return Child(parent, name, c) && Decimal(c, "x", out.x) && Decimal(c, "y", out.y) &&
               (!withZ || Decimal(c, "z", out.z));
    }
    bool Format(pugi::xml_node parent, int32_t& height) {
        pugi::xml_node c;
        return Child(parent, "format", c) && Integer(c, "height", height);
    }
    template <class Insets>
    bool Sides(pugi::xml_node parent, const char* name, Insets& out) {
        pugi::xml_node c;
        return Child(parent, name, c) && LocalDecimal(c, "top", out.top) &&
               LocalDecimal(c, "bottom", out.bottom) && LocalDecimal(c, "left", out.left) &&
               LocalDecimal(c, "right", out.right);
    }

    bool Background(pugi::xml_node parent, morvane::Background& out) {
        pugi::xml_node c;
        std::string image;
        if (!Child(parent, "background", c) || !Text(c, "image", image)) return false;
        Vector3 position, scale;
        if (!Vector(c, "position", position) || !Vector(c, "scale", scale)) return false;
        out = morvane::Background(std::move(image), position, scale);
        return true;
    }

    bool Entity(pugi::xml_node node, std::vector<morvane::Entity>& out) {
        std::string name, sprite, opacityText;
        Vector3 position, rotation, scale;
        if (!Text(node, "name", name) || !Text(node, "sprite", sprite) ||
            !Vector(node, "position", position) || !Vector(node, "rotation", rotation, true) ||
            !Vector(node, "scale", scale)) {
            return false;
        }
        pugi::xml_node opacityNode;
        if (!Child(node, "opacity", opacityNode) || !r_.InnerText(opacityNode, opacityText)) {
            return false;
        }
        auto opacity = ParseDecimal(opacityText);
        if (!opacity) {
            return r_.Fail(opacityNode, "opacity",
                           "text of <opacity> is not a decimal: " + Quote(opacityText));
        }
        out.emplace_back(std::move(name), std::move(sprite), position, rotation, scale, *opacity);
        return true;
    }

    bool Entities(pugi::xml_node list, std::vector<morvane::Entity>& out) {
        return EachElement(list, [&](pugi::xml_node c) { return Entity(c, out); });
    }

    bool Animation(pugi::xml_node node, std::vector<AnimPatches>& out) {
        pugi::xml_attribute insert, loops, value, path, ease, easeLoopType;
        if (!Attr(node, "insert", insert)) return false;
        Variables::Op op = Variables::Op::Append;
        float insertTime = 0;
        if (*insert.value() != '\0') {
            op = Variables::Op::Insert;
            if (!Decimal(node, "insert", insertTime)) return false;
        }
        if (!Attr(node, "easeLoops", loops)) return false;
        int32_t easeLoops = 0;
        if (*loops.value() != '\0' && !Integer(node, "easeLoops", easeLoops)) return false;
        float easeTime = 0;
        if (!Attr(node, "value", value) || !Attr(node, "path", path) || !Attr(node, "ease", ease) ||
            !Decimal(node, "easeTime", easeTime) || !Attr(node, "easeLoopType", easeLoopType)) {
            return false;
        }
        if (auto number = ParseDecimal(value.value())) {
            out.emplace_back(op, path.value(), *number, ease.value(), easeTime, easeLoops,
                             easeLoopType.value(), insertTime);
        } else {
            out.emplace_back(op, path.value(), std::string(value.value()), ease.value(), easeTime,
                             easeLoops, easeLoopType.value(), insertTime);
        }
        return true;
    }

    bool TextBlock(pugi::xml_node node, TextList& out) {
        auto block = std::make_shared<Quorvel::Text>();
        if (pugi::xml_node bg = node.child("background")) {
            if (!r_.InnerText(bg, block->background)) return false;
        }
        std::string valign;
        if (!Text(node, "valign", valign)) return false;
        block->vAlign = valign == "center" ? VA::Center : valign == "bottom" ? VA::Bottom : VA::Top;
        if (pugi::xml_node speaker = node.child("speaker")) {
            if (!r_.InnerText(speaker, block->speaker)) return false;
        }
        if (!Text(node, "text", block->text) || !Sides(node, "margin", block->margin) ||
            !Sides(node, "padding", block->padding)) {
            return false;
        }
        out.push_back(std::move(block));
        return true;
    }

    bool Option(pugi::xml_node node, std::vector<Choice>& out) {
        Choice option;
        pugi::xml_node list;
        if (!Vector(node, "position", option.position) || !Vector(node, "scale", option.scale) ||
            !Format(node, option.height) || !Child(node, "entities", list) ||
            !Entities(list, option.L_Entities) || !Background(node, *option.background)) {
            return false;
        }
        std::string valign;
        if (!Text(node, "valign", valign)) return false;
        option.vAlign = valign == "top" ? VA::Top : valign == "bottom" ? VA::Bottom : VA::Center;
        if (!Sides(node, "margin", *option.margin) || !Text(node, "text", option.text) ||
            !Text(node, "target", option.target)) {
            return false;
        }
        out.push_back(std::move(option));
        return true;
    }

    bool Branch(pugi::xml_node node, std::vector<Condition>& out) {
        Condition branch;
        if (!Text(node, "target", branch.target)) return false;
        if (pugi::xml_node e = node.child("expression")) {
            branch.expression.emplace();
            if (!r_.InnerText(e, *branch.expression)) return false;
        }
        out.push_back(std::move(branch));
        return true;
    }

  private:
    ScriptReader& r_;
};

bool ScriptReader::Fail(pugi::xml_node where, std::string item, std::string what) {
    failed_ = true;
    fault_ = ScriptFault{};
    fault_.element = where ? where.name() : "";
    fault_.item = std::move(item);
    std::tie(fault_.line, fault_.column) = Locate(where ? where.offset_debug() : -1);
    std::string message = "Script malformed: ";
    if (!passageId_.empty()) message += "passage " + Quote(passageId_) + ": ";
    message += what;
    if (fault_.line > 0) {
        message += " (line " + std::to_string(fault_.line) + ", column " +
                   std::to_string(fault_.column) + ")";
    }
    fault_.message = message;
    platform::Log::Error(message);
    return false;
}

std::pair<int, int> ScriptReader::Locate(std::ptrdiff_t offset) const {
    if (offset < 0 || text_.empty()) return {0, 0};
    const auto end = static_cast<std::size_t>(
        std::min<std::ptrdiff_t>(offset, static_cast<std::ptrdiff_t>(text_.size())));
    const std::string_view before = text_.substr(0, end);
    const auto lines = std::count(before.begin(), before.end(), '\n');
    const std::size_t lineStart =
        before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return {static_cast<int>(lines) + 1, static_cast<int>(end - lineStart) + 1};
}

bool ScriptReader::InnerText(pugi::xml_node node, std::string& out) {
    out.clear();
    // Each node below costs one unit and each text its length, so that nested elements read
    // by several passages cannot make the reading quadratic in the script's size.
    auto charge = [&](std::size_t cost) {
        if (cost > budget_) return false;
        budget_ -= cost;
        return true;
    };
    auto isText = [](pugi::xml_node n) {
        return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
    };
    pugi::xml_node cur = node.first_child();
    if (cur && !cur.next_sibling() && isText(cur)) {  // the usual case: one text
        const char* v = cur.value();
        const std::size_t n = std::strlen(v);
        if (!charge(n + 1))
            return Fail(node, node.name(), "text below " + Tag(node) + " is too large to read");
        out.assign(v, n);
        return true;
    }
    while (cur) {
        std::size_t n = 0;
        if (isText(cur)) n = std::strlen(cur.value());
        if (!charge(n + 1))
            return Fail(node, node.name(), "text below " + Tag(node) + " is too large to read");
        if (n) out.append(cur.value(), n);
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur != node && !cur.next_sibling()) cur = cur.parent();
        if (cur == node) break;
        cur = cur.next_sibling();
    }
    return true;
}

bool ScriptReader::Load(std::string_view text) {
    text_ = text;
    failed_ = false;
    fault_ = ScriptFault{};
    passageId_.clear();
    budget_ = 8 * text.size() + 65536;
    const pugi::xml_parse_result result = doc_.load_buffer(text.data(), text.size());
    if (result) return true;
    doc_.reset();
    failed_ = true;
    std::tie(fault_.line, fault_.column) = Locate(result.offset);
    fault_.message = std::string("Script malformed: not an XML document: ") + result.description();
    if (fault_.line > 0) {
        fault_.message += " (line " + std::to_string(fault_.line) + ", column " +
                          std::to_string(fault_.column) + ")";
    }
    platform::Log::Error(fault_.message);
    return false;
}

bool ScriptReader::Read(std::string_view text, Episode& episode) {
    return Load(text) && ReadLoaded(episode);
}

bool ScriptReader::ReadLoaded(Episode& episode) {
    // Document order, any depth; pugixml walks the tree without recursion.
    struct Collect : pugi::xml_tree_walker {
        std::vector<pugi::xml_node> globals, locals, passages;
        bool for_each(pugi::xml_node& node) override {
            const char* name = node.name();  // "" for text nodes
            if (name[0] == 'p') {
                if (std::strcmp(name, "passage") == 0) passages.push_back(node);
            } else if (name[0] == 'g') {
                if (std::strcmp(name, "global") == 0) globals.push_back(node);
            } else if (name[0] == 'l') {
                if (std::strcmp(name, "local") == 0) locals.push_back(node);
            }
            return true;
        }
    } found;
    doc_.traverse(found);
    const auto& globals = found.globals;
    const auto& locals = found.locals;
    const auto& passages = found.passages;
    for (pugi::xml_node g : globals) {
        if (!AddGlobalVariable(g, episode)) return false;
    }
    for (pugi::xml_node l : locals) {
        if (!AddLocalVariable(l, episode)) return false;
    }
    if (passages.empty()) {
        return Fail(doc_.document_element(), "passage", "the script holds no <passage> element");
    }
    episode.D_Passage.reserve(episode.D_Passage.size() + passages.size());
    bool first = true;
    for (pugi::xml_node p : passages) {
        if (!AddPassage(p, episode)) return false;
        if (first) {
            episode.idFirstPassage = p.attribute("id").value();
            first = false;
        }
    }
    return true;
}

bool ScriptReader::AddGlobalVariable(pugi::xml_node node, Episode& episode) {
    return Declare(node, episode, true);
}

bool ScriptReader::AddLocalVariable(pugi::xml_node node, Episode& episode) {
    return Declare(node, episode, false);
}

bool ScriptReader::Declare(pugi::xml_node node, Episode& episode, bool global) {
    passageId_.clear();
    VarMap& init = global ? episode.D_Global_Init : episode.D_Local_Init;
    init.clear();
    PassageRead read(*this);
    const bool ok = EachElement(node, [&](pugi::xml_node c) {
        pugi::xml_attribute type, name;
        if (!read.Attr(c, "type", type)) return false;
        const std::string_view t = type.value();
        if (t != "integer" && t != "boolean" && t != "string") return true;
        if (!read.Attr(c, "name", name)) return false;
        if (init.contains(name.value())) {
            return Fail(c, "name",
                        "variable " + Quote(name.value()) + " is declared twice in " + Tag(node));
        }
        if (t == "integer")
            init.try_emplace(name.value(), name.value(), int32_t{0});
        else if (t == "boolean")
            init.try_emplace(name.value(), name.value(), false);
        else
            init.try_emplace(name.value(), name.value(), std::string());
        return true;
    });
    if (!ok) return false;

    if (global && options_.carryOverGlobals && Variables::user && Variables::currentSerie) {
        const SerieInfo* serie = Variables::user->D_SerieInfo.get(Variables::serieSlug);
        const SeasonInfo* season =
            serie ? serie->D_SeasonInfo.get(Variables::idCurrentSeason) : nullptr;
        const EpisodeInfo* info =
            season ? season->D_EpisodeInfo.get(Variables::idCurrentEpisode) : nullptr;
        if (info && info->idPrevious) {
            if (const Episode* previous =
                    Variables::currentSerie->D_Episode.get(*info->idPrevious)) {
                CarryOverGlobals(previous->D_Global_Finish, init);
            }
        }
    }
    VarMap& current = global ? episode.D_Global_Current : episode.D_Local_Current;
    if (current.empty()) CopyVar(init, current);
    return true;
}

bool ScriptReader::AddPassage(pugi::xml_node node, Episode& episode) {
    PassageRead read(*this);
    const pugi::xml_attribute idAttr = node.attribute("id");
    passageId_ = idAttr.value();
    if (options_.dev) {
        if (!idAttr) return Fail(node, "id", Tag(node) + " has no attribute \"id\"");
        platform::Log::Info(idAttr.value());
    }

    std::vector<Entity> entities;
    std::vector<AnimPatches> animations;
    std::vector<Choice> choices;
    std::vector<Condition> conditions;
    std::vector<std::string> updates;
    TextList textes;
    Background background;
    std::string idNext;
    Vector3 position, scale;
    int32_t slotHeight = 0;

    if (pugi::xml_node list = node.child("entities")) {
        if (!read.Entities(list, entities)) return false;
    }
    if (pugi::xml_node list = node.child("animations")) {
        if (!EachElement(list, [&](pugi::xml_node c) { return read.Animation(c, animations); })) {
            return false;
        }
    }
    pugi::xml_attribute typeAttr;
    if (!read.Attr(node, "type", typeAttr)) return false;
    PT kind = PT::Narration;
    bool known = false;
    for (const auto& k : kKinds) {
        if (std::strcmp(typeAttr.value(), k.text) == 0) {
            kind = k.kind;
            known = true;
            break;
        }
    }
    auto textes_ = [&](pugi::xml_node list) {
        return EachElement(list, [&](pugi::xml_node c) { return read.TextBlock(c, textes); });
    };
    pugi::xml_node list;
    bool ok = true;
    if (known) {
        switch (kind) {
            case PT::Narration:
            case PT::Dialog:
            case PT::Info:
            case PT::DeadEnd:
                ok = read.Format(node, slotHeight) && read.Vector(node, "position", position) &&
                     read.Vector(node, "scale", scale) &&
                     (kind == PT::DeadEnd || read.Text(node, "next", idNext)) &&
                     read.Background(node, background) && read.Child(node, "textes", list) &&
                     textes_(list);
                break;
            case PT::Choice:
                ok = read.Format(node, slotHeight) && read.Child(node, "choices", list) &&
                     EachElement(list, [&](pugi::xml_node c) { return read.Option(c, choices); });
                break;
            case PT::Condition:
                ok =
                    read.Child(node, "conditions", list) &&
                    EachElement(list, [&](pugi::xml_node c) { return read.Branch(c, conditions); });
                break;
            case PT::Variable:
                ok = read.Text(node, "next", idNext) && read.Child(node, "variables", list) &&
                     EachElement(list, [&](pugi::xml_node c) {
                         updates.emplace_back();
                         return InnerText(c, updates.back());
                     });
                break;
            case PT::Achievement:
            case PT::Jump:
                ok = read.Text(node, "next", idNext);
                break;
            case PT::End:
                break;
        }
    }
    if (!ok) return false;

    Variables::Split split = Variables::Split::None;
    if (pugi::xml_node layout = node.child("layout")) {
        std::string text;
        if (!InnerText(layout, text)) return false;
        if (text == "hsplit")
            split = Variables::Split::Horizontal;
        else if (text == "vsplit")
            split = Variables::Split::Vertical;
    }

    if (!idAttr) return Fail(node, "id", Tag(node) + " has no attribute \"id\"");
    std::string id = idAttr.value();
    if (Passage* existing = episode.D_Passage.get(id)) {
        existing->UpdatePassage(std::move(idNext), std::move(entities), std::move(background),
                                std::move(animations), std::move(choices), std::move(conditions),
                                std::move(updates), position, scale, slotHeight, split,
                                std::move(textes));
    } else {
        episode.D_Passage.try_emplace(id, kind, id, std::move(idNext), std::move(entities),
                                      std::move(background), std::move(animations),
                                      std::move(choices), std::move(conditions), std::move(updates),
                                      position, scale, slotHeight, split, std::move(textes));
    }
    return true;
}

}  // namespace morvane
