/*
 * Checks JSON text in both directions against the nlohmann library. Writing goes through JsonText
 * for whole documents and AppendJsonString for single strings, and the two must agree byte for
 * byte. Reading goes through ReadJsonString, which either gives the parser's own result or
 * declines, and it may decline only what the parser refuses too.
 */
#include "platform/core/json_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::JsonText;

TEST(JsonText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    struct Case {
        const char* what;
        std::string value;
        std::string written;
    };
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // The stray byte's literal is split because \xFFb would be taken as one hex escape. A cut
    // sequence gives one replacement character, the overlong C0 AF two, one for each byte.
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
    // "b" stands before "a" to show that an ordered document keeps insertion order instead of
    // sorting its keys.
    const nlohmann::ordered_json doc = {{"b", 1}, {"a", {1, 2}}};
    EXPECT_EQ(JsonText(doc), R"({"b":1,"a":[1,2]})");
    EXPECT_EQ(JsonText(doc, 1), "{\n \"b\": 1,\n \"a\": [\n  1,\n  2\n ]\n}");
}

TEST(JsonText, OnePassEscapeWritesWhatTheLibraryWrites) {
    std::string controls;
    for (char c = 1; c < 0x20; ++c) controls += c;
    const std::string cases[] = {
        "",
        "plain <passage id=\"a\">text</passage>",
        "quote \" back-slash \\ slash / tab \t new line \n return \r",
        controls + "\x7F",
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",  // 2, 3 and 4 bytes
        "a\xFF" "b",                                        // not UTF-8: the library's replacement
        "cut \xE2\x82",
        "surrogate \xED\xA0\x80",
        "past U+10FFFF \xF4\x90\x80\x80",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        // Text already in the buffer must survive, as the string is appended to it.
        std::string out = "prefix:";
        platform::AppendJsonString(out, text);
        EXPECT_EQ(out, "prefix:" + JsonText(nlohmann::json(text)));
    }
}

TEST(JsonText, OnePassStringReadAgreesWithTheParserOrLeavesTheTextToIt) {
    // Longer than the first room: the rest of the text is room enough, escapes and all. Built
    // piece by piece: GCC 12 misreads "..." + std::string(...) as an overlapping copy.
    std::string longJson = "\"", longRead, open = "\"", closed;
    // The raw literal holds eight characters that read back as four bytes: a newline and the three
    // of the euro sign. The ending is an escaped back-slash, then the closing quote.
    longJson.append(250, 'a').append(R"(\n\u20ac)").append(5000, 'b').append("\\\\\"");
    longRead.append(250, 'a').append("\n\xE2\x82\xAC").append(5000, 'b').append("\\");
    open.append(4000, 'c');
    closed.append(open).append("\"");
    // In the third case the pair d83d, de00 joins to 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600,
    // four bytes in UTF-8. Either half alone is refused.
    struct Case {
        std::string json;
        std::optional<std::string> read;  // nullopt: left to the full parser
    } cases[] = {
        {R"("")", ""},
        {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
        {R"("\u00e9\u20AC\ud83d\ude00")", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\"\xC3\xA9t\xC3\xA9\"", "\xC3\xA9t\xC3\xA9"},
        {R"("ends with a back-slash \\")", "ends with a back-slash \\"},
        {R"("never closed)", std::nullopt},
        {R"("escaped quote only \")", std::nullopt},
        {"\"control \x01\"", std::nullopt},
        {R"("bad escape \x")", std::nullopt},
        {R"("short \u12")", std::nullopt},
        {R"("lone low \udc00")", std::nullopt},
        {R"("lone high \ud83d")", std::nullopt},
        {R"("high then other \ud83d\u0041")", std::nullopt},
        {"\"not UTF-8 \xFF\"", std::nullopt},
        {"\"overlong \xC0\xAF\"", std::nullopt},
        {longJson, longRead},
        {closed, std::string(4000, 'c')},
        {open, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.substr(0, 80));
        const std::string text = "[" + c.json + "]";
        // Index 1 is the opening quote, just after the bracket. A successful read moves it past
        // the closing quote, so for an empty string it ends at 3, on the "]".
        std::size_t at = 1;
        std::string out;
        const bool read = platform::ReadJsonString(text, at, out);
        ASSERT_EQ(read, c.read.has_value());
        // With exceptions off, a refused text comes back as a discarded value.
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        // What is left to the parser is what it refuses: the fault is reported there.
        EXPECT_EQ(parsed.is_discarded(), !read);
        if (!read) continue;
        EXPECT_EQ(out, *c.read);
        EXPECT_EQ(out, parsed[0].get<std::string>());
        EXPECT_EQ(text[at], ']');
    }
}
