/*
 * Works out a subview's new frame when its superview is resized, treating width and height as two
 * independent runs of the same one-axis sharing step.
 */
#include "ui/Autoresizing.h"

namespace ui {
namespace {

// Shares `delta` over one axis: margin before, size, margin after.
void shareAxis(double& origin, double& length, double superLength, double delta, bool flexBefore,
               bool flexSize, bool flexAfter) {
    const int count = int(flexBefore) + int(flexSize) + int(flexAfter);
    if (count == 0 || delta == 0) return;
    const double before = origin;
    const double after = superLength - origin - length;
    // With origin 20, length 60 and a superview length of 100 growing by 50, both margins
    // flexible: total is 40, each margin takes 50 * 20 / 40 = 25, and the origin becomes 45.
    double total = 0;
    if (flexBefore) total += before;
    if (flexSize) total += length;
    if (flexAfter) total += after;
    auto share = [&](bool flexible, double value) {
        if (!flexible) return 0.0;
        return total != 0 ? delta * value / total : delta / count;
    };
    const double beforeShare = share(flexBefore, before);
    const double sizeShare = share(flexSize, length);
    // The margin after needs no write: its share is whatever the new origin and length leave over.
    origin += beforeShare;
    length += sizeShare;
}

}  // namespace

fnd::Rect autoresizedFrame(const fnd::Rect& frame, unsigned mask, fnd::Size oldSize, fnd::Size newSize) {
    fnd::Rect r = frame;
    shareAxis(r.origin.x, r.size.width, oldSize.width, newSize.width - oldSize.width,
              mask & FlexibleLeftMargin, mask & FlexibleWidth, mask & FlexibleRightMargin);
    shareAxis(r.origin.y, r.size.height, oldSize.height, newSize.height - oldSize.height,
              mask & FlexibleTopMargin, mask & FlexibleHeight, mask & FlexibleBottomMargin);
    return r;
}

}  // namespace ui
