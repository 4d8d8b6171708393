/*
 * Checks that link text is percent-escaped and that mail and document links come out character for
 * character as expected.
 */
#include "services/options_links.hpp"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

TEST(OptionsLinks, EscapingGivesPercentTwentyForSpacesNeverPlus) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Reserved characters are escaped byte by byte, while - _ . and ~ pass through unchanged.
    const Case cases[] = {{"", ""},
                          {"a b  c", "a%20b%20%20c"},
                          {"1+1", "1%2B1"},
                          {"Bonjour, ça va ?", "Bonjour%2C%20%C3%A7a%20va%20%3F"},
                          {"a&b=c/d", "a%26b%3Dc%2Fd"},
                          {"keep-_.~", "keep-_.~"}};
    for (const auto& c : cases) EXPECT_EQ(OptionsLinks::MyEscapeURL(c.text), c.escaped) << c.text;
}

TEST(OptionsLinks, MailLinkHasAnEmptySubjectAndBodyAndDocumentsSitAtTheRoot) {
    EXPECT_EQ(OptionsLinks::Mail("help@morvane.example"),
              "mailto:help@morvane.example?subject=&body=");
    // The first base ends in a slash and the second doesn't; both must give one slash before the
    // file name.
    EXPECT_EQ(OptionsLinks::Document("https://morvane.example/", OptionsLinks::kPolicy),
              "https://morvane.example/privacy_policy_quorvel.pdf");
    EXPECT_EQ(OptionsLinks::Document("https://morvane.example", OptionsLinks::kConditions),
              "https://morvane.example/term_and_conditions_quorvel.pdf");
}

}  // namespace
