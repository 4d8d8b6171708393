/*
 * Checks the text helpers behind the options links and the cross-promotion colours: escaping, mail
 * and document addresses, and hex parsing. Each test calls static functions with fixed inputs, so
 * the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "services/manager_crosspromo.hpp"
#include "services/options_links.hpp"

using namespace morvane;

namespace {

TEST(OptionsLinks, EscapingGivesPercentTwentyForSpacesNeverPlus) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Escaping works on UTF-8 bytes, so ç, two bytes long, becomes %C3%A7. Each space is escaped
    // by itself, and a literal plus must become %2B or a form decoder would read it as a space.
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
    EXPECT_EQ(OptionsLinks::Document("https://morvane.example/", OptionsLinks::kPolicy),
              "https://morvane.example/privacy_policy_quorvel.pdf");
    // A base with or without the trailing slash gives one slash before the file name.
    EXPECT_EQ(OptionsLinks::Document("https://morvane.example", OptionsLinks::kConditions),
              "https://morvane.example/term_and_conditions_quorvel.pdf");
}

TEST(CrossPromo, HexToColorReadsSixDigitsWithOrWithoutHashes) {
    struct Case {
        const char* hex;
        float r, g, b;
    };
    const Case cases[] = {{"#FF8000", 1.0f, 0.502f, 0.0f},
                          {"FF8000", 1.0f, 0.502f, 0.0f},
                          {"##ff80#00", 1.0f, 0.502f, 0.0f},
                          {"3c8c5aFF", 0.235f, 0.549f, 0.353f}};
    for (const auto& c : cases) {
        const platform::Color colour = Manager_CrossPromo::HexToColor(c.hex);
        EXPECT_NEAR(colour.r, c.r, 0.001) << c.hex;
        EXPECT_NEAR(colour.g, c.g, 0.001) << c.hex;
        EXPECT_NEAR(colour.b, c.b, 0.001) << c.hex;
        EXPECT_EQ(colour.a, 1.0f) << c.hex;
    }
    // Too few digits, letters beyond F and an inner space all throw; none falls back to a default
    // colour.
    for (const char* bad : {"", "#FF80", "GG8000", "null", "#FF 800"}) {
        EXPECT_THROW(Manager_CrossPromo::HexToColor(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
