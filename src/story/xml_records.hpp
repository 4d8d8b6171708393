#pragma once
#include <bit>
#include <cstdint>

#include <pugixml.hpp>

// pugixml's node and attribute records, read where they lie. Each of the library's accessors
// is a call into its static library, and the script reader makes a few for every node and
// attribute it visits; the library's own walker reads the records directly, and so does the
// reader. The layout is the library's default build (pointers, char strings, not compact);
// tests/story/xml_records_test.cpp compares every field with the accessors.
#if defined(PUGIXML_COMPACT) || defined(PUGIXML_WCHAR_MODE)
#error "xml_records.hpp reads the records of pugixml's default build"
#endif
// The records are the library's own, not its interface: another version may lay them out
// otherwise. Check the layout against its pugixml.cpp (and run xml_records_test) before
// moving this on.
#if PUGIXML_VERSION != 1130
#error "xml_records.hpp mirrors pugixml 1.13's node records; check them against this version"
#endif

namespace morvane::xml {

struct Attribute {
    std::uintptr_t header;
    const char* name;  // null for none, as for value
    const char* value;
    const Attribute* prevAttribute;  // cyclic: the first one's is the last
    const Attribute* nextAttribute;
};

struct Node {
    std::uintptr_t header;  // the node type in its low four bits
    const char* name;
    const char* value;
    const Node* parent;
    const Node* firstChild;
    const Node* prevSibling;  // cyclic: the first one's is the last
    const Node* nextSibling;
    const Attribute* firstAttribute;

    pugi::xml_node_type type() const { return static_cast<pugi::xml_node_type>(header & 15); }
};

inline const char* Text(const char* s) {
    return s ? s : "";
}

// A handle and its record are the same pointer.
inline const Node* Of(pugi::xml_node node) {
    static_assert(sizeof(pugi::xml_node) == sizeof(pugi::xml_node_struct*));
    return reinterpret_cast<const Node*>(std::bit_cast<pugi::xml_node_struct*>(node));
}
inline pugi::xml_node Handle(const Node* node) {
    return std::bit_cast<pugi::xml_node>(
        reinterpret_cast<pugi::xml_node_struct*>(const_cast<Node*>(node)));
}
inline const Attribute* Of(pugi::xml_attribute attribute) {
    static_assert(sizeof(pugi::xml_attribute) == sizeof(pugi::xml_attribute_struct*));
    return reinterpret_cast<const Attribute*>(
        std::bit_cast<pugi::xml_attribute_struct*>(attribute));
}

}  // namespace morvane::xml
