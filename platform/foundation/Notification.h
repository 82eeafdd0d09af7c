#pragma once
// What a notification carries: its name, the object that posted it (or the
// payload, for the item-change notification) and a user-info dictionary.
#include <string>

#include "foundation/Value.h"

namespace fnd {

struct Notification {
    std::string name;
    Value object;
    Value userInfo;
};

}  // namespace fnd
