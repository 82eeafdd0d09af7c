/*
 * Gathers objects into a pending batch and queues it for the handler once a limit is met.
 * addObject and handleCurrent both end in handOnLocked, which expects mutex_ to be held, moves the
 * batch out and zeroes its count and weight while the net totals run on.
 */
#include "core/TQCBatchOperator.h"

#include <algorithm>
#include <limits>

namespace tq {
namespace {

// Clamps before narrowing, so a sum of 3,000,000,000 reads back as 2,147,483,647 and not as a
// negative number.
std::int32_t saturated(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TQCBatchOperator::TQCBatchOperator(std::int32_t batchCount, std::int32_t batchWeight, fnd::DispatchQueuePtr queue,
                                   Handler callback)
    : batchCount_(batchCount), batchWeight_(batchWeight), queue_(std::move(queue)), handler_(std::move(callback)) {}

void TQCBatchOperator::addObject(fnd::Value object) { addObject(std::move(object), 1, 1); }

void TQCBatchOperator::addObject(fnd::Value object, std::int32_t count, std::int32_t weight) {
    std::lock_guard lock(mutex_);
    count_ += count;
    netCount_ += count;
    weight_ += weight;
    netWeight_ += weight;
    if (!pending_) {
        pending_ = true;
        batch_.clear();
        // The clamp keeps a negative limit from becoming a huge size and a large one from claiming
        // memory early: a limit of 1,000,000 reserves 4096 places, and the array grows from there.
        batch_.reserve(static_cast<std::size_t>(std::clamp<std::int32_t>(batchCount_, 0, 4096)));
    }
    batch_.push_back(std::move(object));
    // Tested after the append, so the object that reaches a limit travels in that batch. With
    // limits 3 and 10, two objects of weight 4 and 6 go out together at weight 10.
    if (count_ >= batchCount_ || weight_ >= batchWeight_) handOnLocked();
}

void TQCBatchOperator::handleCurrent() {
    std::lock_guard lock(mutex_);
    handOnLocked();
}

void TQCBatchOperator::handOnLocked() {
    if (!pending_ || batch_.empty()) return;
    auto taken = std::make_shared<fnd::Array>(std::move(batch_));
    batch_ = fnd::Array();
    pending_ = false;
    count_ = 0;
    weight_ = 0;
    // Without a queue or handler the batch is discarded here, its counters already reset.
    if (!queue_ || !handler_) return;
    // Scheduled under the lock, so a serial queue sees batches in hand-on order.
    auto self = weak_from_this().lock();
    queue_->async([self, handler = handler_, taken] { handler(*taken); });
}

std::int32_t TQCBatchOperator::totalCount() const {
    std::lock_guard lock(mutex_);
    return saturated(netCount_);
}

std::int32_t TQCBatchOperator::totalWeight() const {
    std::lock_guard lock(mutex_);
    return saturated(netWeight_);
}

void TQCBatchOperator::resetTotals() {
    std::lock_guard lock(mutex_);
    // Objects still pending stay counted: with a total of 7 and 2 pending, the total restarts at
    // 2.
    netCount_ = count_;
    netWeight_ = weight_;
}

fnd::Value TQCBatchOperator::currentBatch() const {
    std::lock_guard lock(mutex_);
    return pending_ ? fnd::Value(batch_) : fnd::Value();
}

std::int32_t TQCBatchOperator::count() const {
    std::lock_guard lock(mutex_);
    return saturated(count_);
}

std::int32_t TQCBatchOperator::weight() const {
    std::lock_guard lock(mutex_);
    return saturated(weight_);
}

}  // namespace tq
