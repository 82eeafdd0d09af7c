/*
 * Keeps one queue per name and replaces it when a caller asks with a newer generation, under one
 * mutex.
 */
#include "store/sqlite/SqlQueueRegistry.h"

#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

std::shared_ptr<SqlDatabaseQueue> SqlQueueRegistry::queueNamed(const std::string& name, std::uint64_t generation,
                                                               const Factory& make) {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(name);
    // A queue of generation 3 serves requests for 2 or 3; a request for 4 makes a new one.
    if (it != queues_.end() && it->second.generation >= generation) return it->second.queue;
    fnd::Date createdAt = fnd::Date::now();
    // make runs with mutex_ held, so it must not call this registry: the mutex is not recursive.
    auto queue = make ? make() : nullptr;
    // A failed make leaves the older entry registered.
    if (!queue) return nullptr;
    queues_[name] = Entry{queue, createdAt, generation};
    return queue;
}

std::shared_ptr<SqlDatabaseQueue> SqlQueueRegistry::existingQueue(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(name);
    return it == queues_.end() ? nullptr : it->second.queue;
}

std::optional<fnd::Date> SqlQueueRegistry::creationDate(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(name);
    if (it == queues_.end()) return std::nullopt;
    return it->second.createdAt;
}

}  // namespace tq
