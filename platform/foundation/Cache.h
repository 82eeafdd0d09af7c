#pragma once
// A thread-safe key-value cache that may drop entries: when it holds more than
// its count limit (the least recently used go first) or when a test evicts.
// A caller must be ready for any get() to miss.
//
// onWillEvict is called, outside the cache's lock, for each entry the cache
// drops by itself or by an eviction hook; not for remove(), removeAll() or a
// set() that replaces a value.
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fnd {

template <class K, class V, class Hash = std::hash<K>>
class Cache {
  public:
    using WillEvict = std::function<void(const K&, const V&)>;

    explicit Cache(std::size_t countLimit = 0) : countLimit_(countLimit) {}
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    std::optional<V> get(const K& key) const {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        order_.splice(order_.end(), order_, it->second);  // now the most recently used
        return it->second->second;
    }

    void set(K key, V value) {
        std::vector<Entry> evicted;
        {
            std::lock_guard lock(mutex_);
            auto it = index_.find(key);
            if (it != index_.end()) {
                it->second->second = std::move(value);
                order_.splice(order_.end(), order_, it->second);
            } else {
                order_.emplace_back(std::move(key), std::move(value));
                index_.emplace(order_.back().first, std::prev(order_.end()));
            }
            trim(evicted);
        }
        notify(evicted);
    }

    void remove(const K& key) {
        std::optional<Entry> released;  // destroyed outside the lock
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return;
        released.emplace(std::move(*it->second));
        order_.erase(it->second);
        index_.erase(it);
    }

    void removeAll() {
        std::list<Entry> released;  // destroyed outside the lock
        std::lock_guard lock(mutex_);
        index_.clear();
        released.swap(order_);
    }

    // 0 means no limit. Lowering it evicts at once.
    void setCountLimit(std::size_t limit) {
        std::vector<Entry> evicted;
        {
            std::lock_guard lock(mutex_);
            countLimit_ = limit;
            trim(evicted);
        }
        notify(evicted);
    }
    std::size_t countLimit() const {
        std::lock_guard lock(mutex_);
        return countLimit_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return order_.size();
    }

    void onWillEvict(WillEvict callback) {
        std::lock_guard lock(mutex_);
        willEvict_ = std::move(callback);
    }

    // Test hooks: behave as if the cache had decided to drop the entries.
    void evictAllForTesting() {
        std::vector<Entry> evicted;
        {
            std::lock_guard lock(mutex_);
            for (auto& entry : order_) evicted.push_back(std::move(entry));
            order_.clear();
            index_.clear();
        }
        notify(evicted);
    }
    void evictForTesting(const K& key) {
        std::vector<Entry> evicted;
        {
            std::lock_guard lock(mutex_);
            auto it = index_.find(key);
            if (it == index_.end()) return;
            evicted.push_back(std::move(*it->second));
            order_.erase(it->second);
            index_.erase(it);
        }
        notify(evicted);
    }

  private:
    using Entry = std::pair<K, V>;

    // Called with the lock held.
    void trim(std::vector<Entry>& evicted) {
        while (countLimit_ > 0 && order_.size() > countLimit_) {
            index_.erase(order_.front().first);
            evicted.push_back(std::move(order_.front()));
            order_.pop_front();
        }
    }

    void notify(const std::vector<Entry>& evicted) {
        if (evicted.empty()) return;
        WillEvict callback;
        {
            std::lock_guard lock(mutex_);
            callback = willEvict_;
        }
        if (!callback) return;
        for (const auto& entry : evicted) callback(entry.first, entry.second);
    }

    mutable std::mutex mutex_;
    std::size_t countLimit_;
    mutable std::list<Entry> order_;  // least recently used first
    std::unordered_map<K, typename std::list<Entry>::iterator, Hash> index_;
    WillEvict willEvict_;
};

}  // namespace fnd
