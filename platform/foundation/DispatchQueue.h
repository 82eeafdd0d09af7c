#pragma once
// Serial and concurrent queues of blocks on a shared thread pool, plus the
// main queue (which is the main run loop).
//
// Rules a caller keeps:
// - sync() on a queue the calling thread is already running (its own serial
//   queue, directly or further out) runs the block inline instead of
//   deadlocking. Waiting on another queue that waits on this one still
//   deadlocks, as it would anywhere.
// - Barriers order only concurrent queues made by concurrent(); on other
//   queues they behave like async/sync.
// - A block that throws is reported on stderr and dropped; nothing is rethrown.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Executor.h"

namespace fnd {

// Once-only state: keep one per call site, usually as a static.
class OnceToken {
  public:
    OnceToken() = default;
    OnceToken(const OnceToken&) = delete;
    OnceToken& operator=(const OnceToken&) = delete;

  private:
    friend class DispatchQueue;
    std::atomic<bool> done_{false};
    bool started_ = false;  // guarded by the lock of once()
};

class DispatchQueue : public Executor {
  public:
    enum class Priority { Default, High, Background };

    // Queues. main() and global() are made once; serial() and concurrent()
    // make a new queue each call.
    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global(Priority priority = Priority::Default);
    static std::shared_ptr<DispatchQueue> serial(std::string label);
    // A serial queue whose async blocks all run on one thread of its own
    // rather than on whichever pool thread is free, so that what they
    // allocate is allocated and freed by one thread (one allocator arena).
    // The thread ends when the queue is gone and its blocks have run.
    static std::shared_ptr<DispatchQueue> serialOnOwnThread(std::string label);
    // A serial queue whose async blocks run as blocks of `target` (another
    // serial queue): in this queue's order, one at a time, interleaved with
    // the target's own blocks and on the target's thread.
    static std::shared_ptr<DispatchQueue> serial(std::string label, std::shared_ptr<DispatchQueue> target);
    static std::shared_ptr<DispatchQueue> concurrent(std::string label);

    // "The queue I was called from": the main queue on the main thread; the
    // queue whose block is running; the run loop of a thread that has one;
    // else the global default queue.
    static std::shared_ptr<Executor> current();

    // Runs fn once for the token's lifetime. Calls are serialised by one
    // recursive lock, so fn may call once() with other tokens (or the same
    // one, which then does nothing).
    static void once(OnceToken& token, const std::function<void()>& fn);

    void async(std::function<void()> block);
    void sync(const std::function<void()>& block);
    // On a concurrent queue: runs alone, after the blocks before it and before
    // the blocks after it.
    void barrierAsync(std::function<void()> block);
    void barrierSync(const std::function<void()>& block);
    // Queues the block `seconds` from now by the current Clock.
    void after(double seconds, std::function<void()> block);

    const std::string& label() const;
    bool isMain() const;
    bool isSerial() const;

    void post(std::function<void()> block) override { async(std::move(block)); }
    bool isCurrent() const override;
    std::string className() const override { return "DispatchQueue"; }

    // Blocks queued or running on queues other than main, for idle waits.
    static std::size_t outstandingBlocksForTesting();

    class Impl;
    explicit DispatchQueue(std::shared_ptr<Impl> impl);  // use the factories
    ~DispatchQueue() override;

  private:
    std::shared_ptr<Impl> impl_;
};

using DispatchQueuePtr = std::shared_ptr<DispatchQueue>;

}  // namespace fnd
