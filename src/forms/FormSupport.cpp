/*
 * Answers questions about an edited item by going through its schema, the statement evaluator and
 * the shared data manager. It keeps no state of its own, and a missing schema, an unknown type or
 * an empty name gives a plain false, nil or null.
 */
#include "forms/FormSupport.h"

#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "statements/TQMContext.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"
#include "zelmore/SequenceManager.h"

namespace tq {

fnd::Value FormSupport::valueForStatement(const std::shared_ptr<TQMItem>& item, const std::string& statement,
                                          const std::shared_ptr<TQMContext>& context) {
    if (statement.empty()) return {};
    if (context) return TQMStatementEvaluator::valueForStatement(item, statement, context, context->path());
    return TQMStatementEvaluator::valueForStatement(item, statement);
}

bool FormSupport::isAppointment(const TQMItem& item, bool containment) {
    const auto& schema = item.itemSchema();
    if (!schema || schema->inhereitedType() != "Activity") return false;
    const fnd::Value type = item.valueForKey("activityType");
    std::string path;
    // Both types carry a path; the dimension is tried first, and any other value, nil included, is
    // no appointment.
    if (auto dimension = type.objectAs<TQMDimension>()) {
        path = dimension->path();
    } else if (auto enumeration = type.objectAs<TQMEnumeration>()) {
        path = enumeration->path();
    } else {
        return false;
    }
    // With containment, a longer path such as "/Goal/activityType[Appointment]/x" also counts;
    // without it, only the exact path does.
    return containment ? path.find(kAppointmentPath) != std::string::npos : path == kAppointmentPath;
}

std::shared_ptr<TQMSchemaField> FormSupport::schemaFieldForName(const TQMItem& item, const std::string& name) {
    if (name.empty()) return nullptr;
    // Matches the prefix at the start only: "h_status" looks up "status" in the header schema. An
    // unknown header field is not tried in the item's own schema.
    if (name.rfind("h_", 0) == 0) {
        auto header = TQMDataManager::installedOrSharedInstance()->itemSchemaByNameForItemType("SchemaHeader");
        if (!header || !header->fieldsByName()) return nullptr;
        return header->fieldsByName()->find(name.substr(2));
    }
    const auto& schema = item.itemSchema();
    if (!schema || !schema->fieldsByName()) return nullptr;
    return schema->fieldsByName()->find(name);
}

std::string FormSupport::nextTransactionId() {
    // Through the one locked taker: a number is never handed out twice.
    return SequenceManager::nextValueBase36String("transactionId");
}

}  // namespace tq
