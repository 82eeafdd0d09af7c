/*
 * Runs blocks on serial, concurrent, global and main queues. For all but the main queue, blocks
 * enter a list in Impl, pump() starts those the queue's rules allow, and finish() must follow each
 * started item so that waiting ones can proceed. Asynchronous blocks run on a shared pool, a
 * queue's own thread or a target queue, while a synchronous caller waits for its turn and runs the
 * block itself. The main queue bypasses the list and uses the main run loop. A per-thread stack of
 * running queues lets nested synchronous calls run in place instead of waiting for themselves.
 */
#include "foundation/DispatchQueue.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"

namespace fnd {

// Named rather than anonymous: DispatchQueue::Impl, a class with linkage, holds
// these types as members.
namespace dispatch_detail {
namespace asio = boost::asio;

// One pool serves every queue. Like the library's other threads it lives for
// the whole process, so it is never destroyed.
asio::thread_pool& pool() {
    // hardware_concurrency() may return 0 when the count is unknown; the minimum of four covers
    // that too.
    static auto* threads = new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
    return *threads;
}

// Counts items from enqueue() to finish(), whether waiting or running. Main-queue blocks and
// nested sync calls run in place never enter it.
std::atomic<std::size_t> gOutstanding{0};

// The queues whose blocks the calling thread is running, innermost last.
thread_local std::vector<DispatchQueue*> tRunning;

// Marks a queue as running on this thread for the length of a scope. Scopes must nest strictly,
// since the destructor pops whatever is last.
class RunningScope {
  public:
    explicit RunningScope(DispatchQueue* queue) { tRunning.push_back(queue); }
    ~RunningScope() { tRunning.pop_back(); }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
};

// Searches the whole stack, so an outer queue is found even from a block of another queue nested
// inside it.
bool isRunning(const DispatchQueue* queue) {
    return std::find(tRunning.begin(), tRunning.end(), queue) != tRunning.end();
}

// Exceptions end here, so the finish() or grant() that follows a block is still reached and later
// blocks are not held up.
void runGuarded(const DispatchQueue& queue, const std::function<void()>& block) {
    if (!block) return;
    try {
        block();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "DispatchQueue %s: block threw: %s\n", queue.label().c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "DispatchQueue %s: block threw\n", queue.label().c_str());
    }
}

// The one thread of a queue made by serialOnOwnThread. Shared by the queue
// and the thread; stop() lets the thread end once the blocks posted before
// it have run.
class OwnThread : public std::enable_shared_from_this<OwnThread> {
  public:
    void start(const std::string& label) {
        // The thread holds a shared reference to this object, so it can outlive the queue. That
        // needs an existing shared_ptr owner, which is why starting is separate from construction.
        // Linux limits thread names to 15 characters plus the null, hence the cut.
        std::thread([self = shared_from_this(), name = label.substr(0, 15)] {
            pthread_setname_np(pthread_self(), name.c_str());
            self->run();
        }).detach();
    }
    void post(std::function<void()> block) {
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(block));
        }
        cv_.notify_one();
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_one();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return stopped_ || !blocks_.empty(); });
            // An empty list after the wait means stop() was called; testing the list rather than
            // stopped_ lets remaining blocks run first.
            if (blocks_.empty()) return;
            std::function<void()> block = std::move(blocks_.front());
            blocks_.pop_front();
            // Running unlocked lets the block itself, or other threads, post more work meanwhile.
            lock.unlock();
            block();
            block = nullptr;  // its captures are released off the lock
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> blocks_;
    bool stopped_ = false;
};

// A sync caller waits here until the queue lets it run its block.
struct Turn {
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;

    // The flag is kept under the mutex, so a grant that arrives before await() is not lost.
    void grant() {
        {
            std::lock_guard lock(mutex);
            ready = true;
        }
        cv.notify_all();
    }
    void await() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return ready; });
    }
};
}  // namespace dispatch_detail
using namespace dispatch_detail;

// Holds a queue's waiting items and the rules for starting them. mutex_ guards items_, running_
// and barrierRunning_; the remaining members are fixed at construction.
class DispatchQueue::Impl {
  public:
    enum class Kind { Main, Serial, Concurrent, Global };

    struct Item {
        std::function<void()> block;
        bool barrier = false;
        std::shared_ptr<Turn> turn;  // set for sync: the caller runs the block itself
    };

    Impl(Kind kind, std::string label, std::shared_ptr<OwnThread> thread = nullptr,
         std::shared_ptr<DispatchQueue> target = nullptr)
        : kind(kind), label(std::move(label)), thread_(std::move(thread)), target_(std::move(target)) {}
    // Each block handed to the thread holds the queue, so this runs only after those blocks have
    // released it.
    ~Impl() {
        if (thread_) thread_->stop();
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    const Kind kind;
    const std::string label;

    // Queues an item; `self` keeps the queue alive while it has work.
    void enqueue(const std::shared_ptr<DispatchQueue>& self, Item item) {
        // Global queues ignore barriers, so no caller can hold up the whole process's shared
        // queue.
        if (kind == Kind::Global) item.barrier = false;
        ++gOutstanding;
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        // Pumping under the same lock as the append makes items start in the order they were
        // queued.
        pump(self);
    }

    // Must be called once per started item, with the same barrier flag pump() recorded; otherwise
    // running_ or barrierRunning_ stays wrong and the queue stalls or overlaps.
    void finish(const std::shared_ptr<DispatchQueue>& self, bool barrier) {
        std::lock_guard lock(mutex_);
        --running_;
        if (barrier) barrierRunning_ = false;
        --gOutstanding;
        pump(self);
    }

  private:
    // Starts what may start now. Called with mutex_ held.
    void pump(const std::shared_ptr<DispatchQueue>& self) {
        while (!items_.empty() && !barrierRunning_) {
            bool exclusive = kind == Kind::Serial || items_.front().barrier;
            // Stops instead of looking past the item, which keeps order. With A and B running and
            // barrier C then D queued on a concurrent queue, C waits for both and D waits for C.
            if (exclusive && running_ > 0) break;
            Item item = std::move(items_.front());
            items_.pop_front();
            ++running_;
            // A serial queue needs no barrier flag, because running_ already limits it to one
            // item.
            item.barrier = kind == Kind::Concurrent && item.barrier;
            if (item.barrier) barrierRunning_ = true;
            if (item.turn) {
                // The waiting caller runs the block on its own thread and calls finish() itself,
                // so nothing is posted. The loop goes on because a concurrent queue may start more
                // items.
                item.turn->grant();
                continue;
            }
            // The captured queue stays alive until its block has run and finish() has returned,
            // even if every outside owner is gone.
            auto run = [self, block = std::move(item.block), barrier = item.barrier] {
                {
                    RunningScope scope(self.get());
                    runGuarded(*self, block);
                }
                self->impl_->finish(self, barrier);
            };
            // The block becomes one item of the target and so takes its place among the target's
            // blocks. This locks the target while mutex_ is held; a target exists before the
            // queues that name it and cannot change, so the locks form no cycle.
            if (target_)
                target_->async(std::move(run));
            else if (thread_)
                thread_->post(std::move(run));
            else
                asio::post(pool(), std::move(run));
        }
    }

    const std::shared_ptr<OwnThread> thread_;
    const std::shared_ptr<DispatchQueue> target_;
    std::mutex mutex_;
    std::deque<Item> items_;
    int running_ = 0;
    bool barrierRunning_ = false;
};

DispatchQueue::DispatchQueue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
DispatchQueue::~DispatchQueue() = default;

// The process-wide queues are never destroyed, like the pool: its threads
// outlive main() and may still use them while the exit handlers run.
std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static const auto* queue = new std::shared_ptr<DispatchQueue>(
        std::make_shared<DispatchQueue>(std::make_shared<Impl>(Impl::Kind::Main, "main")));
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority) {
    // Each name is built once, and all three queues are created on the first call whichever
    // priority is asked for.
    auto make = [](const char* name) {
        return new std::shared_ptr<DispatchQueue>(
            std::make_shared<DispatchQueue>(std::make_shared<Impl>(Impl::Kind::Global, name)));
    };
    static const auto* normal = make("global.default");
    static const auto* high = make("global.high");
    static const auto* background = make("global.background");
    switch (priority) {
        case Priority::High:
            return *high;
        case Priority::Background:
            return *background;
        case Priority::Default:
            break;
    }
    return *normal;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
    return std::make_shared<DispatchQueue>(std::make_shared<Impl>(Impl::Kind::Serial, std::move(label)));
}

std::shared_ptr<DispatchQueue> DispatchQueue::serialOnOwnThread(std::string label) {
    auto thread = std::make_shared<OwnThread>();
    // The label is read here before it is moved into the queue below.
    thread->start(label);
    return std::make_shared<DispatchQueue>(
        std::make_shared<Impl>(Impl::Kind::Serial, std::move(label), std::move(thread)));
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label, std::shared_ptr<DispatchQueue> target) {
    // A missing or non-serial target is dropped, and the queue runs straight on the pool.
    if (!target || !target->isSerial()) return serial(std::move(label));
    return std::make_shared<DispatchQueue>(
        std::make_shared<Impl>(Impl::Kind::Serial, std::move(label), nullptr, std::move(target)));
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(std::string label) {
    return std::make_shared<DispatchQueue>(std::make_shared<Impl>(Impl::Kind::Concurrent, std::move(label)));
}

// The innermost running queue wins, even on the main thread, where a sync call may be running
// another queue's block. Outside any block the choice is the main queue, then this thread's run
// loop, then the default global queue.
std::shared_ptr<Executor> DispatchQueue::current() {
    if (!tRunning.empty())
        return std::static_pointer_cast<DispatchQueue>(tRunning.back()->shared_from_this());
    if (Thread::isMainThread()) return main();
    if (auto loop = RunLoop::currentIfAny()) return loop;
    return global();
}

void DispatchQueue::once(OnceToken& token, const std::function<void()>& fn) {
    if (token.done_.load(std::memory_order_acquire)) return;
    // One mutex serves every token, so a second thread waits until the running function ends.
    // Being recursive, it lets that function call once() with a different token.
    static std::recursive_mutex mutex;
    std::lock_guard lock(mutex);
    if (token.started_) return;  // done, or fn of this token calling once() again
    token.started_ = true;
    try {
        if (fn) fn();
    } catch (...) {
        std::fprintf(stderr, "DispatchQueue::once: block threw\n");
    }
    // Set even after a throw, so the function is not retried. The release pairs with the acquire
    // above, so callers on the fast path see everything fn wrote.
    token.done_.store(true, std::memory_order_release);
}

const std::string& DispatchQueue::label() const {
    return impl_->label;
}
bool DispatchQueue::isMain() const {
    return impl_->kind == Impl::Kind::Main;
}
bool DispatchQueue::isSerial() const {
    return impl_->kind == Impl::Kind::Main || impl_->kind == Impl::Kind::Serial;
}

bool DispatchQueue::isCurrent() const {
    // The main thread counts as being on the main queue even when no block is running.
    if (isMain() && Thread::isMainThread()) return true;
    return isRunning(this);
}

void DispatchQueue::async(std::function<void()> block) {
    if (!block) return;
    auto self = std::static_pointer_cast<DispatchQueue>(shared_from_this());
    if (isMain()) {
        RunLoop::main()->perform([self, block = std::move(block)] {
            RunningScope scope(self.get());
            runGuarded(*self, block);
        });
        return;
    }
    impl_->enqueue(self, Impl::Item{std::move(block), false, nullptr});
}

void DispatchQueue::barrierAsync(std::function<void()> block) {
    if (!block) return;
    // A serial queue already runs one block at a time, and global queues ignore barriers, so a
    // plain async does the same.
    if (impl_->kind != Impl::Kind::Concurrent) return async(std::move(block));
    auto self = std::static_pointer_cast<DispatchQueue>(shared_from_this());
    impl_->enqueue(self, Impl::Item{std::move(block), true, nullptr});
}

void DispatchQueue::sync(const std::function<void()>& block) {
    if (!block) return;
    // Waiting here could deadlock: a serial queue cannot start this block until the one making the
    // call ends. It runs in place, ahead of anything queued.
    if (isCurrent()) {
        RunningScope scope(this);
        runGuarded(*this, block);
        return;
    }
    auto self = std::static_pointer_cast<DispatchQueue>(shared_from_this());
    if (isMain()) {
        // Main-queue blocks must run on the main thread: hand it over and wait.
        auto done = std::make_shared<Turn>();
        // Capturing the block by reference works because the caller stays in await() until the
        // block has finished.
        RunLoop::main()->perform([self, done, &block] {
            {
                RunningScope scope(self.get());
                runGuarded(*self, block);
            }
            done->grant();
        });
        done->await();
        return;
    }
    auto turn = std::make_shared<Turn>();
    // The item carries no block, only the turn; it reserves a place in the queue's order.
    impl_->enqueue(self, Impl::Item{nullptr, false, turn});
    turn->await();
    {
        RunningScope scope(this);
        runGuarded(*this, block);
    }
    // Gives the place back and starts whatever was waiting behind it.
    impl_->finish(self, false);
}

void DispatchQueue::barrierSync(const std::function<void()>& block) {
    if (!block) return;
    // A barrier waits for running blocks to end, so one requested from inside this queue would
    // wait for its own caller; it runs in place without exclusivity.
    if (impl_->kind != Impl::Kind::Concurrent || isCurrent()) return sync(block);
    auto self = std::static_pointer_cast<DispatchQueue>(shared_from_this());
    auto turn = std::make_shared<Turn>();
    impl_->enqueue(self, Impl::Item{nullptr, true, turn});
    turn->await();
    {
        RunningScope scope(this);
        runGuarded(*this, block);
    }
    impl_->finish(self, true);
}

void DispatchQueue::after(double seconds, std::function<void()> block) {
    if (!block) return;
    auto clock = Clock::currentShared();
    auto self = std::static_pointer_cast<DispatchQueue>(shared_from_this());
    // The due time is read from the same clock that schedules the block, so the two agree if the
    // current clock is replaced in between.
    clock->schedule(clock->monotonic() + Clock::boundedDelay(seconds), 0, self, std::move(block));
}

std::size_t DispatchQueue::outstandingBlocksForTesting() {
    return gOutstanding.load();
}

}  // namespace fnd
