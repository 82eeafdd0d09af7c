/*
 * Holds the one device of the program and announces orientation changes, storing the new value
 * first so that observers read it. Setting the same orientation posts nothing.
 */
#include "ui/Device.h"

#include "foundation/NotificationCenter.h"

namespace ui {

Device& Device::current() {
    static Device device;
    return device;
}

void Device::setOrientation(InterfaceOrientation orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    fnd::NotificationCenter::defaultCenter().post(kOrientationDidChangeNotification);
}

void Device::resetForTesting() {
    idiom_ = Idiom::Phone;
    orientation_ = InterfaceOrientation::Portrait;
}

}  // namespace ui
