/*
 * Runs a function on a named thread that keeps itself alive until it returns, and wraps threads
 * made elsewhere on demand. start() gives a new std::thread a shared_ptr to the object; there
 * main() publishes the run loop and then calls the entry. mutex_ guards the handle and the run
 * loop, while a global list of weak pointers lets tests stop what was started.
 */
#include "foundation/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#include "foundation/RunLoop.h"

namespace fnd {

namespace {
thread_local std::shared_ptr<Thread> tCurrentThread;

std::mutex gStartedMutex;
// Hold gStartedMutex around each use. The vector is never destroyed, so threads still running at
// exit can reach it.
std::vector<std::weak_ptr<Thread>>& startedThreads() {
    static auto* threads = new std::vector<std::weak_ptr<Thread>>();
    return *threads;
}
}  // namespace

std::shared_ptr<Thread> Thread::create(std::string name, std::function<void()> entry) {
    return std::make_shared<Thread>(std::move(name), std::move(entry));
}

Thread::Thread(std::string name, std::function<void()> entry)
    : name_(std::move(name)), entry_(std::move(entry)) {}

Thread::~Thread() {
    // The last owner may be the thread itself as its entry returns.
    if (thread_.joinable()) thread_.detach();
}

pid_t Thread::currentThreadId() {
    thread_local pid_t id = static_cast<pid_t>(syscall(SYS_gettid));
    return id;
}

// On Linux the main thread's kernel id equals the process id.
bool Thread::isMainThread() {
    return currentThreadId() == getpid();
}

std::shared_ptr<Thread> Thread::current() {
    if (!tCurrentThread) {
        tCurrentThread = create(isMainThread() ? "main" : "", nullptr);
        tCurrentThread->threadId_ = currentThreadId();
        tCurrentThread->started_ = true;
        tCurrentThread->executing_ = true;
    }
    return tCurrentThread;
}

std::shared_ptr<RunLoop> Thread::runLoop() const {
    std::lock_guard lock(mutex_);
    return runLoop_;
}

void Thread::start() {
    if (started_.exchange(true)) return;
    auto self = std::static_pointer_cast<Thread>(shared_from_this());
    {
        std::lock_guard lock(gStartedMutex);
        auto& threads = startedThreads();
        std::erase_if(threads, [](const std::weak_ptr<Thread>& t) { return t.expired(); });
        threads.push_back(self);
    }
    // Set before the launch: set after it, this could overwrite the false that main() writes when
    // a short entry returns.
    executing_ = true;
    // main() takes mutex_ before calling the entry, so the entry cannot run until thread_ is
    // assigned.
    std::lock_guard lock(mutex_);
    thread_ = std::thread([self] { self->main(); });
}

void Thread::main() {
    tCurrentThread = std::static_pointer_cast<Thread>(shared_from_this());
    threadId_ = currentThreadId();
    // The kernel keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    {
        std::lock_guard lock(mutex_);
        runLoop_ = RunLoop::current();
    }
    if (entry_) entry_();
    executing_ = false;
    finished_ = true;
    tCurrentThread.reset();
}

void Thread::stopAndJoinForTesting() {
    if (!started_ || tCurrentThread.get() == this) return;
    cancelled_ = true;
    std::thread joining;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        // Moved out so that join() runs without mutex_, which main() needs to get going. A second
        // caller finds no handle and returns without waiting.
        joining = std::move(thread_);
        loop = runLoop_;
    }
    if (!joining.joinable()) return;
    // The run loop is made as the thread starts: stop it once it exists.
    while (!loop && !finished_) {
        std::this_thread::yield();
        std::lock_guard lock(mutex_);
        loop = runLoop_;
    }
    if (loop) loop->stop();
    joining.join();
}

void Thread::stopThreadsForTesting() {
    std::vector<std::shared_ptr<Thread>> threads;
    {
        std::lock_guard lock(gStartedMutex);
        for (auto& weak : startedThreads())
            if (auto t = weak.lock()) threads.push_back(std::move(t));
        startedThreads().clear();
    }
    // Joined without gStartedMutex, so an entry that starts another thread while ending does not
    // deadlock.
    for (auto& t : threads) t->stopAndJoinForTesting();
}

}  // namespace fnd
