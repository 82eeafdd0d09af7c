/*
 * Gives the reference-data classes their checks before a read, the small pieces of SQL they join
 * into statements, and the rules by which field dictionaries treat nil and null. A read takes its
 * schema from validSchema, its filter from andCondition and its marks from bindingMarks, and
 * columnStrings runs the finished statement. The functions keep no state of their own; the
 * services come from the shared instances at each call.
 */
#include "datamodel/ReferenceDataSupport.h"

#include "datamodel/SyncServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemSchema.h"

namespace tq::refdata {

bool hasSynced() {
    const auto sync = SyncServices::shared();
    // Without a sync service the answer is false, the same as before the first sync.
    return sync && sync->zelmoreHasSynced();
}

std::shared_ptr<TQMItemSchema> validSchema(const std::string& type) {
    auto schema = lookUpItemSchema(type);
    return schema && schema->hasValidTableName() ? schema : nullptr;
}

std::string andCondition(TQMSqlCondition* condition, const std::shared_ptr<TQMItemSchema>& schema) {
    if (!condition) return "";
    // This changes the caller's condition object, which keeps the alias "t" after the call; the
    // statement must therefore name its table "t".
    condition->setTableName("t");
    const std::string sql = condition->toSql(schema);
    return sql.empty() ? "" : " AND " + sql;
}

std::string bindingMarks(std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
    return marks;
}

std::vector<std::string> columnStrings(const std::string& sql, const fnd::Array& bindings,
                                       const std::string& column) {
    std::vector<std::string> values;
    const auto services = StoreServices::shared();
    if (!services) return values;
    services->executeQuery(sql, bindings, [&](const fnd::Dictionary& row) {
        const auto it = row.find(column);
        // A row without the column adds nothing, so the result can be shorter than the number of
        // rows.
        if (it != row.end()) values.push_back(it->second.stringValue());
    });
    return values;
}

fnd::Value fieldValue(const fnd::Dictionary& data, const std::string& key) {
    const auto it = data.find(key);
    return it == data.end() ? fnd::Value() : it->second;
}

void setFieldValue(fnd::Dictionary& data, const std::string& key, const fnd::Value& value) {
    if (value.isNil())
        data.erase(key);
    else
        data[key] = value;
}

// Both nil and null are skipped, so a row with gaps leaves the values already held in place.
void copyNonNullFields(fnd::Dictionary& data, const fnd::Dictionary& row) {
    for (const auto& [key, value] : row)
        if (!value.isNilOrNull()) data[key] = value;
}

fnd::Dictionary pickFields(const fnd::Dictionary& data, std::initializer_list<const char*> keys) {
    fnd::Dictionary picked;
    // An absent key is stored as nil on purpose: applying the pick with setFieldValues then erases
    // that key, which brings back its absence as well as the values.
    for (const char* key : keys) picked[key] = fieldValue(data, key);
    return picked;
}

void setFieldValues(fnd::Dictionary& data, const fnd::Dictionary& values) {
    for (const auto& [key, value] : values) setFieldValue(data, key, value);
}

}  // namespace tq::refdata
