#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace morvane {

template <class K, class V>
struct LRUCacheItem {
    K key;
    V value;
};

// A least-recently-used cache of fixed capacity. `lruList` runs from the least recently used
// item (first) to the most recently used (last); `cacheMap` holds the same keys.
template <class K, class V>
class LRUCache {
public:
    explicit LRUCache(int32_t capacity) : capacity(capacity) {}
    // The map points into the list, so a copy would point into the wrong list; moves keep both.
    LRUCache(const LRUCache&) = delete;
    LRUCache& operator=(const LRUCache&) = delete;
    LRUCache(LRUCache&&) noexcept = default;
    LRUCache& operator=(LRUCache&&) noexcept = default;

    // No value when absent; a hit becomes the most recently used.
    std::optional<V> Get(const K& key) {
        auto it = cacheMap.find(key);
        if (it == cacheMap.end()) return std::nullopt;
        lruList.splice(lruList.end(), lruList, it->second);
        return it->second->value;
    }

    // False, leaving the cache unchanged, when the key is already there. A full cache first
    // drops its least recently used item.
    bool Add(const K& key, V value) {
        if (cacheMap.contains(key)) return false;
        if (static_cast<int64_t>(cacheMap.size()) >= capacity) RemoveFirst();
        lruList.push_back({key, std::move(value)});
        cacheMap.emplace(key, std::prev(lruList.end()));
        return true;
    }

    void RemoveFirst() {
        if (lruList.empty()) return;
        cacheMap.erase(lruList.front().key);
        lruList.pop_front();
    }

    std::size_t Count() const { return cacheMap.size(); }
    bool Contains(const K& key) const { return cacheMap.contains(key); }

    int32_t capacity;
    std::list<LRUCacheItem<K, V>> lruList;
    std::unordered_map<K, typename std::list<LRUCacheItem<K, V>>::iterator> cacheMap;
};

}  // namespace morvane
