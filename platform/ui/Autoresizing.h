#pragma once
// Autoresizing: how a subview follows its superview's change of size.
//
// Along each axis the change is shared by the flexible parts (the two margins
// and the size) in proportion to their current values, or equally when all the
// flexible parts are zero. With no flexible part on an axis the frame keeps its
// place and size along it.
#include "foundation/Geometry.h"

namespace ui {

enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

// The subview frame after its superview's bounds size went from oldSize to
// newSize.
fnd::Rect autoresizedFrame(const fnd::Rect& frame, unsigned mask, fnd::Size oldSize, fnd::Size newSize);

}  // namespace ui
