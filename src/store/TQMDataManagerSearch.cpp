// Synchronous row and item enumerations for the lazily read result sets.
#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Clock.h"
#include "store/TQMDataManager.h"

namespace tq {

void TQMDataManager::executeSearchSynchronous(const std::string& sql,
                                              const std::function<void(const fnd::Dictionary& row)>& block) {
    double start = fnd::Clock::current().monotonic();
    int count = 0;
    {
        auto db = readOnlyDB();
        SqlResultSet rows = db->executeQuery(sql);
        if (!rows.isOpen()) logDBErrors(*db);
        while (rows.next()) {
            if (block) block(rows.rowDictionary(SqlResultSet::RowForm::AllText));
            ++count;
        }
        if (rows.lastStepCode() != 0 && rows.lastStepCode() != 101) logDBErrors(*db);
    }
    TQLog("executed search %@ in %f seconds with %d results", sql, fnd::Clock::current().monotonic() - start,
          count);
}

void TQMDataManager::executeItemSearchSynchronous(const std::string& sql,
                                                  const std::shared_ptr<TQMItemSchema>& schema,
                                                  const ItemBlock& block) {
    executeItemSearchSynchronous(sql, fnd::Array{}, schema, block);
}

void TQMDataManager::executeItemSearchSynchronous(const std::string& sql, const fnd::Array& bindings,
                                                  const std::shared_ptr<TQMItemSchema>& schema,
                                                  const ItemBlock& block) {
    double start = fnd::Clock::current().monotonic();
    // Typed column values, as every other item read makes its items from.
    fnd::Array items = fetchItemsFromSqlQuery(sql, schema, nullptr, false, bindings);
    TQLog("executed search %@ in %f seconds with %d results", sql, fnd::Clock::current().monotonic() - start,
          static_cast<int>(items.size()));
    if (!block) return;
    for (const auto& value : items) {
        if (auto item = value.objectAs<TQMItem>()) block(item);
    }
}

}  // namespace tq
