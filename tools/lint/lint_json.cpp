/*
 * Turns a lint Report into one ordered JSON object that holds the parsed episode beside the
 * findings. ToJson walks the report and hands each passage to PassageJson, which builds its lists
 * through the small helpers for floats, optionals, vectors, insets, entities and backgrounds. The
 * helpers share no state: each returns a fresh value that its caller places in the parent. Since
 * ordered_json keeps insertion order, the order of the statements here is the order of the keys in
 * the output.
 */
#include "lint_json.hpp"

#include <charconv>
#include <string>

#include "save/save_json.hpp"
#include "story/enum_names.hpp"

namespace morvane::tools {
namespace {
using J = nlohmann::ordered_json;

// The shortest decimal that reads back as the float, so 0.8 prints as 0.8.
J Num(float f) {
    char buf[32];
    // Widening the float directly would expose its rounding error: 0.8f becomes 0.800000011920929.
    // to_chars writes the fewest digits that still identify the float, "0.8", and stod reads those
    // as the double nearest 0.8.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    if (ec != std::errc()) return J(static_cast<double>(f));
    return J(std::stod(std::string(buf, end)));
}
template <class T>
J Opt(const std::optional<T>& v) {
    // An empty optional becomes JSON null, so the key stays in the output and a reader can tell
    // unset from 0 or an empty string.
    if (!v) return nullptr;
    // Floats are sent through Num at compile time; the general branch would widen them and bring
    // the extra digits back.
    if constexpr (std::is_same_v<T, float>)
        return Num(*v);
    else
        return J(*v);
}
J Vec(const Vector3& v) {
    return J{{"x", Num(v.x)}, {"y", Num(v.y)}, {"z", Num(v.z)}};
}
template <class Insets>
J Sides(const Insets& m) {
    return J{{"top", Num(m.top)},
             {"bottom", Num(m.bottom)},
             {"left", Num(m.left)},
             {"right", Num(m.right)}};
}
J Store(const VarMap& store) {
    J out = J::object();
    for (const auto& [key, v] : store) out[key] = tools::SavedToJson(v);
    return out;
}
J Entities(const std::vector<Entity>& list) {
    // Starting from array() makes an empty list come out as [], where a default J would be null.
    J out = J::array();
    for (const auto& e : list) {
        out.push_back(J{{"name", e.name},
                        {"sprite", e.sprite},
                        {"position", Vec(e.position)},
                        {"rotation", Vec(e.rotation)},
                        {"scale", Vec(e.scale)},
                        {"opacity", Num(e.opacity)}});
    }
    return out;
}
J Back(const Background& b) {
    return J{{"name", Opt(b.name)}, {"position", Vec(b.position)}, {"scale", Vec(b.scale)}};
}

// The text pointers and each choice's background and margin are dereferenced directly, so they
// must be set before the call.
J PassageJson(const Passage& p) {
    J textes = J::array();
    for (const auto& t : p.L_Textes) {
        textes.push_back(J{{"background", t->background},
                           {"text", t->text},
                           {"vAlign", NameOf(t->vAlign)},
                           {"margin", Sides(t->margin)},
                           {"padding", Sides(t->padding)},
                           {"speaker", t->speaker}});
    }
    J anims = J::array();
    for (const auto& a : p.L_Animations) {
        anims.push_back(J{{"path", a.path},
                          {"floatValue", Opt(a.floatValue)},
                          {"stringValue", Opt(a.stringValue)},
                          {"ease", a.ease},
                          {"easeTime", Num(a.easeTime)},
                          {"easeLoops", a.easeLoops},
                          {"easeLoopType", a.easeLoopType},
                          {"op", NameOf(a.op)},
                          {"insertTime", Num(a.insertTime)}});
    }
    J choices = J::array();
    for (const auto& c : p.L_Choice) {
        choices.push_back(J{{"text", c.text},
                            {"target", c.target},
                            {"position", Vec(c.position)},
                            {"scale", Vec(c.scale)},
                            {"L_Entities", Entities(c.L_Entities)},
                            {"background", Back(*c.background)},
                            {"margin", Sides(*c.margin)},
                            {"vAlign", NameOf(c.vAlign)},
                            {"height", c.height}});
    }
    J conditions = J::array();
    for (const auto& c : p.L_Condition) {
        conditions.push_back(J{{"expression", Opt(c.expression)}, {"target", c.target}});
    }
    // The saved members first, from the save's own member table, then the script's content.
    J out = tools::SavedToJson(p);
    // update replaces the value of a key that SavedToJson already wrote but leaves it in its
    // earlier place; new keys go to the end. On a shared name the script's value therefore wins.
    // The four local arrays are moved from here, so don't read them afterwards.
    out.update(J{{"idNext", p.idNext},
                 {"position", Vec(p.position)},
                 {"scale", Vec(p.scale)},
                 {"slotHeight", p.slotHeight},
                 {"split", NameOf(p.split)},
                 {"L_Entities", Entities(p.L_Entities)},
                 {"background", Back(p.background)},
                 {"L_Textes", std::move(textes)},
                 {"L_Animations", std::move(anims)},
                 {"L_Choice", std::move(choices)},
                 {"L_Condition", std::move(conditions)},
                 {"L_SetVariable", p.L_SetVariable}});
    return out;
}

}  // namespace

nlohmann::ordered_json ToJson(const Report& report) {
    J out = J::object();
    // The error key exists only when there is a fault, and being added first it leads the output.
    // The model and findings still follow, so a malformed script also shows what was read.
    if (report.fault) {
        out["error"] = J{{"message", report.fault->message},
                         {"element", report.fault->element},
                         {"item", report.fault->item},
                         {"line", report.fault->line},
                         {"column", report.fault->column}};
    }
    out["idFirstPassage"] = Opt(report.episode.idFirstPassage);
    out["D_Global_Init"] = Store(report.episode.D_Global_Init);
    out["D_Local_Init"] = Store(report.episode.D_Local_Init);
    J passages = J::object();
    for (const auto& [id, p] : report.episode.D_Passage) passages[id] = PassageJson(p);
    out["D_Passage"] = std::move(passages);
    J findings = J::array();
    for (const auto& f : report.findings) {
        // An empty passageId is written as an empty string, so the passage key is present in every
        // finding.
        findings.push_back(J{
            {"kind", f.kind}, {"passage", f.passageId}, {"line", f.line}, {"message", f.message}});
    }
    out["findings"] = std::move(findings);
    return out;
}

}  // namespace morvane::tools
