/*
 * Takes a cache of three entries through adding, reading, eviction and emptying, and checks that
 * reading an entry protects it while the least recently used one goes.
 */
#include "catalogue/lru_cache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using morvane::LRUCache;

TEST(LRUCache, GetAddAndRemoveFirstKeepTheOrderOfUse) {
    LRUCache<std::string, int> cache(3);
    EXPECT_FALSE(cache.Get("a"));
    EXPECT_TRUE(cache.Add("a", 1));
    EXPECT_TRUE(cache.Add("b", 2));
    EXPECT_TRUE(cache.Add("c", 3));
    EXPECT_FALSE(cache.Add("b", 20)) << "an address already there fails";
    EXPECT_EQ(cache.Get("b"), 2) << "and leaves the value unchanged";
    EXPECT_EQ(cache.Get("a"), 1);    // order of use now: c, b, a
    EXPECT_TRUE(cache.Add("d", 4));  // full: c goes
    EXPECT_FALSE(cache.Contains("c"));
    std::vector<std::string> order;
    for (const auto& item : cache.lruList) order.push_back(item.key);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "d"}));
    cache.RemoveFirst();
    EXPECT_FALSE(cache.Contains("b"));
    EXPECT_EQ(cache.Count(), 2u);
    // The map and the list describe the same entries, so an eviction has to shrink both.
    EXPECT_EQ(cache.cacheMap.size(), cache.lruList.size());
    cache.RemoveFirst();
    cache.RemoveFirst();
    cache.RemoveFirst();  // empty: nothing to remove
    EXPECT_EQ(cache.Count(), 0u);
}
