#pragma once
// A position fix: where, when, and how sure (the radius in metres; negative
// when the fix is not valid).
#include "foundation/Date.h"

namespace dev {

struct Location {
    double latitude = 0;
    double longitude = 0;
    fnd::Date timestamp;
    double accuracy = 0;
    friend bool operator==(const Location&, const Location&) = default;
};

}  // namespace dev
