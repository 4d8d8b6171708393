/*
 * Compares the fields of the records behind pugixml's handles with what the library's public
 * accessors return for the same nodes and attributes. One text is parsed under three sets of
 * flags, extended by hand and walked node by node, so that differently stored names and values all
 * pass through the same comparison.
 */
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "story/xml_records.hpp"

using namespace morvane;

namespace {

// Every field the script reader reads from a record, against the library's accessor for it.
void ExpectSameAsAccessors(pugi::xml_node node) {
    const xml::Node* r = xml::Of(node);
    // A failed ASSERT leaves only this function, so the walk goes on with the next node.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type(), node.type());
    EXPECT_STREQ(xml::Text(r->name), node.name());
    EXPECT_STREQ(xml::Text(r->value), node.value());
    EXPECT_EQ(xml::Handle(r->parent), node.parent());
    EXPECT_EQ(xml::Handle(r->firstChild), node.first_child());
    EXPECT_EQ(xml::Handle(r->nextSibling), node.next_sibling());
    EXPECT_EQ(xml::Handle(r), node);
    // The record's attribute chain is followed in step with the library's range. It must not end
    // early, hence the check in the loop, nor run on, hence the null check after it.
    const xml::Attribute* a = r->firstAttribute;
    for (pugi::xml_attribute attribute : node.attributes()) {
        ASSERT_NE(a, nullptr) << node.name();
        EXPECT_EQ(a, xml::Of(attribute));
        EXPECT_STREQ(xml::Text(a->name), attribute.name());
        EXPECT_STREQ(xml::Text(a->value), attribute.value());
        a = a->nextAttribute;
    }
    EXPECT_EQ(a, nullptr) << node.name();
}

}  // namespace

TEST(XmlRecords, EveryFieldReadsAsTheLibrarysAccessorsGiveIt) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE s>\n<?pi data?>\n"
        "<s a=\"1\" b='t&amp;x' empty=\"\">lead<!-- note --><p id=\"x\" type=\"jump\">"
        "<next>y</next><![CDATA[<raw>]]>tail</p>between<q/></s>";
    // The flags change what the records hold. With parse_embed_pcdata the "y" is the value of
    // <next> itself instead of a child node, and parse_full also keeps the comment, the
    // declaration, the doctype and the processing instruction as nodes.
    for (const unsigned flags :
         {pugi::parse_default | pugi::parse_embed_pcdata, pugi::parse_default, pugi::parse_full}) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(text.data(), text.size(), flags));
        // Names and values set after the parse live outside the text.
        pugi::xml_node added = doc.document_element().append_child("added");
        added.append_attribute("k").set_value("v");
        added.append_child(pugi::node_pcdata).set_value("text");
        SCOPED_TRACE(flags);
        // The traversal doesn't pass its starting node to for_each, so the document is checked
        // separately.
        ExpectSameAsAccessors(doc);
        int visited = 0;
        struct Each : pugi::xml_tree_walker {
            int& count;
            explicit Each(int& c) : count(c) {}
            bool for_each(pugi::xml_node& n) override {
                ExpectSameAsAccessors(n);
                ++count;
                return true;
            }
        } each(visited);
        doc.traverse(each);
        // Nine is the count with embedded text: s, p, next, the CDATA, "tail", "between", q, added
        // and its "text". The other flags only add nodes.
        EXPECT_GE(visited, 9);
    }
    // An empty handle and a null record stand for each other, which lets the comparisons above
    // hold at the ends of the tree, such as the document's parent.
    EXPECT_EQ(xml::Of(pugi::xml_node()), nullptr);
    EXPECT_EQ(xml::Handle(nullptr), pugi::xml_node());
}
