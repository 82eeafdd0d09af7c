#pragma once
// For a test's own threads: a busy wait with a real-time deadline, and a
// guard that runs its release when the scope ends, by an early return of a
// failed ASSERT too. A spin that has no deadline, or whose release sits
// after an ASSERT, hangs the suite when the awaited thing never comes, or
// spins on the variables of a test that already returned.
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace tqtest {

// Yields until the predicate holds or `seconds` of real time have passed
// (a bound only a failure reaches). Answers the predicate.
inline bool spinUntil(const std::function<bool()>& predicate, double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        std::this_thread::yield();
    }
    return true;
}

// Runs `release` once, when it goes out of scope.
class ScopeGuard {
  public:
    explicit ScopeGuard(std::function<void()> release) : release_(std::move(release)) {}
    ~ScopeGuard() {
        if (release_) release_();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

  private:
    std::function<void()> release_;
};

}  // namespace tqtest
