#pragma once
// Runs work that may hang on a thread of its own and waits for it at most a
// given time, so that a hang fails the test that asked instead of stopping
// the suite. Work that does not end in time is left running on its detached
// thread (its state is shared, never the caller's frame); the test has failed
// by then. The work hands back a text (what the test checks) and the seconds
// it took.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tqtest {

struct BoundedRunResult {
    bool finished = false;  // false: still running at the time limit
    double seconds = 0;     // the work's own time
    std::string text;       // what the work returned
};

inline BoundedRunResult runBounded(std::function<std::string()> work, double limitSeconds) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable ended;
        BoundedRunResult result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)] {
        const auto start = std::chrono::steady_clock::now();
        std::string text = work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = {true, seconds, std::move(text)};
        shared->ended.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->ended.wait_for(lock, std::chrono::duration<double>(limitSeconds), [&] { return shared->result.finished; });
    return shared->result;
}

}  // namespace tqtest
