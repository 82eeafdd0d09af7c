#pragma once
// The declared properties of the library's record classes, with their type
// names ("NSString", "NSDate", "NSNumber"), in declaration order. Classes such
// as the item header loop over this table instead of spelling their fields
// out, so a new property is a new line in its table.
#include <string>

#include "foundation/Value.h"

namespace tq {

class PropertyUtil {
public:
    // A dictionary from property name to type name, for the class's own
    // properties; nil for an empty name or a class without a table.
    static fnd::Value classPropsFor(const std::string& className);
};

}  // namespace tq
