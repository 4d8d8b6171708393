#include "edit_focus.hpp"

#include <algorithm>
#include <cstring>

#include <pugixml.hpp>

namespace morvane::tools {

std::optional<std::string> PassageNearestEdit(std::string_view before, std::string_view after,
                                              const std::vector<PassageElement>& passages) {
    // The first byte that differs, found a block at a time with memcmp (a byte-wise search
    // took half a millisecond to reach an edit in the middle of a 1 MB script).
    constexpr std::size_t kBlock = 4096;
    const std::size_t common = std::min(before.size(), after.size());
    std::size_t at = 0;
    while (at + kBlock <= common && std::memcmp(before.data() + at, after.data() + at, kBlock) == 0)
        at += kBlock;
    while (at < common && before[at] == after[at]) ++at;
    if (at == common && before.size() == after.size()) return std::nullopt;
    const auto changed = static_cast<std::ptrdiff_t>(at);
    const PassageElement *first = nullptr, *nearest = nullptr;
    for (const auto& p : passages) {
        if (p.id.empty()) continue;
        if (!first) first = &p;
        if (p.offset - 1 <= changed) nearest = &p;
    }
    if (!nearest) nearest = first;
    return nearest ? std::optional<std::string>(nearest->id) : std::nullopt;
}

std::optional<std::string> PassageNearestEdit(std::string_view before, std::string_view after) {
    pugi::xml_document doc;
    // A half-written document still names the passages before the fault.
    doc.load_buffer(after.data(), after.size(), pugi::parse_minimal);
    std::vector<PassageElement> passages;
    for (pugi::xml_node cur = doc.first_child(); cur;) {
        if (cur.type() == pugi::node_element && std::strcmp(cur.name(), "passage") == 0) {
            passages.push_back({cur.offset_debug(), cur.attribute("id").value()});
        }
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && !cur.next_sibling()) cur = cur.parent();
        if (cur) cur = cur.next_sibling();
    }
    return PassageNearestEdit(before, after, passages);
}

}  // namespace morvane::tools
