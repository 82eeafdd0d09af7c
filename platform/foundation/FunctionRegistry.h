#pragma once
// Functions called by name, with no argument ("name") or one Value argument
// ("name:"). The library and the host register theirs; nothing is reachable
// by name unless it was registered. Thread-safe.
#include <functional>
#include <map>
#include <shared_mutex>
#include <string>

#include "foundation/Value.h"

namespace fnd {

class FunctionRegistry {
  public:
    using Function0 = std::function<Value()>;
    using Function1 = std::function<Value(const Value&)>;

    static FunctionRegistry& shared();

    // Registers (or replaces) "name" and "name:" respectively; a trailing
    // colon on the given name is ignored. Empty names and functions are ignored.
    void add(const std::string& name, Function0 function);
    void add(const std::string& name, Function1 function);

    // `selector` is "name" or "name:".
    bool implements(const std::string& selector) const;
    // The function's result, or nil when the selector is unknown. The argument
    // is ignored by a function without one.
    Value call(const std::string& selector, const Value& argument = {}) const;

    void resetForTesting();

  private:
    struct Entry {
        Function0 noArgument;
        Function1 oneArgument;
    };
    mutable std::shared_mutex mutex_;
    std::map<std::string, Entry> functions_;  // keyed by selector
};

}  // namespace fnd
