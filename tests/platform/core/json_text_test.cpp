/*
 * Checks JsonText on values and keys that are not valid UTF-8, and its compact and indented
 * layouts. Bad bytes must turn into U+FFFD and must not make the call fail.
 */
#include "platform/core/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

using platform::JsonText;

TEST(JsonText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    struct Case {
        const char* what;
        std::string value;
        std::string written;
    };
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // A lead byte cut off at the end gives one replacement, while the two bytes of the overlong
    // form give one each. The stray byte's literal is split because b would otherwise be read as a
    // hex digit.
    const Case cases[] = {
        {"plain", "abc", "\"abc\""},
        {"multi-byte", "\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
        {"stray byte",
         "a\xFF"
         "b",
         "\"a" + r + "b\""},
        {"cut sequence at the end", "a\xC3", "\"a" + r + "\""},
        {"overlong form", "\xC0\xAF", "\"" + r + r + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonText(nlohmann::json(c.value)), c.written);
        // Keys too, and the ordered documents the dumps use.
        const nlohmann::ordered_json keyed = {{c.value, 1}};
        EXPECT_EQ(JsonText(keyed), "{" + c.written + ":1}");
    }
}

TEST(JsonText, IndentsOrWritesOneLine) {
    // An ordered document keeps insertion order, so "b" stays before "a".
    const nlohmann::ordered_json doc = {{"b", 1}, {"a", {1, 2}}};
    EXPECT_EQ(JsonText(doc), R"({"b":1,"a":[1,2]})");
    EXPECT_EQ(JsonText(doc, 1), "{\n \"b\": 1,\n \"a\": [\n  1,\n  2\n ]\n}");
}
