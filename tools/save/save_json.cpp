#include "save_json.hpp"

#include <stdexcept>

#include "platform/core/json_text.hpp"
#include "story/enum_names.hpp"

namespace morvane::tools {

using json = nlohmann::ordered_json;

namespace {

json Opt(const std::optional<std::string>& s) {
    return s ? json(*s) : json(nullptr);
}

template <typename E>
E EnumFrom(const json& j, int count, const char* what) {
    if (j.is_number_integer()) return static_cast<E>(j.get<int32_t>());
    if (j.is_string())
        for (int i = 0; i < count; ++i)
            if (NameOf(static_cast<E>(i)) == j.get<std::string>()) return static_cast<E>(i);
    throw std::runtime_error(std::string("bad value for ") + what + ": " + platform::JsonText(j));
}

template <typename E>
json EnumTo(E e, int count) {
    const auto v = static_cast<int32_t>(e);
    if (v >= 0 && v < count) return std::string(NameOf(e));
    return v;  // a value outside the enumeration is kept as its number
}

const json& Member(const json& j, const char* name) {
    if (!j.is_object() || !j.contains(name))
        throw std::runtime_error(std::string("missing member \"") + name + "\"");
    return j.at(name);
}

std::string Text(const json& j, const char* name) {
    const json& v = Member(j, name);
    if (v.is_null()) return {};
    if (!v.is_string()) throw std::runtime_error(std::string("\"") + name + "\" is not a string");
    return v.get<std::string>();
}

std::optional<std::string> OptText(const json& j, const char* name) {
    const json& v = Member(j, name);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) throw std::runtime_error(std::string("\"") + name + "\" is not a string");
    return v.get<std::string>();
}

int32_t Int(const json& j, const char* name) {
    const json& v = Member(j, name);
    if (!v.is_number_integer())
        throw std::runtime_error(std::string("\"") + name + "\" is not an integer");
    return v.get<int32_t>();
}

bool Bool(const json& j, const char* name) {
    const json& v = Member(j, name);
    if (!v.is_boolean()) throw std::runtime_error(std::string("\"") + name + "\" is not a boolean");
    return v.get<bool>();
}

std::vector<std::string> Texts(const json& j, const char* name) {
    std::vector<std::string> out;
    for (const auto& v : Member(j, name)) out.push_back(v.get<std::string>());
    return out;
}

template <typename M, typename F>
json MapTo(const M& m, F f) {
    json o = json::object();
    for (const auto& [k, v] : m) o[k] = f(v);
    return o;
}

template <typename M, typename F>
void MapFrom(const json& j, const char* name, M& m, F f) {
    const json& o = Member(j, name);
    if (!o.is_object()) throw std::runtime_error(std::string("\"") + name + "\" is not an object");
    for (const auto& [k, v] : o.items()) m.insert_or_assign(k, f(v));
}

json VarTo(const Var& v) {
    return json{{"name", v.name},
                {"type", EnumTo(v.type, 3)},
                {"valueString", Opt(v.valueString)},
                {"valueInt", v.valueInt},
                {"valueBool", v.valueBool}};
}

Var VarFrom(const json& j) {
    Var v;
    v.name = Text(j, "name");
    v.type = EnumFrom<Variables::VariableType>(Member(j, "type"), 3, "type");
    v.valueString = OptText(j, "valueString");
    v.valueInt = Int(j, "valueInt");
    v.valueBool = Bool(j, "valueBool");
    return v;
}

json EpisodeInfoTo(const EpisodeInfo& e) {
    return json{{"id", e.id},
                {"idPrevious", Opt(e.idPrevious)},
                {"idNext", Opt(e.idNext)},
                {"position", e.position},
                {"name", e.name},
                {"description", e.description},
                {"author", Opt(e.author)},
                {"language", e.language},
                {"L_assetPackages", e.L_assetPackages},
                {"xml", e.xml},
                {"state", EnumTo(e.state, 3)},
                {"isFinished", e.isFinished},
                {"sizeEpisode", e.sizeEpisode}};
}

EpisodeInfo EpisodeInfoFrom(const json& j) {
    EpisodeInfo e;
    e.id = Text(j, "id");
    e.idPrevious = OptText(j, "idPrevious");
    e.idNext = OptText(j, "idNext");
    e.position = Int(j, "position");
    e.name = Text(j, "name");
    e.description = Text(j, "description");
    e.author = OptText(j, "author");
    e.language = Text(j, "language");
    e.L_assetPackages = Texts(j, "L_assetPackages");
    e.xml = Text(j, "xml");
    e.state = EnumFrom<Variables::EpisodeState>(Member(j, "state"), 3, "state");
    e.isFinished = Bool(j, "isFinished");
    e.sizeEpisode = Text(j, "sizeEpisode");
    return e;
}

json SeasonTo(const SeasonInfo& s) {
    return json{{"id", s.id},
                {"idPrevious", Opt(s.idPrevious)},
                {"idNext", Opt(s.idNext)},
                {"name", s.name},
                {"description", s.description},
                {"position", s.position},
                {"D_EpisodeInfo", MapTo(s.D_EpisodeInfo, EpisodeInfoTo)}};
}

SeasonInfo SeasonFrom(const json& j) {
    SeasonInfo s;
    s.id = Text(j, "id");
    s.idPrevious = OptText(j, "idPrevious");
    s.idNext = OptText(j, "idNext");
    s.name = Text(j, "name");
    s.description = Text(j, "description");
    s.position = Int(j, "position");
    MapFrom(j, "D_EpisodeInfo", s.D_EpisodeInfo, EpisodeInfoFrom);
    return s;
}

json SerieInfoTo(const SerieInfo& s) {
    return json{{"id", s.id},
                {"name", s.name},
                {"description", s.description},
                {"numberOfSeason", s.numberOfSeason},
                {"banner", s.banner},
                {"thumbnail", s.thumbnail},
                {"L_Tags", s.L_Tags},
                {"D_SeasonInfo", MapTo(s.D_SeasonInfo, SeasonTo)},
                {"currentSeason", Opt(s.currentSeason)},
                {"currentEpisode", Opt(s.currentEpisode)}};
}

SerieInfo SerieInfoFrom(const json& j) {
    SerieInfo s;
    s.id = Text(j, "id");
    s.name = Text(j, "name");
    s.description = Text(j, "description");
    s.numberOfSeason = Int(j, "numberOfSeason");
    s.banner = Text(j, "banner");
    s.thumbnail = Text(j, "thumbnail");
    s.L_Tags = Texts(j, "L_Tags");
    MapFrom(j, "D_SeasonInfo", s.D_SeasonInfo, SeasonFrom);
    s.currentSeason = OptText(j, "currentSeason");
    s.currentEpisode = OptText(j, "currentEpisode");
    return s;
}

json PassageTo(const Passage& p) {
    return json{{"type", EnumTo(p.type, 10)},
                {"id", p.id},
                {"idPrevious", Opt(p.idPrevious)},
                {"D_Global", MapTo(p.D_Global, VarTo)},
                {"D_Local", MapTo(p.D_Local, VarTo)}};
}

Passage PassageFrom(const json& j) {
    Passage p;
    p.type = EnumFrom<Variables::PassageType>(Member(j, "type"), 10, "type");
    p.id = Text(j, "id");
    p.idPrevious = OptText(j, "idPrevious");
    MapFrom(j, "D_Global", p.D_Global, VarFrom);
    MapFrom(j, "D_Local", p.D_Local, VarFrom);
    return p;
}

json EpisodeTo(const Episode& e) {
    return json{{"id", e.id},
                {"idSeason", e.idSeason},
                {"idFirstPassage", Opt(e.idFirstPassage)},
                {"idCurrentPassage", Opt(e.idCurrentPassage)},
                {"isaReplay", e.isaReplay},
                {"currentChoiceIndex", e.currentChoiceIndex},
                {"D_Passage", MapTo(e.D_Passage, PassageTo)},
                {"D_Global_Current", MapTo(e.D_Global_Current, VarTo)},
                {"D_Local_Current", MapTo(e.D_Local_Current, VarTo)},
                {"D_Global_Finish", MapTo(e.D_Global_Finish, VarTo)}};
}

Episode EpisodeFrom(const json& j) {
    Episode e;
    e.id = Text(j, "id");
    e.idSeason = Text(j, "idSeason");
    e.idFirstPassage = OptText(j, "idFirstPassage");
    e.idCurrentPassage = OptText(j, "idCurrentPassage");
    e.isaReplay = Bool(j, "isaReplay");
    e.currentChoiceIndex = Int(j, "currentChoiceIndex");
    MapFrom(j, "D_Passage", e.D_Passage, PassageFrom);
    MapFrom(j, "D_Global_Current", e.D_Global_Current, VarFrom);
    MapFrom(j, "D_Local_Current", e.D_Local_Current, VarFrom);
    MapFrom(j, "D_Global_Finish", e.D_Global_Finish, VarFrom);
    return e;
}

}  // namespace

json ToJson(const User& u) {
    return json{{"User",
                 {{"id", Opt(u.id)},
                  {"language", u.language},
                  {"ticket", u.ticket},
                  {"RGPD", u.RGPD},
                  {"gameTime", u.gameTime},
                  {"D_SerieInfo", MapTo(u.D_SerieInfo, SerieInfoTo)},
                  {"lastSerieId", Opt(u.lastSerieId)}}}};
}

json ToJson(const Serie& s) {
    return json{{"Serie",
                 {{"id", s.id},
                  {"idFirstEpisode", Opt(s.idFirstEpisode)},
                  {"D_Episode", MapTo(s.D_Episode, EpisodeTo)}}}};
}

User UserFromJson(const json& root) {
    const json& j = Member(root, "User");
    User u;
    u.id = OptText(j, "id");
    u.language = Text(j, "language");
    u.ticket = Int(j, "ticket");
    u.RGPD = Bool(j, "RGPD");
    u.gameTime = Int(j, "gameTime");
    MapFrom(j, "D_SerieInfo", u.D_SerieInfo, SerieInfoFrom);
    u.lastSerieId = OptText(j, "lastSerieId");
    return u;
}

Serie SerieFromJson(const json& root) {
    const json& j = Member(root, "Serie");
    Serie s;
    s.id = Text(j, "id");
    s.idFirstEpisode = OptText(j, "idFirstEpisode");
    MapFrom(j, "D_Episode", s.D_Episode, EpisodeFrom);
    return s;
}

}  // namespace morvane::tools
