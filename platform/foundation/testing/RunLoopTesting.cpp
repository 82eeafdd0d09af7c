/*
 * Waits by running the run loop with a condition as its predicate, so work keeps moving while a
 * test waits.
 */
#include "foundation/testing/RunLoopTesting.h"

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"

namespace fnd::testing {

std::size_t drainMainQueue() {
    return RunLoop::main()->runUntilEmpty();
}

bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
    return RunLoop::current()->runUntil(predicate, timeoutSeconds);
}

bool waitUntilIdle(double timeoutSeconds) {
    auto main = RunLoop::main();
    bool onMain = Thread::isMainThread();
    auto idle = [&] {
        // On the main thread the check runs main's blocks before reading the counts; elsewhere it
        // can only watch them fall.
        if (onMain) drainMainQueue();
        return DispatchQueue::outstandingBlocksForTesting() == 0 && main->pendingCount() == 0;
    };
    if (onMain) return main->runUntil(idle, timeoutSeconds);
    return RunLoop::current()->runUntil(idle, timeoutSeconds);
}

}  // namespace fnd::testing
