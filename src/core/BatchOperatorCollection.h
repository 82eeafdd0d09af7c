#pragma once
// Named batch operators, one per kind of received element, that streamed
// elements are added to by name. Safe to use from several threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/TQCBatchOperator.h"

namespace tq {

class BatchOperatorCollection : public fnd::Object {
public:
    // Makes an operator with the count limit, a weight limit of 50 times it
    // (computed in 64 bits and capped at the largest 32-bit value), the queue
    // and the handler; it replaces any operator of that name.
    std::shared_ptr<TQCBatchOperator> addOperator(const std::string& name, std::int32_t batchCount,
                                                  fnd::DispatchQueuePtr queue, TQCBatchOperator::Handler handler);

    // Adds to the operator of that name; without one, nothing happens.
    void add(const std::string& name, fnd::Value object);
    void add(const std::string& name, fnd::Value object, std::int32_t count, std::int32_t weight);

    // Calls the block once per operator, in no defined order. The block may
    // use the collection.
    void forEach(const std::function<void(const std::string&, const std::shared_ptr<TQCBatchOperator>&)>& block) const;

    std::string className() const override { return "TQCBatchOperatorCollection"; }

private:
    std::shared_ptr<TQCBatchOperator> find(const std::string& name) const;

    mutable std::mutex mutex_;
    fnd::Dictionary allOperators_;  // name -> operator object
};

}  // namespace tq
