/*
 * Checks that the map enumerates in first-insertion order and that its lookups agree with that
 * order, first with small fixed examples and then by running random operations on the map and on a
 * plain vector of pairs side by side. RunAgainstReference applies each operation to both, and
 * ExpectSame compares them at intervals, by walking the map and by looking up each key of the key
 * space. An entry's index in the vector is its expected position in the map, so a new operation
 * must change both in the same way. The random generator is seeded from the case's own numbers,
 * which makes a failing step repeatable with the same standard library.
 */
#include <cstddef>
#include <random>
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
    // The key is already present, so the 7 is dropped and the value stays 2, as the last check
    // confirms.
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
    // Erasing "b" moved "d" from position 3 to 2, and the lookup must follow that shift. The
    // assertion stops the test before a null pointer could be dereferenced.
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
    // Clearing must empty the lookup side as well as the entries, hence the check for a key that
    // was present just before.
    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_FALSE(b.contains("x"));
}

namespace {
// Every key collides: probes then rely on the key compare alone.
struct ConstantHash {
    std::size_t operator()(const std::string&) const { return 42; }
};

struct RandomCase {
    const char* name;
    int keySpace;    // keys are "k0".."k<keySpace-1>"
    int ops;
    int eraseEvery;  // about one erase per this many operations
    bool collide;    // use ConstantHash
};

using Reference = std::vector<std::pair<std::string, int>>;

// Gives the index of the key by a linear scan, or -1 when it is absent. The result is signed so
// that it can hold -1 and be compared directly with the difference of two map iterators.
std::ptrdiff_t RefFind(const Reference& ref, const std::string& key) {
    for (std::size_t i = 0; i < ref.size(); ++i) {
        if (ref[i].first == key) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

// Compares order, values and every kind of lookup with the reference. A failed ASSERT returns from
// this function only, so callers that must stop have to ask HasFatalFailure afterwards.
template <class Map>
void ExpectSame(const Map& m, const Reference& ref, int keySpace, const std::string& where) {
    // The sizes must be known to be equal first, because the loop below indexes ref once for each
    // entry of the map.
    ASSERT_EQ(m.size(), ref.size()) << where;
    std::size_t i = 0;
    for (const auto& [k, v] : m) {
        ASSERT_EQ(k, ref[i].first) << where << " at " << i;
        ASSERT_EQ(v, ref[i].second) << where << " at " << i;
        ++i;
    }
    for (int k = 0; k < keySpace; ++k) {
        const std::string key = "k" + std::to_string(k);
        const std::ptrdiff_t r = RefFind(ref, key);
        const int* got = m.get(key);
        ASSERT_EQ(got != nullptr, r >= 0) << where << " key " << key;
        ASSERT_EQ(m.contains(key), r >= 0) << where << " key " << key;
        if (r >= 0) {
            // The distance from begin() is the entry's position, so this shows that the lookup
            // leads to the right place in the order and not merely to an equal key.
            ASSERT_EQ(m.find(key) - m.begin(), r) << where << " key " << key;
            ASSERT_EQ(*got, ref[static_cast<std::size_t>(r)].second) << where << " key " << key;
        } else {
            ASSERT_EQ(m.find(key), m.end()) << where << " key " << key;
        }
    }
}

template <class Hash>
void RunAgainstReference(const RandomCase& c) {
    using Map = OrderedMap<std::string, int, Hash>;
    // For the first case the seed is 12 * 7919 + 3000 = 98028.
    std::mt19937 rng(static_cast<unsigned>(c.keySpace * 7919 + c.ops));
    std::uniform_int_distribution<int> keyDist(0, c.keySpace - 1);
    std::uniform_int_distribution<int> opDist(0, 9 + c.eraseEvery);
    Map m;
    Reference ref;
    for (int step = 0; step < c.ops; ++step) {
        const std::string key = "k" + std::to_string(keyDist(rng));
        // Using the step as the value makes each assignment distinct, so a value left over from an
        // earlier step shows up in the comparison.
        const int value = step;
        // Looked up before the operation: r tells the branches below whether the key was present
        // beforehand, which decides what the map has to report and how the reference changes.
        const std::ptrdiff_t r = RefFind(ref, key);
        const int op = opDist(rng);
        const std::string where = std::string(c.name) + " step " + std::to_string(step);
        if (op < 3) {  // insert or assign
            m.insert_or_assign(key, value);
            if (r >= 0) ref[static_cast<std::size_t>(r)].second = value;
            else ref.emplace_back(key, value);
        } else if (op < 5) {  // try_emplace never overwrites
            // The iterator must point at the key's entry whether or not one was added.
            const auto [it, added] = m.try_emplace(key, value);
            ASSERT_EQ(added, r < 0) << where;
            ASSERT_EQ(it->first, key) << where;
            if (r < 0) ref.emplace_back(key, value);
        } else if (op < 7) {  // operator[] adds a default then assigns
            // A new key starts from 0, so 0 + value is stored and the reference can append value
            // itself.
            m[key] += value;
            if (r >= 0) ref[static_cast<std::size_t>(r)].second += value;
            else ref.emplace_back(key, value);
        } else if (op < 9) {  // look-up only
            ASSERT_EQ(m.contains(key), r >= 0) << where;
        } else if (op == 9) {  // copies are equal, independent, and keep working
            Map copy = m;
            ASSERT_TRUE(copy == m) << where;
            // "extra" lies outside the "k<number>" key space, so it is always a new last entry,
            // and erasing it must restore equality.
            copy.insert_or_assign("extra", -1);
            ASSERT_FALSE(copy == m) << where;
            ASSERT_TRUE(copy.erase("extra")) << where;
            ASSERT_TRUE(copy == m) << where;
            if (step % 3 == 0) copy.reserve(copy.size() * 3 + 1);
            // The run goes on with a map that has been copied, sometimes reserved, moved and
            // assigned, so a flaw in any of these steps shows in later operations. The reference
            // stays as it is because the contents are equal.
            Map moved = std::move(copy);
            m = moved;
        } else {  // erase
            ASSERT_EQ(m.erase(key), r >= 0) << where;
            if (r >= 0) ref.erase(ref.begin() + r);
        }
        ASSERT_EQ(m.size(), ref.size()) << where;
        // A full comparison scans the reference for every key, so it is made less often when the
        // key space is large. The last step is compared in any case.
        const int checkEvery = c.keySpace > 1000 ? 1499 : 97;
        if (step % checkEvery == 0 || step + 1 == c.ops) {
            ExpectSame(m, ref, c.keySpace, where);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    m.clear();
    ref.clear();
    ExpectSame(m, ref, c.keySpace, std::string(c.name) + " after clear");
}
}  // namespace

TEST(OrderedMap, RandomOperationsMatchALinearReference) {
    const RandomCase cases[] = {
        {"tiny, around the scan limit", 12, 3000, 4, false},
        {"small store", 40, 4000, 6, false},
        {"grows to thousands", 3000, 12000, 40, false},
        {"churn with many erasures", 300, 6000, 2, false},
        {"all keys collide", 60, 3000, 5, true},
        {"collisions while growing", 400, 3000, 30, true},
    };
    for (const RandomCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.collide) {
            RunAgainstReference<ConstantHash>(c);
        } else {
            RunAgainstReference<std::hash<std::string>>(c);
        }
        // A fatal failure inside the helper does not leave this function by itself; without this
        // check the remaining cases would still run.
        if (HasFatalFailure()) return;
    }
}

TEST(OrderedMap, ReserveAndCopiesKeepLookupsOfLargeMaps) {
    OrderedMap<int, int> m;
    m.reserve(5);
    // Multiples of 1024 have their low ten bits zero, so a table that chose slots from those bits
    // alone would send all of these keys to one slot. The first five go in before the larger
    // reserve, which must keep them findable.
    for (int i = 0; i < 5; ++i) m[i * 1024] = i;  // identity hashes of multiples of 1024
    m.reserve(1000);
    for (int i = 5; i < 1000; ++i) m[i * 1024] = i;
    const OrderedMap<int, int> copy = m;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_NE(copy.get(i * 1024), nullptr) << i;
        EXPECT_EQ(*copy.get(i * 1024), i);
        EXPECT_EQ(copy.find(i * 1024) - copy.begin(), i);
    }
    EXPECT_FALSE(copy.contains(1));
    EXPECT_TRUE(copy == m);
}
