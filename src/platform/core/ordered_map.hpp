#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform {

// A map that enumerates its entries in the order they were first inserted (re-assigning a key
// keeps its place). Look-ups are hashed. Names follow the standard containers so it reads like
// them; iterators of the entry vector are invalidated by insertion and erasure as for a vector.
//
// Keys live only in the entry vector. Up to kLinear entries are found by a linear scan; larger
// maps add an open-addressing table (linear probing) of entry positions with 32 bits of each
// key's hash, so probes rarely compare keys, and growing or copying never hashes keys again.
template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class OrderedMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> init) {
        reserve(init.size());
        for (const auto& e : init) insert_or_assign(e.first, e.second);
    }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() {
        items_.clear();
        slots_.clear();
    }
    void reserve(std::size_t n) {
        items_.reserve(n);
        if (n <= kLinear) return;
        const std::size_t cap = CapacityFor(n);
        if (cap <= slots_.size()) return;
        if (slots_.empty()) {
            BuildFromKeys(cap);
        } else {
            Regrow(cap);
        }
    }

    bool contains(const K& key) const { return FindPos(key) != kNone; }
    iterator find(const K& key) {
        const std::size_t pos = FindPos(key);
        return pos == kNone ? items_.end() : items_.begin() + static_cast<std::ptrdiff_t>(pos);
    }
    const_iterator find(const K& key) const {
        const std::size_t pos = FindPos(key);
        return pos == kNone ? items_.end() : items_.begin() + static_cast<std::ptrdiff_t>(pos);
    }
    // The value under `key`, or nullptr.
    V* get(const K& key) {
        const std::size_t pos = FindPos(key);
        return pos == kNone ? nullptr : &items_[pos].second;
    }
    const V* get(const K& key) const {
        const std::size_t pos = FindPos(key);
        return pos == kNone ? nullptr : &items_[pos].second;
    }
    V& at(const K& key) {
        if (V* v = get(key)) return *v;
        throw std::out_of_range("OrderedMap: missing key");
    }
    const V& at(const K& key) const {
        if (const V* v = get(key)) return *v;
        throw std::out_of_range("OrderedMap: missing key");
    }
    V& operator[](const K& key) { return try_emplace(key).first->second; }

    // Adds (key, V(args...)) at the end unless the key is there; the bool says whether it was
    // added.
    template <class... Args>
    std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
        if (slots_.empty()) {
            const std::size_t pos = ScanFor(key);
            if (pos != kNone) return {items_.begin() + static_cast<std::ptrdiff_t>(pos), false};
            Append(key, std::forward<Args>(args)...);
            // Past the scan limit the table is built (a failed build only leaves it scanning).
            if (items_.size() > kLinear) BuildFromKeys(CapacityFor(items_.size()));
            return {items_.end() - 1, true};
        }
        const std::uint32_t h = HashOf(key);
        std::size_t slot = Probe(key, h);
        if (slots_[slot].entry != 0) {
            return {items_.begin() + static_cast<std::ptrdiff_t>(slots_[slot].entry - 1), false};
        }
        if (CapacityFor(items_.size() + 1) > slots_.size()) {
            Regrow(slots_.size() * 2);
            slot = FreeSlot(h);
        }
        Append(key, std::forward<Args>(args)...);
        slots_[slot] = {static_cast<std::uint32_t>(items_.size()), h};
        return {items_.end() - 1, true};
    }
    template <class M>
    std::pair<iterator, bool> insert_or_assign(const K& key, M&& value) {
        auto [it, added] = try_emplace(key, std::forward<M>(value));
        if (!added) it->second = std::forward<M>(value);
        return {it, added};
    }
    // Removes the entry; the others keep their order. Linear in the size.
    bool erase(const K& key) {
        const std::size_t pos = FindPos(key);
        if (pos == kNone) return false;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
        if (slots_.empty()) return true;
        // Rebuild the table from the stored hashes, shifting the positions after the gap.
        std::vector<std::uint32_t> hashes(items_.size());
        for (const Slot& s : slots_) {
            if (s.entry == 0 || s.entry - 1 == pos) continue;
            const std::size_t p = s.entry - 1;
            hashes[p > pos ? p - 1 : p] = s.hash;
        }
        std::fill(slots_.begin(), slots_.end(), Slot{});
        for (std::size_t i = 0; i < hashes.size(); ++i) Place(i, hashes[i]);
        return true;
    }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        return a.items_ == b.items_;
    }

private:
    // entry is the position in items_ plus one; 0 marks a free slot.
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t hash = 0;
    };
    static constexpr std::size_t kLinear = 8;
    static constexpr std::size_t kMinSlots = 16;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Smallest power-of-two table holding n entries at a load of at most 3/4.
    static std::size_t CapacityFor(std::size_t n) {
        std::size_t cap = kMinSlots;
        while (cap * 3 < n * 4) cap *= 2;
        return cap;
    }
    std::uint32_t HashOf(const K& key) const {
        // Fibonacci mixing so weak hashes (identity on integers) still spread over the table.
        const std::uint64_t h = static_cast<std::uint64_t>(hash_(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::uint32_t>(h >> 32);
    }
    // Home slot from the top bits of the hash (the table size is a power of two).
    std::size_t Home(std::uint32_t h) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(h) * slots_.size()) >> 32);
    }
    std::size_t ScanFor(const K& key) const {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (eq_(items_[i].first, key)) return i;
        }
        return kNone;
    }
    // The slot holding `key`, or the free slot where it would go.
    std::size_t Probe(const K& key, std::uint32_t h) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Home(h);; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.entry == 0) return i;
            if (s.hash == h && eq_(items_[s.entry - 1].first, key)) return i;
        }
    }
    std::size_t FreeSlot(std::uint32_t h) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = Home(h);
        while (slots_[i].entry != 0) i = (i + 1) & mask;
        return i;
    }
    std::size_t FindPos(const K& key) const {
        if (slots_.empty()) return ScanFor(key);
        const Slot& s = slots_[Probe(key, HashOf(key))];
        return s.entry == 0 ? kNone : s.entry - 1;
    }
    void Place(std::size_t pos, std::uint32_t h) {
        slots_[FreeSlot(h)] = {static_cast<std::uint32_t>(pos + 1), h};
    }
    void BuildFromKeys(std::size_t cap) {
        std::vector<Slot> table(cap);
        slots_.swap(table);
        for (std::size_t i = 0; i < items_.size(); ++i) Place(i, HashOf(items_[i].first));
    }
    // Moves to a larger table using the stored hashes.
    void Regrow(std::size_t cap) {
        std::vector<Slot> old(cap);
        slots_.swap(old);
        for (const Slot& s : old) {
            if (s.entry != 0) slots_[FreeSlot(s.hash)] = s;
        }
    }
    template <class... Args>
    void Append(const K& key, Args&&... args) {
        items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                            std::forward_as_tuple(std::forward<Args>(args)...));
    }

    std::vector<value_type> items_;
    std::vector<Slot> slots_;
    [[no_unique_address]] Hash hash_;
    [[no_unique_address]] Eq eq_;
};

}  // namespace platform
