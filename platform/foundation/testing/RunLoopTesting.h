#pragma once
// Test hooks for work handed to the main queue and background queues.
// The library never includes this header. None of them sleeps: each waits on
// the work itself, bounded in real time so a broken test fails instead of hanging.
// The default bound only matters when the awaited thing never comes: under
// the sanitizers on two busy cores, work that takes a second alone can take
// a minute, and a bound it could reach would fail a test that works.
#include <cstddef>
#include <functional>

namespace fnd::testing {

// Runs the main queue's blocks, including ones they queue, until it is empty.
// Call on the main thread. Answers how many blocks ran.
std::size_t drainMainQueue();

inline constexpr double kDefaultWaitSeconds = 120;

// Runs the calling thread's run loop until the predicate holds or the timeout
// (real seconds) has passed. Answers the predicate.
bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds = kDefaultWaitSeconds);

// Waits until no queue has a block queued or running (the main queue is run
// meanwhile when called on the main thread). Blocks still waiting for their
// time on the clock do not count. Answers whether it became idle in time.
bool waitUntilIdle(double timeoutSeconds = kDefaultWaitSeconds);

}  // namespace fnd::testing
