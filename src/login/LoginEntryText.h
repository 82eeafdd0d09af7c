#pragma once
// The text a login screen shows or hands on for one field of an entry the
// server sent (a community, a login-as user). Only text and numbers read as
// text: an object or a list is no name rather than its description, and a
// missing or null field is empty.
#include <string>

#include "foundation/Value.h"

namespace tq {

inline std::string loginEntryText(const fnd::Value& value) {
    return value.isString() || value.isNumber() ? value.stringValue() : std::string();
}

}  // namespace tq
