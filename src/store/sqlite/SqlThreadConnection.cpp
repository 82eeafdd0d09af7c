#include "store/sqlite/SqlThreadConnection.h"

#include <unordered_map>

#include "store/sqlite/SqlDatabase.h"

namespace tq {

namespace {
struct Entry {
    std::shared_ptr<SqlDatabase> db;
    fnd::Date createdAt;
    std::uint64_t generation = 0;
};

// Destroyed at thread exit, which closes the thread's connections.
std::unordered_map<std::string, Entry>& connections() {
    thread_local std::unordered_map<std::string, Entry> byPath;
    return byPath;
}
}  // namespace

std::shared_ptr<SqlDatabase> SqlThreadConnection::readOnly(const std::string& path, std::uint64_t generation) {
    auto& byPath = connections();
    auto it = byPath.find(path);
    if (it != byPath.end() && it->second.generation >= generation) return it->second.db;
    auto db = std::make_shared<SqlDatabase>(path);
    db->shutReadGate();
    db->open(SqlDatabase::OpenMode::ReadOnly);
    byPath[path] = Entry{db, fnd::Date::now(), generation};
    return db;
}

std::optional<fnd::Date> SqlThreadConnection::creationDate(const std::string& path) {
    auto& byPath = connections();
    auto it = byPath.find(path);
    if (it == byPath.end()) return std::nullopt;
    return it->second.createdAt;
}

void SqlThreadConnection::closeAllOnCurrentThread() { connections().clear(); }

}  // namespace tq
