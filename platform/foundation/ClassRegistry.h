#pragma once
// Classes made by name: item and definition classes, view controllers, gadget
// classes. The library and the host register theirs at start-up; only
// registered names can be made. Thread-safe.
//
// Each class names its superclass (by name, as registered) so a caller can ask
// whether a class derives from another, e.g. that an item class derives from
// the item class.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace fnd {

template <class Base>
class ClassRegistry {
  public:
    using Factory = std::function<std::shared_ptr<Base>()>;

    static ClassRegistry& shared() {
        static auto* registry = new ClassRegistry();
        return *registry;
    }

    // Registers (or replaces) a class. An empty factory is ignored.
    void add(const std::string& name, Factory factory, std::string superclass = {}) {
        if (name.empty() || !factory) return;
        std::unique_lock lock(mutex_);
        classes_[name] = Entry{std::move(factory), std::move(superclass)};
        generation_.fetch_add(1, std::memory_order_release);
    }
    template <class T>
    void add(const std::string& name, std::string superclass = {}) {
        add(
            name, [] { return std::static_pointer_cast<Base>(std::make_shared<T>()); },
            std::move(superclass));
    }

    bool contains(const std::string& name) const {
        std::shared_lock lock(mutex_);
        return classes_.count(name) > 0;
    }

    // A new instance, or null for an unknown name.
    std::shared_ptr<Base> make(const std::string& name) const {
        Factory factory;
        {
            std::shared_lock lock(mutex_);
            auto it = classes_.find(name);
            if (it == classes_.end()) return nullptr;
            factory = it->second.factory;
        }
        return factory();
    }

    // True when `name` is registered and is `base` or has it among its
    // superclasses.
    bool derivesFrom(const std::string& name, const std::string& base) const {
        std::shared_lock lock(mutex_);
        if (!classes_.count(name)) return false;
        std::string current = name;
        // A chain longer than the registry has a cycle in it.
        for (std::size_t steps = 0; steps <= classes_.size(); ++steps) {
            if (current == base) return true;
            auto it = classes_.find(current);
            if (it == classes_.end() || it->second.superclass.empty()) return false;
            current = it->second.superclass;
        }
        return false;
    }

    // The first of prefix + type that is registered, trying the prefixes in
    // order (e.g. "TQK", "TQC", "TQM", "TRS" or the host's model prefix).
    std::optional<std::string> lookupWithPrefixes(const std::string& type,
                                                  const std::vector<std::string>& prefixes) const {
        std::shared_lock lock(mutex_);
        for (const auto& prefix : prefixes) {
            std::string name = prefix + type;
            if (classes_.count(name)) return name;
        }
        return std::nullopt;
    }

    // Changes whenever a class is registered or the registry is reset, so a
    // caller may keep answers it looked up for as long as it stays the same.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

    void resetForTesting() {
        std::unique_lock lock(mutex_);
        classes_.clear();
        generation_.fetch_add(1, std::memory_order_release);
    }

  private:
    struct Entry {
        Factory factory;
        std::string superclass;
    };
    mutable std::shared_mutex mutex_;
    std::map<std::string, Entry> classes_;
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace fnd
