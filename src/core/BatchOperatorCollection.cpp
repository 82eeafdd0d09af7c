/*
 * Keeps a dictionary of batch operators under one mutex and routes elements to them by name. The
 * mutex guards only the dictionary: operators are looked up or copied out under it, then used
 * after it is released. Shared ownership keeps an operator alive for a caller even if another
 * thread replaces it meanwhile.
 */
#include "core/BatchOperatorCollection.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace tq {

std::shared_ptr<TQCBatchOperator> BatchOperatorCollection::addOperator(const std::string& name,
                                                                       std::int32_t batchCount,
                                                                       fnd::DispatchQueuePtr queue,
                                                                       TQCBatchOperator::Handler handler) {
    // Widened before multiplying, since 50 times a 32-bit count can overflow: 100 gives 5000,
    // while 50,000,000 gives 2,500,000,000, which is capped at 2,147,483,647.
    const std::int64_t weight = std::clamp<std::int64_t>(std::int64_t{batchCount} * 50,
                                                         std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max());
    auto op = std::make_shared<TQCBatchOperator>(batchCount, static_cast<std::int32_t>(weight), std::move(queue),
                                                 std::move(handler));
    std::lock_guard lock(mutex_);
    allOperators_.insert_or_assign(name, fnd::Value(op));
    return op;
}

std::shared_ptr<TQCBatchOperator> BatchOperatorCollection::find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = allOperators_.find(name);
    return it == allOperators_.end() ? nullptr : it->second.objectAs<TQCBatchOperator>();
}

void BatchOperatorCollection::add(const std::string& name, fnd::Value object) {
    // find() has released the mutex by now, so whatever addObject sets off may use this collection
    // again.
    if (auto op = find(name)) op->addObject(std::move(object));
}

void BatchOperatorCollection::add(const std::string& name, fnd::Value object, std::int32_t count,
                                  std::int32_t weight) {
    if (auto op = find(name)) op->addObject(std::move(object), count, weight);
}

void BatchOperatorCollection::forEach(
    const std::function<void(const std::string&, const std::shared_ptr<TQCBatchOperator>&)>& block) const {
    if (!block) return;
    // The block runs on a copy because the mutex is not recursive: a block calling add() under the
    // lock would deadlock. Operators added during the walk are not visited.
    std::vector<std::pair<std::string, std::shared_ptr<TQCBatchOperator>>> snapshot;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, v] : allOperators_) snapshot.emplace_back(name, v.objectAs<TQCBatchOperator>());
    }
    for (const auto& [name, op] : snapshot) block(name, op);
}

}  // namespace tq
