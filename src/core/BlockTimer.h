#pragma once
// A scheduled timer that runs a block, for callers that want a time-out
// without a target object (the loading overlay). The block is kept in the
// timer's user info under "block" and runs on the thread whose run loop the
// timer was scheduled on, with the timer itself; firing times come from
// fnd::Clock. A one-shot timer is invalidated after it fires; a repeating one
// runs until the block (or anyone) invalidates it.
#include <functional>
#include <memory>

#include "foundation/Timer.h"

namespace tq {

class BlockTimer {
public:
    using Block = std::function<void(fnd::Timer&)>;

    // Made and scheduled on the calling thread's run loop in the default mode.
    static fnd::TimerPtr scheduledTimerWithTimeInterval(double interval, bool repeats, Block block);
    // What every such timer runs when it fires: the block under "block".
    static void handleTimeout(fnd::Timer& timer);
};

}  // namespace tq
