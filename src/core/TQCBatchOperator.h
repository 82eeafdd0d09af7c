#pragma once
// Collects objects one by one and hands them on in batches: a batch goes to
// the handler, asynchronously on the operator's queue, as soon as its count
// or its weight reaches its limit. The caller hands on the last, partly
// filled batch with handleCurrent() when its input ends.
//
// Net totals count everything added since resetTotals(), for progress.
// Counts and weights add up in 64 bits and read back saturated to 32 bits.
// One lock covers adding, handing on and resetting, so several producers may
// share an operator; on a serial queue batches reach the handler in the order
// they were handed on. A scheduled batch keeps its operator alive.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/DispatchQueue.h"
#include "foundation/Value.h"

namespace tq {

class TQCBatchOperator : public fnd::Object {
public:
    // The batch is the handler's own: it may take the elements out of it.
    using Handler = std::function<void(fnd::Array& batch)>;

    TQCBatchOperator(std::int32_t batchCount, std::int32_t batchWeight, fnd::DispatchQueuePtr queue,
                     Handler callback);

    // Adding: count 1 and weight 1 unless given.
    void addObject(fnd::Value object);
    void addObject(fnd::Value object, std::int32_t count, std::int32_t weight);
    // Hands the pending batch on, if it holds anything. Never touches the totals.
    void handleCurrent();

    // Totals since the last restart; resetTotals restarts them at the pending
    // batch's count and weight.
    std::int32_t totalCount() const;
    std::int32_t totalWeight() const;
    void resetTotals();

    // The pending batch: an array, or nil when nothing is pending.
    fnd::Value currentBatch() const;
    std::int32_t count() const;   // of the pending batch
    std::int32_t weight() const;  // of the pending batch
    std::int32_t batchCount() const { return batchCount_; }
    std::int32_t batchWeight() const { return batchWeight_; }
    const fnd::DispatchQueuePtr& queue() const { return queue_; }

    std::string className() const override { return "TQCBatchOperator"; }

private:
    void handOnLocked();

    const std::int32_t batchCount_;
    const std::int32_t batchWeight_;
    const fnd::DispatchQueuePtr queue_;
    const Handler handler_;

    mutable std::mutex mutex_;
    bool pending_ = false;
    fnd::Array batch_;
    std::int64_t count_ = 0, weight_ = 0, netCount_ = 0, netWeight_ = 0;
};

}  // namespace tq
