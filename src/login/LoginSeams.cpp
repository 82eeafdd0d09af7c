// The seams that subsystems above the login screens fill at start-up. Each
// holds one shared instance behind a mutex: installation may happen on any
// thread, reads happen on the main thread.
#include <utility>

#include "core/SharedInstanceSlot.h"
#include "login/TQKDefaultCalendarScreens.h"
#include "login/TQKWebScreens.h"

namespace tq {

std::shared_ptr<TQKWebScreens> TQKWebScreens::shared() {
    return SharedInstanceSlot<TQKWebScreens>::ofType().get();
}
void TQKWebScreens::setShared(std::shared_ptr<TQKWebScreens> screens) {
    SharedInstanceSlot<TQKWebScreens>::ofType().set(std::move(screens));
}

std::shared_ptr<TQKDefaultCalendarScreens> TQKDefaultCalendarScreens::shared() {
    return SharedInstanceSlot<TQKDefaultCalendarScreens>::ofType().get();
}
void TQKDefaultCalendarScreens::setShared(std::shared_ptr<TQKDefaultCalendarScreens> screens) {
    SharedInstanceSlot<TQKDefaultCalendarScreens>::ofType().set(std::move(screens));
}

}  // namespace tq
