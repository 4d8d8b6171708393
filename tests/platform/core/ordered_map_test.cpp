#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/ordered_map.hpp"

using platform::OrderedMap;

namespace {
std::vector<std::string> Keys(const OrderedMap<std::string, int>& m) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : m) keys.push_back(k);
    return keys;
}
}  // namespace

TEST(OrderedMap, EnumeratesInFirstInsertionOrderNotKeyOrder) {
    OrderedMap<std::string, int> m;
    m["zeta"] = 1;
    m.try_emplace("alpha", 2);
    m.insert_or_assign("mid", 3);
    m.insert_or_assign("zeta", 9);  // re-assigning keeps the place
    EXPECT_FALSE(m.try_emplace("alpha", 7).second);
    EXPECT_EQ(Keys(m), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(m.at("zeta"), 9);
    EXPECT_EQ(m.at("alpha"), 2);
}

TEST(OrderedMap, EraseKeepsOrderAndLookupsOfTheRest) {
    OrderedMap<std::string, int> m{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
    EXPECT_TRUE(m.erase("b"));
    EXPECT_FALSE(m.erase("b"));
    EXPECT_EQ(Keys(m), (std::vector<std::string>{"a", "c", "d"}));
    ASSERT_NE(m.get("d"), nullptr);
    EXPECT_EQ(*m.get("d"), 4);
    m["b"] = 5;  // comes back at the end
    EXPECT_EQ(Keys(m), (std::vector<std::string>{"a", "c", "d", "b"}));
}

TEST(OrderedMap, CopiesAreIndependentAndMissingKeysAreReported) {
    OrderedMap<std::string, int> a{{"x", 1}};
    OrderedMap<std::string, int> b = a;
    b["x"] = 2;
    b["y"] = 3;
    EXPECT_EQ(a.at("x"), 1);
    EXPECT_FALSE(a.contains("y"));
    EXPECT_EQ(a.get("y"), nullptr);
    EXPECT_EQ(a.find("y"), a.end());
    EXPECT_THROW(a.at("y"), std::out_of_range);
    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_FALSE(b.contains("x"));
}
