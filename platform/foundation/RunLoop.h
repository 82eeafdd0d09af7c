#pragma once
// The run loop of a thread: a list of blocks that the thread runs in order.
// The main thread's run loop is also the main dispatch queue. Other threads
// get one when they first ask for current(); it runs only while that thread
// calls run(), runUntil() or runPending().
//
// A loop ends with its thread: as the thread exits, the blocks still queued
// are dropped without running, and a block posted later is dropped at once.
// Nothing can run them any more, and a queued block must not keep what it
// captures alive for ever (a block capturing an owner of the loop would
// otherwise make a cycle that outlives the thread). Dropped blocks are
// destroyed outside the loop's lock, so their captures may post again.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/Executor.h"

namespace fnd {

class RunLoop : public Executor {
  public:
    // Timer modes. Both fire; the mode a timer was scheduled in is recorded.
    enum class Mode { Default, Common };

    static std::shared_ptr<RunLoop> current();
    static std::shared_ptr<RunLoop> main();
    // The calling thread's run loop if it has one already (main always has).
    static std::shared_ptr<RunLoop> currentIfAny();

    // "Perform on that thread": queues the block and returns at once.
    void perform(std::function<void()> block);
    void post(std::function<void()> block) override { perform(std::move(block)); }
    // False once the loop's thread has ended.
    bool isCurrent() const override;
    bool isMain() const;
    // True once the loop's thread has ended (the main loop never ends).
    bool hasEnded() const;

    // The following run blocks and must be called on the loop's own thread;
    // elsewhere they do nothing and answer false or 0.

    // Runs blocks as they come until stop() is called.
    void run();
    // Asks run() to return after the block it is running. A stop that arrives
    // before run() makes the next run() return at once.
    void stop();
    // Runs blocks until the predicate holds or `timeoutSeconds` of real time
    // have passed (so a broken test cannot hang). Answers the predicate.
    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);
    // Runs the blocks queued so far (not ones they queue). Answers how many ran.
    std::size_t runPending();
    // Runs blocks, including the ones they queue, until none is left. A block
    // that queues itself again for ever ends the run after a fixed number of
    // rounds instead of hanging it. Answers how many ran.
    std::size_t runUntilEmpty();

    std::size_t pendingCount() const;
    std::string className() const override { return "RunLoop"; }

    explicit RunLoop(pid_t ownerThread);  // use current() / main()

    // Called as the owning thread exits: drops the queued blocks and refuses
    // new ones from then on.
    void endWithThread();

  private:
    bool runOne(std::unique_lock<std::mutex>& lock);

    const pid_t owner_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> blocks_;
    bool stopRequested_ = false;
    std::atomic<bool> ended_{false};  // set under mutex_, so perform() never queues after it
};

using RunLoopPtr = std::shared_ptr<RunLoop>;

}  // namespace fnd
