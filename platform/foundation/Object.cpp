/*
 * Supplies the base object's default description and its empty key access.
 */
#include "foundation/Object.h"

#include <cstdio>

#include "foundation/Value.h"

namespace fnd {

std::string Object::description() const {
    char buf[64];
    // Cut to 63 characters if the class name is long.
    std::snprintf(buf, sizeof buf, "<%s: %p>", className().c_str(), static_cast<const void*>(this));
    return buf;
}

Value Object::valueForKey(const std::string&) const { return Value(); }

void Object::setValueForKey(const std::string&, const Value&) {}

}  // namespace fnd
