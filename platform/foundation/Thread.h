#pragma once
// A named thread of the library (the sync threads, the media cache). Threads
// of the library never stop on their own; tests stop them with
// stopAndJoinForTesting(). Own a Thread through a shared_ptr (create()):
// a started thread keeps itself alive until its entry returns.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/Value.h"

namespace fnd {

class RunLoop;

class Thread : public Object {
  public:
    static std::shared_ptr<Thread> create(std::string name, std::function<void()> entry);
    Thread(std::string name, std::function<void()> entry);
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the entry on a new thread; later calls do nothing.
    void start();
    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }
    // Set by stopAndJoinForTesting; a looping entry should check it.
    bool isCancelled() const { return cancelled_; }
    const std::string& name() const { return name_; }
    // The kernel's id of the thread (gettid); 0 before it started.
    pid_t threadId() const { return threadId_; }
    // The thread's run loop (made when the thread starts); null for a thread
    // that has not started.
    std::shared_ptr<RunLoop> runLoop() const;

    // Values kept for this thread only. Use it from its own thread.
    Dictionary& threadDictionary() { return dictionary_; }

    // The Thread of the calling thread; threads not made here (the main
    // thread, queue workers) get one on first use, named "main" or "".
    static std::shared_ptr<Thread> current();
    static bool isMainThread();
    static pid_t currentThreadId();

    // Marks the thread cancelled, stops its run loop and waits for its entry to
    // return. Does nothing on the thread itself or before start(). The run
    // loop ends with the thread: blocks still queued on it are dropped.
    void stopAndJoinForTesting();
    // The same for every started thread still running.
    static void stopThreadsForTesting();

    std::string className() const override { return "Thread"; }

  private:
    void main();

    const std::string name_;
    std::function<void()> entry_;
    std::atomic<bool> started_{false}, executing_{false}, finished_{false}, cancelled_{false};
    std::atomic<pid_t> threadId_{0};
    mutable std::mutex mutex_;
    std::shared_ptr<RunLoop> runLoop_;
    std::thread thread_;
    Dictionary dictionary_;
};

using ThreadPtr = std::shared_ptr<Thread>;

}  // namespace fnd
