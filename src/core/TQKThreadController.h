#pragma once
// Owner of the process-wide concurrent queue
// "com.tarvexlabs.tq.tqkThreadControllerQueue". The queue is made once, also
// when the first calls race, and lives as long as the process.
#include <memory>

#include "foundation/DispatchQueue.h"
#include "foundation/Value.h"

namespace tq {

class TQKThreadController : public fnd::Object {
public:
    static std::shared_ptr<TQKThreadController> sharedInstance();
    // The shared controller's queue.
    static fnd::DispatchQueuePtr queue();

    std::string className() const override { return "TQKThreadController"; }

private:
    TQKThreadController();
    fnd::DispatchQueuePtr queue_;
};

}  // namespace tq
