/*
 * Wraps a User or Serie in an object with one member named after its type, and unwraps it again;
 * the record's own members are left to SavedToJson and SavedFromJson.
 */
#include "save_json.hpp"

namespace morvane::tools {

namespace {
template <class Root>
nlohmann::ordered_json RootToJson(const Root& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j[std::string(Saved<Root>::name)] = SavedToJson(r);
    return j;
}

template <class Root>
Root RootFromJson(const nlohmann::ordered_json& j) {
    const std::string name(Saved<Root>::name);
    if (!j.is_object() || !j.contains(name)) detail::Refuse(name, "is missing");
    Root r;
    // The name starts the path, so faults deeper down are reported from the root.
    SavedFromJson(j.at(name), name, r);
    return r;
}
}  // namespace

nlohmann::ordered_json ToJson(const User& u) {
    return RootToJson(u);
}
nlohmann::ordered_json ToJson(const Serie& s) {
    return RootToJson(s);
}
User UserFromJson(const nlohmann::ordered_json& j) {
    return RootFromJson<User>(j);
}
Serie SerieFromJson(const nlohmann::ordered_json& j) {
    return RootFromJson<Serie>(j);
}

}  // namespace morvane::tools
