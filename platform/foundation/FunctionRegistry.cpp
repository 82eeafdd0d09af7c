/*
 * Keeps a process-wide table of callables and runs them by selector. The overload of add picks the
 * key: a function without an argument is stored under the bare name, one with an argument under
 * the name plus a colon, so both can exist side by side. Writers take the mutex exclusively,
 * lookups share it.
 */
#include "foundation/FunctionRegistry.h"

#include <mutex>

namespace fnd {

namespace {
std::string baseName(const std::string& name) {
    if (!name.empty() && name.back() == ':') return name.substr(0, name.size() - 1);
    return name;
}
}  // namespace

FunctionRegistry& FunctionRegistry::shared() {
    static auto* registry = new FunctionRegistry();
    return *registry;
}

void FunctionRegistry::add(const std::string& name, Function0 function) {
    std::string selector = baseName(name);
    if (selector.empty() || !function) return;
    std::unique_lock lock(mutex_);
    functions_[selector] = Entry{std::move(function), nullptr};
}

void FunctionRegistry::add(const std::string& name, Function1 function) {
    std::string base = baseName(name);
    if (base.empty() || !function) return;
    std::unique_lock lock(mutex_);
    functions_[base + ":"] = Entry{nullptr, std::move(function)};
}

bool FunctionRegistry::implements(const std::string& selector) const {
    std::shared_lock lock(mutex_);
    return functions_.count(selector) > 0;
}

// The entry is copied under the lock and run after its release, so a function may itself call or
// add to the registry without deadlock.
Value FunctionRegistry::call(const std::string& selector, const Value& argument) const {
    Entry entry;
    {
        std::shared_lock lock(mutex_);
        auto it = functions_.find(selector);
        if (it == functions_.end()) return Value();
        entry = it->second;
    }
    if (entry.oneArgument) return entry.oneArgument(argument);
    if (entry.noArgument) return entry.noArgument();
    return Value();
}

void FunctionRegistry::resetForTesting() {
    std::unique_lock lock(mutex_);
    functions_.clear();
}

}  // namespace fnd
