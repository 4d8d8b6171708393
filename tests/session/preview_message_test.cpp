/*
 * Feeds raw texts to PreviewMessage::Parse and checks, for each, either the type, data and focus
 * it yields or the exact reason it gives for refusing.
 */
#include "session/preview_message.hpp"

#include <gtest/gtest.h>

namespace {
using morvane::PreviewMessage;
using Type = PreviewMessage::Type;

// An unknown type is accepted as Other and extra keys are passed over, but type and data must both
// be strings. Focus is judged by the kind of message: a number there is ignored on a focus
// message, while a list on an xml message refuses the whole text.
TEST(PreviewMessage_, ReadsTheThreeShapesAndRefusesAnythingElseWithAReason) {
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
        // Has to stop the test on a mismatch: the branch below dereferences c.type, which is empty
        // for a refused row.
        ASSERT_EQ(message.has_value(), c.type.has_value()) << c.text << ": " << error;
        if (message) {
            EXPECT_EQ(message->type, *c.type) << c.text;
            EXPECT_EQ(message->data, c.data) << c.text;
            EXPECT_EQ(message->focus, c.focus) << c.text;
        } else {
            // Parse puts the same prefix before each reason, so the table holds the reason alone.
            EXPECT_EQ(error, std::string("Preview message ignored: ") + c.reason) << c.text;
        }
    }
}

}  // namespace
