#pragma once
// Something that runs blocks: a dispatch queue or a run loop. Completion
// handlers, notification observers and HTTP callbacks take an Executor so the
// caller can target either.
#include <functional>
#include <memory>

#include "foundation/Object.h"

namespace fnd {

class Executor : public Object {
  public:
    // Runs the block later, never inside this call.
    virtual void post(std::function<void()> block) = 0;
    // True when the calling thread is the one this executor runs its blocks on
    // right now (the run loop's own thread, or inside one of the queue's blocks).
    virtual bool isCurrent() const = 0;
};

using ExecutorPtr = std::shared_ptr<Executor>;

}  // namespace fnd
