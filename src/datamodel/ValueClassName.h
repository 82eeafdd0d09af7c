#pragma once
// The class name a value shows in log lines ("NSNumber", "NSString", or an
// object's own class name).
#include <string>

#include "foundation/Value.h"

namespace tq {

std::string valueClassName(const fnd::Value& value);

}  // namespace tq
