/*
 * Stores callable methods in a two-level map, target kind first and selector second. Asking
 * whether a target responds and performing a call go through the same lookup, so both apply the
 * same match. Registering and clearing take the mutex exclusively, while lookups share it.
 */
#include "core/TQCInvocation.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace tq {
namespace {

struct Registries {
    std::shared_mutex mutex;
    std::map<std::string, std::map<std::string, TQCInvocation::Method>> byKind;
};

Registries& registries() {
    static auto* r = new Registries();  // never destroyed: callable during exit
    return *r;
}

// An object without a pointer, or a value that is neither object nor string, gives an empty kind.
// registerMethod refuses empty kinds, so such a target matches nothing.
std::string kindOf(const fnd::Value& target) {
    if (target.isObject() && target.object()) return target.object()->className();
    if (target.isString()) return target.string();
    return {};
}

TQCInvocation::Method lookup(const fnd::Value& target, const std::string& selector) {
    const std::string kind = kindOf(target);
    if (kind.empty()) return nullptr;
    Registries& r = registries();
    std::shared_lock lock(r.mutex);
    auto k = r.byKind.find(kind);
    if (k == r.byKind.end()) return nullptr;
    auto m = k->second.find(selector);
    return m == k->second.end() ? nullptr : m->second;
}

}  // namespace

void TQCInvocation::registerMethod(const std::string& targetKind, const std::string& selector, Method method) {
    if (targetKind.empty() || selector.empty() || !method) return;
    Registries& r = registries();
    std::unique_lock lock(r.mutex);
    r.byKind[targetKind][selector] = std::move(method);
}

bool TQCInvocation::respondsToSelector(const fnd::Value& target, const std::string& selector) {
    return lookup(target, selector) != nullptr;
}

fnd::Value TQCInvocation::performSelector(const std::string& selector, const fnd::Value& target,
                                          const fnd::Array& arguments) {
    // This is a copy, and the lock is already released when it runs: the method may register or
    // perform others without deadlock, and replacing its entry meanwhile does not disturb this
    // call.
    const Method method = lookup(target, selector);
    if (!method) return fnd::Value();
    // The selector's colons say how many arguments the method takes. Extra
    // arguments have nowhere to go, so the call is not made.
    const auto expected = static_cast<std::size_t>(std::count(selector.begin(), selector.end(), ':'));
    if (arguments.size() > expected) return fnd::Value();
    // For "name:with:" two are expected, so a single argument is followed by one nil.
    fnd::Array padded = arguments;
    padded.resize(expected);
    return method(target, padded);
}

void TQCInvocation::resetForTesting() {
    Registries& r = registries();
    std::unique_lock lock(r.mutex);
    r.byKind.clear();
}

}  // namespace tq
