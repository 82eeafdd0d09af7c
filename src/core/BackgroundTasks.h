#pragma once
// Work on the shared concurrent background queue
// "com.tarvexlabs.tq.tqkbackground" (made on first use, also when first uses
// race; never released), and several asynchronous tasks joined to one
// completion.
#include <functional>
#include <vector>

#include "foundation/DispatchQueue.h"

namespace tq {

// The shared background queue.
fnd::DispatchQueuePtr backgroundQueue();

// Runs the block asynchronously on the background queue.
void backgroundAsyncWithBlock(std::function<void()> block);

// A task receives its done callback and must call it exactly once, from any
// thread, now or later. Calling it twice breaks this contract.
using AsyncTask = std::function<void(std::function<void()> done)>;

// Starts every task on the background queue, in order, and returns at once.
// The completion runs exactly once, on the thread of the last done call,
// after every task has called back. With no tasks it runs at once on the
// calling thread. An empty completion is never called; an empty task counts
// as done at once.
void performConcurrentAsyncTasks(const std::vector<AsyncTask>& tasks, std::function<void()> completion);

}  // namespace tq
