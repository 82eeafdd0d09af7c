/*
 * Registers the store's SQL functions on one connection and answers whether all of them were
 * accepted.
 */
#include "store/StoreSqlFunctions.h"

#include "core/TQMJsonSerialization.h"
#include "store/sqlite/SqlDatabase.h"

namespace tq {

bool registerStoreSqlFunctions(SqlDatabase& db) {
    bool ok = db.makeFunction("testFunc", 0, [](const fnd::Array&) { return fnd::Value("oh hai!"); });
    // The call stands before "&& ok" so that this function is registered even when the first one
    // failed.
    ok = db.makeFunction("json_element_index", 2,
                         [](const fnd::Array& args) -> fnd::Value {
                             if (args.size() != 2 || args[0].isNull() || args[1].isNull()) return fnd::Value::null();
                             fnd::Value parsed = TQMJsonSerialization::parseJsonString(fnd::Value(args[0].stringValue()));
                             if (!parsed.isArray()) return fnd::Value::null();
                             std::int32_t index = args[1].intValue();
                             // For the array ["a", 7, "c"], index 0 gives a, index 1 gives NULL
                             // because 7 is no string, and indexes 3 and -1 give NULL here.
                             if (index < 0 || static_cast<std::size_t>(index) >= parsed.array().size()) {
                                 return fnd::Value::null();
                             }
                             const fnd::Value& element = parsed.array()[static_cast<std::size_t>(index)];
                             return element.isString() ? element : fnd::Value::null();
                         }) &&
         ok;
    return ok;
}

}  // namespace tq
