/*
 * Compares the two texts byte by byte to find where they first differ, then walks the parsed tree
 * of the new one for the last passage that starts at or before that offset.
 */
#include "edit_focus.hpp"

#include <algorithm>
#include <cstring>

#include <pugixml.hpp>

namespace morvane::tools {

std::optional<std::string> PassageNearestEdit(std::string_view before, std::string_view after) {
    // With both ends given, the comparison stops at the shorter text: "abc" against "abcd" gives a
    // change at offset 3.
    const auto mismatch = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
    if (mismatch.first == before.end() && mismatch.second == after.end()) return std::nullopt;
    const auto changed = mismatch.second - after.begin();

    pugi::xml_document doc;
    // A half-written document still names the passages before the fault.
    doc.load_buffer(after.data(), after.size(), pugi::parse_minimal);
    std::optional<std::string> first, nearest;
    for (pugi::xml_node cur = doc.first_child(); cur;) {
        if (cur.type() == pugi::node_element && std::strcmp(cur.name(), "passage") == 0) {
            if (const auto id = cur.attribute("id"); *id.value()) {
                if (!first) first = id.value();
                // offset_debug() is the element's name, just after '<'.
                if (cur.offset_debug() - 1 <= changed) nearest = id.value();
            }
        }
        // Goes down first, then to the next sibling, climbing where there is none. This is
        // document order, so offsets only rise and the last match is the nearest.
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && !cur.next_sibling()) cur = cur.parent();
        if (cur) cur = cur.next_sibling();
    }
    return nearest ? nearest : first;
}

}  // namespace morvane::tools
