#include "store/sqlite/SqlThreadConnection.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/sqlite/SqlDatabase.h"

namespace tq {

namespace {
struct Entry {
    std::shared_ptr<SqlDatabase> db;
    fnd::Date createdAt;
    std::uint64_t generation = 0;
};

// One thread's connections. Its own thread reads the map under `mutex`
// (uncontended but for a retire); a retire reaches it through the registry.
struct ThreadConnections {
    std::mutex mutex;
    std::unordered_map<std::string, Entry> byPath;
    ThreadConnections();
    ~ThreadConnections();
};

// Every living thread's connections, and the generation each path is
// retired through. Lock order: the registry's mutex, then a thread's.
struct Registry {
    std::mutex mutex;
    std::unordered_set<ThreadConnections*> threads;
    std::unordered_map<std::string, std::uint64_t> retiredThrough;
};

Registry& registry() {
    // Never destroyed: threads still running at the process's exit unregister.
    static Registry& shared = *new Registry;
    return shared;
}

ThreadConnections::ThreadConnections() {
    std::lock_guard lock(registry().mutex);
    registry().threads.insert(this);
}

ThreadConnections::~ThreadConnections() {
    {
        std::lock_guard lock(registry().mutex);
        registry().threads.erase(this);
    }
    std::unordered_map<std::string, Entry> closing;
    {
        std::lock_guard lock(mutex);
        closing.swap(byPath);
    }
}

// Destroyed at thread exit, which closes the thread's connections.
ThreadConnections& connections() {
    thread_local ThreadConnections mine;
    return mine;
}
}  // namespace

std::shared_ptr<SqlDatabase> SqlThreadConnection::readOnly(const std::string& path, std::uint64_t generation) {
    auto& mine = connections();
    std::shared_ptr<SqlDatabase> replaced;  // closed outside the locks
    {
        std::lock_guard lock(mine.mutex);
        auto it = mine.byPath.find(path);
        if (it != mine.byPath.end() && it->second.generation >= generation) return it->second.db;
    }
    auto db = std::make_shared<SqlDatabase>(path);
    db->shutReadGate();
    db->open(SqlDatabase::OpenMode::ReadOnly);
    // Kept only while its generation is not retired, checked and kept under
    // the registry's lock, so a retire running meanwhile finds it kept.
    std::lock_guard registryLock(registry().mutex);
    const auto retired = registry().retiredThrough.find(path);
    if (retired != registry().retiredThrough.end() && generation <= retired->second) return db;
    std::lock_guard lock(mine.mutex);
    auto& slot = mine.byPath[path];
    replaced = std::move(slot.db);
    slot = Entry{db, fnd::Date::now(), generation};
    return db;
}

std::optional<fnd::Date> SqlThreadConnection::creationDate(const std::string& path) {
    auto& mine = connections();
    std::lock_guard lock(mine.mutex);
    auto it = mine.byPath.find(path);
    if (it == mine.byPath.end()) return std::nullopt;
    return it->second.createdAt;
}

void SqlThreadConnection::closeAllOnCurrentThread() {
    auto& mine = connections();
    std::unordered_map<std::string, Entry> closing;
    std::lock_guard lock(mine.mutex);
    closing.swap(mine.byPath);
}

void SqlThreadConnection::retire(const std::string& path, std::uint64_t generation) {
    // Let go outside the locks: the last holder's release closes the file.
    std::vector<std::shared_ptr<SqlDatabase>> closing;
    {
        std::lock_guard registryLock(registry().mutex);
        auto& through = registry().retiredThrough[path];
        through = std::max(through, generation);
        for (ThreadConnections* thread : registry().threads) {
            std::lock_guard lock(thread->mutex);
            const auto it = thread->byPath.find(path);
            if (it == thread->byPath.end() || it->second.generation > through) continue;
            closing.push_back(std::move(it->second.db));
            thread->byPath.erase(it);
        }
    }
}

std::size_t SqlThreadConnection::keptCountForTesting(const std::string& path) {
    std::size_t count = 0;
    std::lock_guard registryLock(registry().mutex);
    for (ThreadConnections* thread : registry().threads) {
        std::lock_guard lock(thread->mutex);
        count += thread->byPath.count(path);
    }
    return count;
}

}  // namespace tq
