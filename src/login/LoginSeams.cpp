// The seams that subsystems above the login screens fill at start-up. Each
// holds one shared instance behind a mutex: installation may happen on any
// thread, reads happen on the main thread.
#include <mutex>
#include <utility>

#include "login/TQKDefaultCalendarScreens.h"
#include "login/TQKWebScreens.h"

namespace tq {

namespace {

template <class T>
struct LoginSeamSlot {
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
LoginSeamSlot<T>& loginSeamSlot() {
    static LoginSeamSlot<T> slot;
    return slot;
}

}  // namespace

std::shared_ptr<TQKWebScreens> TQKWebScreens::shared() { return loginSeamSlot<TQKWebScreens>().get(); }
void TQKWebScreens::setShared(std::shared_ptr<TQKWebScreens> screens) {
    loginSeamSlot<TQKWebScreens>().set(std::move(screens));
}

std::shared_ptr<TQKDefaultCalendarScreens> TQKDefaultCalendarScreens::shared() {
    return loginSeamSlot<TQKDefaultCalendarScreens>().get();
}
void TQKDefaultCalendarScreens::setShared(std::shared_ptr<TQKDefaultCalendarScreens> screens) {
    loginSeamSlot<TQKDefaultCalendarScreens>().set(std::move(screens));
}

}  // namespace tq
