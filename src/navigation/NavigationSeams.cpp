// The installers of the seams that subsystems above the shell fill at
// start-up. Each holds one shared instance behind a mutex: installation may
// happen on any thread, reads happen on the main thread.
#include <mutex>

#include "navigation/TQKDiscussionCount.h"
#include "navigation/TQKInfoPopoverSource.h"
#include "navigation/TQKPickerScreens.h"
#include "navigation/TQKSearchFilterScreens.h"

namespace tq {

namespace {

template <class T>
struct NavigationSeamSlot {
    std::mutex mutex;
    std::shared_ptr<T> value;
    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex);
        return value;
    }
    void set(std::shared_ptr<T> v) {
        std::lock_guard lock(mutex);
        value = std::move(v);
    }
};

template <class T>
NavigationSeamSlot<T>& navigationSeamSlot() {
    static NavigationSeamSlot<T> slot;
    return slot;
}

}  // namespace

std::shared_ptr<TQKSearchFilterScreens> TQKSearchFilterScreens::shared() {
    return navigationSeamSlot<TQKSearchFilterScreens>().get();
}
void TQKSearchFilterScreens::setShared(std::shared_ptr<TQKSearchFilterScreens> screens) {
    navigationSeamSlot<TQKSearchFilterScreens>().set(std::move(screens));
}

std::shared_ptr<TQKInfoPopoverSource> TQKInfoPopoverSource::shared() {
    return navigationSeamSlot<TQKInfoPopoverSource>().get();
}
void TQKInfoPopoverSource::setShared(std::shared_ptr<TQKInfoPopoverSource> source) {
    navigationSeamSlot<TQKInfoPopoverSource>().set(std::move(source));
}

std::shared_ptr<TQKDiscussionCount> TQKDiscussionCount::shared() {
    return navigationSeamSlot<TQKDiscussionCount>().get();
}
void TQKDiscussionCount::setShared(std::shared_ptr<TQKDiscussionCount> count) {
    navigationSeamSlot<TQKDiscussionCount>().set(std::move(count));
}

std::shared_ptr<TQKPickerScreens> TQKPickerScreens::shared() {
    return navigationSeamSlot<TQKPickerScreens>().get();
}
void TQKPickerScreens::setShared(std::shared_ptr<TQKPickerScreens> screens) {
    navigationSeamSlot<TQKPickerScreens>().set(std::move(screens));
}

}  // namespace tq
