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
#include "zelmore/SequenceEntry.h"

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
    if (auto dimension = type.objectAs<TQMDimension>()) {
        path = dimension->path();
    } else if (auto enumeration = type.objectAs<TQMEnumeration>()) {
        path = enumeration->path();
    } else {
        return false;
    }
    return containment ? path.find(kAppointmentPath) != std::string::npos : path == kAppointmentPath;
}

std::shared_ptr<TQMSchemaField> FormSupport::schemaFieldForName(const TQMItem& item, const std::string& name) {
    if (name.empty()) return nullptr;
    if (name.rfind("h_", 0) == 0) {
        auto header = TQMDataManager::installedOrSharedInstance()->itemSchemaByNameForItemType("SchemaHeader");
        if (!header || !header->fieldsByName()) return nullptr;
        return header->fieldsByName()->find(name.substr(2));
    }
    const auto& schema = item.itemSchema();
    if (!schema || !schema->fieldsByName()) return nullptr;
    return schema->fieldsByName()->find(name);
}

std::string FormSupport::base36(std::int64_t value) {
    static constexpr const char* kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (value == 0) return "0";
    const bool negative = value < 0;
    std::uint64_t rest = negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    std::string out;
    while (rest > 0) {
        out.insert(out.begin(), kDigits[rest % 36]);
        rest /= 36;
    }
    return negative ? "-" + out : out;
}

std::string FormSupport::nextTransactionId() {
    auto entry = SequenceEntry::loadEntryNamed("transactionId");
    if (auto next = entry.nextValue()) return base36(*next);
    return TQMItem::generateId();
}

}  // namespace tq
