/*
 * Builds one controller under a once flag and hands out the concurrent queue it holds, so callers
 * share a single queue.
 */
#include "core/TQKThreadController.h"

#include <mutex>

namespace tq {

TQKThreadController::TQKThreadController()
    : queue_(fnd::DispatchQueue::concurrent("com.tarvexlabs.tq.tqkThreadControllerQueue")) {}

std::shared_ptr<TQKThreadController> TQKThreadController::sharedInstance() {
    static std::once_flag once;
    // Never destroyed: the dispatch pool's threads outlive main().
    static auto& instance = *new std::shared_ptr<TQKThreadController>();
    // Uses plain new because make_shared cannot reach the private constructor.
    std::call_once(once, [] { instance.reset(new TQKThreadController()); });
    return instance;
}

fnd::DispatchQueuePtr TQKThreadController::queue() { return sharedInstance()->queue_; }

}  // namespace tq
