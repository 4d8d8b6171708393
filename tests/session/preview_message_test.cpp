/*
 * Checks how PreviewMessage::Parse turns the text of a preview message into a type, its data and
 * an optional focus, or into a refusal with a reason. The first test compares a table of texts
 * with hand-written results. The second has no expected values of its own: it parses the same text
 * with nlohmann::json and demands the same verdict and the same strings. Neither test needs state
 * from the other.
 */
#include "session/preview_message.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {
using morvane::PreviewMessage;
using Type = PreviewMessage::Type;

TEST(PreviewMessage_, ReadsTheThreeShapesAndRefusesAnythingElseWithAReason) {
    // One text with its outcome. For a refused text type is nullopt and reason holds what follows
    // the common prefix of the error; for an accepted one reason is not looked at. An unknown type
    // such as ping is accepted as Other, and a focus of 7 is ignored in a focus message while a
    // list there refuses an xml message.
    struct Case {
        const char* text;
        std::optional<Type> type;  // nullopt: refused
        const char* data;
        std::optional<std::string> focus;
        const char* reason;
    } cases[] = {
        {R"({"type":"xml","data":"<e/>"})", Type::Xml, "<e/>", std::nullopt, ""},
        {R"({"type":"xml","data":"<e/>","focus":"p2"})", Type::Xml, "<e/>", "p2", ""},
        {R"({"type":"focus","data":"p3","focus":7})", Type::Focus, "p3", std::nullopt, ""},
        {R"({"type":"ping","data":""})", Type::Other, "", std::nullopt, ""},
        {R"({"data":"<e/>","type":"xml","extra":[1]})", Type::Xml, "<e/>", std::nullopt, ""},
        {"<e/>", std::nullopt, "", std::nullopt, "not JSON"},
        {R"({"type":"xml","data":"<e/>")", std::nullopt, "", std::nullopt, "not JSON"},
        {"", std::nullopt, "", std::nullopt, "not JSON"},
        {R"(["xml","<e/>"])", std::nullopt, "", std::nullopt, "not a JSON object"},
        {R"("xml")", std::nullopt, "", std::nullopt, "not a JSON object"},
        {R"({"data":"<e/>"})", std::nullopt, "", std::nullopt, "no \"type\" string"},
        {R"({"type":1,"data":"<e/>"})", std::nullopt, "", std::nullopt, "no \"type\" string"},
        {R"({"type":"xml"})", std::nullopt, "", std::nullopt, "no \"data\" string"},
        {R"({"type":"xml","data":null})", std::nullopt, "", std::nullopt, "no \"data\" string"},
        {R"({"type":"xml","data":"<e/>","focus":["p"]})", std::nullopt, "", std::nullopt,
         "\"focus\" is not a string"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto message = PreviewMessage::Parse(c.text, &error);
        ASSERT_EQ(message.has_value(), c.type.has_value()) << c.text << ": " << error;
        if (message) {
            EXPECT_EQ(message->type, *c.type) << c.text;
            EXPECT_EQ(message->data, c.data) << c.text;
            EXPECT_EQ(message->focus, c.focus) << c.text;
        } else {
            EXPECT_EQ(error, std::string("Preview message ignored: ") + c.reason) << c.text;
        }
    }
}

// The tool's messages are read in one pass; whatever that pass reads must come out as the JSON
// library reads it, and whatever it does not must still get the library's verdict.
TEST(PreviewMessage_, TheOnePassReadAgreesWithTheJsonLibrary) {
    const char* texts[] = {
        " {\n \"type\" : \"xml\" ,\t\"data\":\"<e a=\\\"1\\\"/>\\n\\u00e9\"\r} ",
        R"({"type":"focus","data":"first","data":"last"})",
        R"({"type":"xml","data":"<e/>","focus":"p","focus":"q"})",
        R"({"other":"x","type":"xml","data":"\ud83d\ude00"})",
        R"({})",
        R"({"type":"xml","data":"<e/>"} trailing)",
        R"({"type":"xml","data":"<e/>",})",
        R"({"type":"xml" "data":"<e/>"})",
        R"({"type":"xml","data":"\ud800"})",
        "{\"type\":\"xml\",\"data\":\"\xFF\"}",
        "\xEF\xBB\xBF{\"type\":\"xml\",\"data\":\"<e/>\"}",  // a byte-order mark first
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string error;
        const auto message = PreviewMessage::Parse(text, &error);
        // With exceptions switched off, a syntax error comes back as a discarded value instead of
        // a throw.
        const auto doc = nlohmann::json::parse(text, nullptr, false);
        // {} parses but lacks both keys, so a refusal is expected for it too.
        const bool wellFormed = !doc.is_discarded() && doc.is_object() && doc.contains("type") &&
                                doc.contains("data");
        ASSERT_EQ(message.has_value(), wellFormed) << error;
        if (!message) continue;
        // For the repeated data key the library keeps the later value, so Parse must give last,
        // not first.
        EXPECT_EQ(message->data, doc["data"].get<std::string>());
        const std::string type = doc["type"];
        // The accepted texts here are of type xml or focus, so two outcomes are enough.
        EXPECT_EQ(message->type, type == "xml" ? Type::Xml : Type::Focus);
        if (doc.contains("focus")) {
            EXPECT_EQ(message->focus, doc["focus"].get<std::string>());
        }
    }
}

}  // namespace
