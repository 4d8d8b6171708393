/*
 * Runs tables of text through three number parsers and compares each result with an expected
 * optional, where nullopt means the text is rejected. One loop serves each table and prints the
 * failing text, so a bad row does not hide the rows after it. Floats are compared exactly, so a
 * result one rounding step away fails.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "story/number_format.hpp"

using morvane::ParseDecimal;
using morvane::ParseInteger;
using morvane::ParseLocalDecimal;

TEST(NumberForms, Decimal) {
    struct Case {
        std::string text;
        std::optional<float> expected;
    };
    // Underflow and overflow differ: 1e-60 becomes zero, while 1e60 is rejected. 16777217 is 2^24
    // + 1, which a float cannot hold, and the tie rounds to 16777216.
    const Case cases[] = {
        {"2.5", 2.5f},
        {" -2.5 ", -2.5f},
        {"+3", 3.f},
        {"1,000.25", 1000.25f},
        {".5", 0.5f},
        {"5.", 5.f},
        {"1e3", 1000.f},
        {"2.5E-1", 0.25f},
        {"1e-60", 0.f},
        {"\t7\n", 7.f},
        {"", std::nullopt},
        {" ", std::nullopt},
        {",5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e", std::nullopt},
        {"abc", std::nullopt},
        {"12px", std::nullopt},
        {"--1", std::nullopt},
        {"NaN", std::nullopt},
        {"Infinity", std::nullopt},
        {"1e60", std::nullopt},
        {"1.5,0", std::nullopt},
        {".", std::nullopt},
        // Short values take an exact shortcut; these check it against correct rounding.
        {"0.1", 0.1f},
        {"-0.5", -0.5f},
        {"0.0000001", 1e-7f},
        {"16777217", 16777216.f},
        {"3.14159265", 3.14159265f},
        {"123456.789", 123456.789f},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.expected) << c.text;
}

TEST(NumberForms, LocalDecimalFollowsTheDeviceSeparator) {
    EXPECT_EQ(ParseLocalDecimal("2.5", '.'), 2.5f);
    EXPECT_EQ(ParseLocalDecimal("2.5", ','), std::nullopt);
    EXPECT_EQ(ParseLocalDecimal("2,5", ','), 2.5f);
    EXPECT_EQ(ParseLocalDecimal("2", ','), 2.f);
    // The literal is split because a hex escape would swallow the following zeros as more hex
    // digits. C2 A0 is the UTF-8 no-break space, accepted here between thousands.
    EXPECT_EQ(ParseLocalDecimal("1\xC2\xA0"
                                "000,5",
                                ','),
              1000.5f);
    EXPECT_EQ(ParseLocalDecimal("2,5", '.'), 25.f);  // thousands separator on a point device
}

TEST(NumberForms, Integer) {
    struct Case {
        std::string text;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"42", 42},
        {" -7 ", -7},
        {"+3", 3},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"+-1", std::nullopt},
        {"1,000", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.expected) << c.text;
}
