/*
 * Supports the grids' work on achievements: it turns a status into its path and back, copies
 * values between items of different types, and makes empty items. statusPath() and
 * statusDimension() are opposites for a path that names a dimension.
 */
#include "grid/TQKAchievementItems.h"

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "store/TQMDataManager.h"

namespace tq {

std::string TQKAchievementItems::statusPath(const fnd::Value& value) {
    if (auto dimension = value.objectAs<TQMDimension>()) return dimension->path();
    return value.isString() ? value.string() : std::string();
}

fnd::Value TQKAchievementItems::statusDimension(const std::string& path) {
    auto dimension = TQMDimension::dimensionForPath(path);
    return dimension ? fnd::Value(dimension) : fnd::Value(path);
}

bool TQKAchievementItems::hasValue(const fnd::Value& value) {
    return !value.isNilOrNull() && !(value.isString() && value.string().empty());
}

void TQKAchievementItems::copySharedFields(const TQMItemPtr& target, const TQMItemPtr& source) {
    if (!target || !source || !target->itemSchema() || !source->itemSchema()) return;
    auto sourceFields = source->itemSchema()->fieldsByName();
    for (const auto& field : target->itemSchema()->fields()) {
        // A field missing from the source's schema, or with no source value, leaves the target's
        // own value in place.
        if (!sourceFields || !sourceFields->find(field->name())) continue;
        const fnd::Value value = source->valueForKey(field->name());
        if (hasValue(value)) target->setValueForKey(field->name(), value);
    }
}

TQMItemPtr TQKAchievementItems::newItem(TQMDataManager& store, const std::string& type) {
    auto schema = store.itemSchemaByNameForItemType(type);
    auto made = schema ? store.itemInstanceForItemSchema(schema) : nullptr;
    // The type is filled in just when the new item came with an empty one.
    if (made && made->header()->type().empty()) made->header()->setType(type);
    return made;
}

}  // namespace tq
