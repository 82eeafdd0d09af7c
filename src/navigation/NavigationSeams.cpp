// The installers of the seams that subsystems above the shell fill at
// start-up. Each holds one shared instance behind a mutex: installation may
// happen on any thread, reads happen on the main thread.
#include <utility>

#include "core/SharedInstanceSlot.h"
#include "navigation/TQKDiscussionCount.h"
#include "navigation/TQKInfoPopoverSource.h"
#include "navigation/TQKPickerScreens.h"
#include "navigation/TQKSearchFilterScreens.h"

namespace tq {

std::shared_ptr<TQKSearchFilterScreens> TQKSearchFilterScreens::shared() {
    return SharedInstanceSlot<TQKSearchFilterScreens>::ofType().get();
}
void TQKSearchFilterScreens::setShared(std::shared_ptr<TQKSearchFilterScreens> screens) {
    SharedInstanceSlot<TQKSearchFilterScreens>::ofType().set(std::move(screens));
}

std::shared_ptr<TQKInfoPopoverSource> TQKInfoPopoverSource::shared() {
    return SharedInstanceSlot<TQKInfoPopoverSource>::ofType().get();
}
void TQKInfoPopoverSource::setShared(std::shared_ptr<TQKInfoPopoverSource> source) {
    SharedInstanceSlot<TQKInfoPopoverSource>::ofType().set(std::move(source));
}

std::shared_ptr<TQKDiscussionCount> TQKDiscussionCount::shared() {
    return SharedInstanceSlot<TQKDiscussionCount>::ofType().get();
}
void TQKDiscussionCount::setShared(std::shared_ptr<TQKDiscussionCount> count) {
    SharedInstanceSlot<TQKDiscussionCount>::ofType().set(std::move(count));
}

std::shared_ptr<TQKPickerScreens> TQKPickerScreens::shared() {
    return SharedInstanceSlot<TQKPickerScreens>::ofType().get();
}
void TQKPickerScreens::setShared(std::shared_ptr<TQKPickerScreens> screens) {
    SharedInstanceSlot<TQKPickerScreens>::ofType().set(std::move(screens));
}

}  // namespace tq
