#pragma once
// Named connection queues with the time and open generation each was made in.
// Safe for concurrent callers: the check for a usable queue and the making of
// a new one happen under one lock, so two threads never make two queues of
// one name.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Date.h"

namespace tq {

class SqlDatabaseQueue;

class SqlQueueRegistry {
public:
    using Factory = std::function<std::shared_ptr<SqlDatabaseQueue>()>;

    // The queue registered under name when it was made in this generation or
    // a later one; otherwise a new one from make, registered when not null.
    // A replaced queue's connection closes when its last user lets go.
    std::shared_ptr<SqlDatabaseQueue> queueNamed(const std::string& name, std::uint64_t generation,
                                                 const Factory& make);
    // The registered queue without making one (may be stale).
    std::shared_ptr<SqlDatabaseQueue> existingQueue(const std::string& name) const;
    std::optional<fnd::Date> creationDate(const std::string& name) const;

private:
    struct Entry {
        std::shared_ptr<SqlDatabaseQueue> queue;
        fnd::Date createdAt;
        std::uint64_t generation = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> queues_;
};

}  // namespace tq
