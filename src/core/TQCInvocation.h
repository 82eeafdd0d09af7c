#pragma once
// Calls a method chosen by name at run time (the function library, the style
// manager). Nothing is reachable by name unless it was registered: there is
// one registry per target kind, keyed by selector ("name", "name:",
// "name:with:"), filled by the library and the host at start-up.
//
// The target kind of an object is its className(); a class is passed as its
// name, as a string, and reaches the methods registered for that class name.
// Thread-safe.
#include <functional>
#include <string>

#include "foundation/Value.h"

namespace tq {

class TQCInvocation {
public:
    // Gets the target and the arguments, one per colon of the selector (nil
    // for any the caller left out); answers the result, nil for none.
    using Method = std::function<fnd::Value(const fnd::Value& target, const fnd::Array& arguments)>;

    // Registers (or replaces) a method; empty names and methods are ignored.
    static void registerMethod(const std::string& targetKind, const std::string& selector, Method method);
    static bool respondsToSelector(const fnd::Value& target, const std::string& selector);

    // The method's result. nil, with nothing logged, when the target does not
    // answer the selector or more arguments are given than the selector takes.
    static fnd::Value performSelector(const std::string& selector, const fnd::Value& target,
                                      const fnd::Array& arguments);

    static void resetForTesting();
};

}  // namespace tq
