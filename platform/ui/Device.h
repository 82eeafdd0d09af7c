#pragma once
// The device the program runs on: its idiom (phone or tablet) and its
// orientation. Both are switchable so tests can run the phone and the tablet
// paths. Changing the orientation posts kOrientationDidChangeNotification.
// The other facts (name, model, system) come from fnd::DeviceInfo.
#include "foundation/DeviceInfo.h"
#include "ui/Screen.h"

namespace ui {

enum class Idiom { Phone = 0, Pad = 1 };

class Device {
  public:
    static constexpr const char* kOrientationDidChangeNotification =
        "TQDeviceOrientationDidChangeNotification";

    static Device& current();

    Idiom idiom() const { return idiom_; }
    InterfaceOrientation orientation() const { return orientation_; }
    fnd::DeviceInfo& info() const { return fnd::DeviceInfo::current(); }

    // --- test hooks
    void setIdiom(Idiom idiom) { idiom_ = idiom; }
    void setOrientation(InterfaceOrientation orientation);
    // Phone, portrait.
    void resetForTesting();

  private:
    Idiom idiom_ = Idiom::Phone;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
};

}  // namespace ui
