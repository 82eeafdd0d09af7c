#include "foundation/RunLoop.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "foundation/Thread.h"

namespace fnd {

namespace {
// The calling thread's loop; it ends as the thread exits.
struct CurrentLoopSlot {
    std::shared_ptr<RunLoop> loop;
    ~CurrentLoopSlot() {
        // Moved out first: a dropped block's destructor may ask for the
        // current loop again.
        if (auto ending = std::move(loop)) ending->endWithThread();
    }
};
thread_local CurrentLoopSlot tCurrentLoop;

// A block that throws must not take the loop's thread down with it.
void runGuarded(const std::function<void()>& block) {
    try {
        block();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "RunLoop: block threw: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "RunLoop: block threw\n");
    }
}
}  // namespace

RunLoop::RunLoop(pid_t ownerThread) : owner_(ownerThread) {}

std::shared_ptr<RunLoop> RunLoop::main() {
    // Never destroyed: the dispatch pool's threads outlive main() and may
    // still post to this loop while the exit handlers run.
    static const auto* loop = new std::shared_ptr<RunLoop>(std::make_shared<RunLoop>(getpid()));
    return *loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
    if (Thread::isMainThread()) return main();
    if (!tCurrentLoop.loop) tCurrentLoop.loop = std::make_shared<RunLoop>(Thread::currentThreadId());
    return tCurrentLoop.loop;
}

std::shared_ptr<RunLoop> RunLoop::currentIfAny() {
    if (Thread::isMainThread()) return main();
    return tCurrentLoop.loop;
}

bool RunLoop::isCurrent() const {
    // A later thread may be given the ended thread's id.
    return Thread::currentThreadId() == owner_ && !ended_;
}

bool RunLoop::hasEnded() const {
    return ended_;
}

void RunLoop::endWithThread() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        dropped.swap(blocks_);
    }
    wake_.notify_all();
    // Blocks dropped one at a time: one's captures may post to this loop
    // again, which is refused.
    while (!dropped.empty()) dropped.pop_front();
}
bool RunLoop::isMain() const {
    return owner_ == getpid();
}

void RunLoop::perform(std::function<void()> block) {
    if (!block) return;
    {
        std::lock_guard lock(mutex_);
        if (!ended_) {
            blocks_.push_back(std::move(block));
            block = nullptr;
        }
    }
    // Refused by a loop whose thread has ended: its captures are released
    // here, outside the lock.
    if (block) {
        block = nullptr;
        return;
    }
    wake_.notify_all();
}

bool RunLoop::runOne(std::unique_lock<std::mutex>& lock) {
    if (blocks_.empty()) return false;
    auto block = std::move(blocks_.front());
    blocks_.pop_front();
    lock.unlock();
    runGuarded(block);
    block = nullptr;  // release captures before taking the lock again
    lock.lock();
    return true;
}

void RunLoop::run() {
    if (!isCurrent()) return;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopRequested_ || !blocks_.empty(); });
        if (stopRequested_) {
            stopRequested_ = false;
            return;
        }
        runOne(lock);
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
    if (!isCurrent()) return false;
    using namespace std::chrono;
    auto deadline =
        steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(timeoutSeconds));
    // The predicate may turn true through another thread without anything
    // reaching this loop, so it is looked at again every few milliseconds.
    constexpr auto kRecheck = milliseconds(2);
    for (;;) {
        if (predicate()) return true;
        std::unique_lock lock(mutex_);
        if (!runOne(lock)) {
            auto now = steady_clock::now();
            if (now >= deadline) break;
            wake_.wait_until(lock, std::min(deadline, now + kRecheck), [this] { return !blocks_.empty(); });
        }
    }
    return predicate();
}

std::size_t RunLoop::runPending() {
    if (!isCurrent()) return 0;
    std::unique_lock lock(mutex_);
    std::size_t count = blocks_.size();
    std::size_t ran = 0;
    while (ran < count && runOne(lock)) ++ran;
    return ran;
}

std::size_t RunLoop::runUntilEmpty() {
    constexpr int kMaxRounds = 100000;
    std::size_t total = 0;
    for (int round = 0; round < kMaxRounds; ++round) {
        const std::size_t ran = runPending();
        if (ran == 0) break;
        total += ran;
    }
    return total;
}

std::size_t RunLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

}  // namespace fnd
