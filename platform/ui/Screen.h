#pragma once
// The one screen: its size in points follows the device idiom (phone 320x568,
// tablet 768x1024, both at scale 2) and the interface orientation (landscape
// swaps width and height). Tests may set another size.
#include "foundation/Geometry.h"

namespace ui {

enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};

inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

class Screen {
  public:
    static Screen& main();

    // Bounds in the current orientation.
    fnd::Rect bounds() const;
    double scale() const { return scale_; }
    // The width the screen has in an orientation.
    double widthFor(InterfaceOrientation orientation) const;

    // --- test hooks
    // A portrait size replacing the idiom's default; a zero size restores it.
    void setPortraitSizeForTesting(fnd::Size size) { override_ = size; }
    void resetForTesting() { override_ = {}; }

  private:
    fnd::Size portraitSize() const;
    fnd::Size override_;
    double scale_ = 2;
};

}  // namespace ui
