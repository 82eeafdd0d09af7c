/*
 * Holds the property table of one class as a dictionary built on first use and answers lookups by
 * class name from it. The class name is compared exactly, so a name that differs even in case gets
 * nil.
 */
#include "core/PropertyUtil.h"

#include <utility>

namespace tq {
namespace {

fnd::Value table(std::initializer_list<std::pair<const char*, const char*>> properties) {
    fnd::Dictionary d;
    for (const auto& [name, type] : properties) d.insert({name, fnd::Value(type)});
    return fnd::Value(std::move(d));
}

// The first call builds the table, and C++ makes concurrent first callers wait for it, so no lock
// is needed. A type cannot be told from the property's name: createdAt is an NSDate, while
// expiresAt and receiptOccuredAt are NSString.
const fnd::Value& itemHeaderProperties() {
    // Never destroyed: the library's threads may use it past the end of main.
    static const fnd::Value& props = *new fnd::Value(table({
        {"id", "NSString"},
        {"clientId", "NSString"},
        {"action", "NSString"},
        {"state", "NSString"},
        {"checksum", "NSString"},
        {"type", "NSString"},
        {"revisionId", "NSString"},
        {"createdAt", "NSDate"},
        {"createdBy", "NSString"},
        {"updatedAt", "NSDate"},
        {"processedAt", "NSDate"},
        {"category", "NSString"},
        {"applicationId", "NSString"},
        {"client", "NSString"},
        {"syncStatus", "NSString"},
        {"name", "NSString"},
        {"community", "NSString"},
        {"receiptMessage", "NSString"},
        {"receiptOccuredAt", "NSString"},
        {"receiptType", "NSString"},
        {"parent_id", "NSString"},
        {"parent_type", "NSString"},
        {"parent_fieldName", "NSString"},
        {"parent_sequence", "NSNumber"},
        {"expiresAt", "NSString"},
        {"updatedByUserId", "NSString"},
        {"receiptRelatedItems", "NSString"},
    }));
    return props;
}

}  // namespace

fnd::Value PropertyUtil::classPropsFor(const std::string& className) {
    if (className == "TQMItemHeader") return itemHeaderProperties();
    return fnd::Value();
}

}  // namespace tq
