#include "core/TQKThreadController.h"

#include <mutex>

namespace tq {

TQKThreadController::TQKThreadController()
    : queue_(fnd::DispatchQueue::concurrent("com.tarvexlabs.tq.tqkThreadControllerQueue")) {}

std::shared_ptr<TQKThreadController> TQKThreadController::sharedInstance() {
    static std::once_flag once;
    static std::shared_ptr<TQKThreadController> instance;
    std::call_once(once, [] { instance.reset(new TQKThreadController()); });
    return instance;
}

fnd::DispatchQueuePtr TQKThreadController::queue() { return sharedInstance()->queue_; }

}  // namespace tq
