#include "foundation/testing/RunLoopTesting.h"

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"

namespace fnd::testing {

namespace {
// A block that queues itself again for ever would keep a drain going; stop
// after this many rounds.
constexpr int kMaxDrainRounds = 100000;
}  // namespace

std::size_t drainMainQueue() {
    auto loop = RunLoop::main();
    if (!loop->isCurrent()) return 0;
    std::size_t total = 0;
    for (int round = 0; round < kMaxDrainRounds; ++round) {
        std::size_t ran = loop->runPending();
        if (ran == 0) break;
        total += ran;
    }
    return total;
}

bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
    return RunLoop::current()->runUntil(predicate, timeoutSeconds);
}

bool waitUntilIdle(double timeoutSeconds) {
    auto main = RunLoop::main();
    bool onMain = Thread::isMainThread();
    auto idle = [&] {
        if (onMain) drainMainQueue();
        return DispatchQueue::outstandingBlocksForTesting() == 0 && main->pendingCount() == 0;
    };
    if (onMain) return main->runUntil(idle, timeoutSeconds);
    return RunLoop::current()->runUntil(idle, timeoutSeconds);
}

}  // namespace fnd::testing
