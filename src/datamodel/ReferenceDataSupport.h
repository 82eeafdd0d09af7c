#pragma once
// Internal helpers shared by the reference-data classes (dimensions and
// enumerations): their process-wide caches, store reads, the background-queue
// runner and the guarded field-dictionary operations.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datamodel/StoreServices.h"
#include "foundation/Cache.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMItemSchema;
class TQMSqlCondition;

namespace refdata {

// One process-wide cache per class, by key: made once, never destroyed, with no
// count limit. Entries may still be evicted at any time (readers then fault again).
template <class T>
class SharedCache {
  public:
    using Ptr = std::shared_ptr<T>;

    static Ptr get(const std::string& key) { return instance().get(key).value_or(nullptr); }
    static void put(const std::string& key, const Ptr& value) { instance().set(key, value); }
    static void evictForTesting(const std::string& key) { instance().evictForTesting(key); }
    static void evictAllForTesting() { instance().evictAllForTesting(); }

  private:
    static fnd::Cache<std::string, Ptr>& instance() {
        static auto* cache = new fnd::Cache<std::string, Ptr>();  // lives for the process
        return *cache;
    }
};

// Whether the first sync has completed; nothing is read from the store before.
bool hasSynced();

// The registered schema of the type when its table name is valid, else none.
std::shared_ptr<TQMItemSchema> validSchema(const std::string& type);

// " AND <condition>" of a caller's query filter under the alias "t", or "".
std::string andCondition(TQMSqlCondition* condition, const std::shared_ptr<TQMItemSchema>& schema);

// "?, ?, ..." with `count` marks.
std::string bindingMarks(std::size_t count);

// The text values of `column` in the rows of a statement; none without a store.
std::vector<std::string> columnStrings(const std::string& sql, const fnd::Array& bindings,
                                       const std::string& column);

// Marks a read object loaded, with sortOrder 0 when it has none.
template <class T>
void markLoaded(T& item) {
    item.setFaulted(true);
    if (item.sortOrder().isNilOrNull()) item.setValueForKey("sortOrder", 0);
}

// Rows of a statement as objects made by T::fromRow, each passed to `prepare`
// (when given) as it is read; none without a store.
template <class T>
std::vector<std::shared_ptr<T>> queryRows(const std::string& sql, const fnd::Array& bindings,
                                          const std::function<void(T&)>& prepare = {}) {
    std::vector<std::shared_ptr<T>> out;
    const auto services = StoreServices::shared();
    if (!services) return out;
    services->executeQuery(sql, bindings, [&](const fnd::Dictionary& row) {
        auto item = T::fromRow(row);
        if (prepare) prepare(*item);
        out.push_back(std::move(item));
    });
    return out;
}

// Runs work through the store's background queue and hands its result to the
// handler (may be empty) on the calling queue.
template <class R>
void runAsync(std::function<R()> work, std::function<void(R)> handler) {
    auto result = std::make_shared<R>();
    std::function<void()> body = [work = std::move(work), result] { *result = work(); };
    std::function<void()> done;
    if (handler) done = [handler = std::move(handler), result] { handler(*result); };
    if (const auto services = StoreServices::shared())
        services->executeAsynch(std::move(body), std::move(done));
    else
        StoreServices::runOnGlobalQueue(std::move(body), std::move(done));
}

// The owning pointer of an object held by one, else none.
template <class T>
std::shared_ptr<T> sharedSelf(const T& object) {
    return std::dynamic_pointer_cast<T>(std::const_pointer_cast<fnd::Object>(object.weak_from_this().lock()));
}

// Field dictionaries; callers hold the owning object's lock.
fnd::Value fieldValue(const fnd::Dictionary& data, const std::string& key);
void setFieldValue(fnd::Dictionary& data, const std::string& key, const fnd::Value& value);  // nil removes
void copyNonNullFields(fnd::Dictionary& data, const fnd::Dictionary& row);
// The values of the keys, nil for the absent ones; setFieldValues applies such a pick.
fnd::Dictionary pickFields(const fnd::Dictionary& data, std::initializer_list<const char*> keys);
void setFieldValues(fnd::Dictionary& data, const fnd::Dictionary& values);

}  // namespace refdata
}  // namespace tq
