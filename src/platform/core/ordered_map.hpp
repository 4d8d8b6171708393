#pragma once
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

// A map that enumerates its entries in the order they were first inserted (re-assigning a key
// keeps its place). Look-ups are hashed. Names follow the standard containers so it reads like
// them; iterators of the entry vector are invalidated by insertion and erasure as for a vector.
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
        index_.clear();
    }
    void reserve(std::size_t n) {
        items_.reserve(n);
        index_.reserve(n);
    }

    bool contains(const K& key) const { return index_.find(key) != index_.end(); }
    iterator find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? items_.end() : items_.begin() + it->second;
    }
    const_iterator find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? items_.end() : items_.begin() + it->second;
    }
    // The value under `key`, or nullptr.
    V* get(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    const V* get(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second].second;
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
        auto it = index_.find(key);
        if (it != index_.end()) return {items_.begin() + it->second, false};
        index_.emplace(key, items_.size());
        items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                            std::forward_as_tuple(std::forward<Args>(args)...));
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
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        const std::size_t pos = it->second;
        index_.erase(it);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
        for (std::size_t i = pos; i < items_.size(); ++i) index_[items_[i].first] = i;
        return true;
    }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        return a.items_ == b.items_;
    }

private:
    std::vector<value_type> items_;
    std::unordered_map<K, std::size_t, Hash, Eq> index_;
};

}  // namespace platform
