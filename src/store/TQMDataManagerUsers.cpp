// The signed-in user's items and the rights the user's roles give.
#include <algorithm>
#include <set>

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Locale.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

// Types a user without any role may write.
const std::set<std::string> kWriteableWithoutRoles = {"MediaAbstract", "Abstract", "Activity", "Discussion",
                                                      "Goal",          "Contact",  "Account"};

std::optional<std::string> persistedUserName() {
    const auto sync = SyncServices::shared();
    return sync ? sync->zelmoreUserName() : std::nullopt;
}

// userId = the persisted user name, one clause with one Equals filter.
std::shared_ptr<TQMQueryFilter> userIdFilter(const std::string& userName) {
    constexpr unsigned kEquals = 8;
    return TQMQueryFilter::queryFilterAndFilters(
        {TQMFilter::filterWithField("userId", fnd::Value(userName), kEquals)});
}

// A role's list field. An absent field is no list (its names are empty). A
// value that is there but is no list of names (a number, an object, a text
// that is no JSON list, a list holding anything but texts and numbers) is
// malformed: what it meant to name is unknown, so every rule reads it as
// narrowing the most. It is read as stored, before the list field's
// conversion, which makes a text that is no JSON absent and so would pass it
// off as missing.
struct RoleList {
    bool malformed = false;
    std::vector<std::string> names;
    // A rule is given by a non-empty list, and by a malformed one.
    bool given() const { return malformed || !names.empty(); }
};

RoleList roleList(const TQMItem& role, const std::string& field) {
    RoleList out;
    fnd::Value value = role.rawValueForKey(field);
    if (value.isNilOrNull()) return out;
    if (value.isString()) value = TQMJsonSerialization::parseJsonString(value);
    out.malformed = !value.isArray();
    if (out.malformed) return out;
    for (const auto& element : value.array()) {
        // A number is kept as its text, as the store keeps it.
        if (!element.isString() && !element.isNumber()) {
            out.malformed = true;
            out.names.clear();
            return out;
        }
        out.names.push_back(element.stringValue());
    }
    return out;
}

bool listContains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::shared_ptr<TQMItem> lastItem(const fnd::Array& items) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (auto item = it->objectAs<TQMItem>()) return item;
    }
    return nullptr;
}

}  // namespace

fnd::Array TQMDataManager::getUserItems() {
    const auto userName = persistedUserName();
    if (!userName) return {};
    return allItemsOfType("User", userIdFilter(*userName));
}

std::shared_ptr<TQMItem> TQMDataManager::getUser() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(userCacheMutex_);
        if (cachedUser_) return cachedUser_;
        generation = userCacheGeneration_;
    }
    auto user = lastItem(getUserItems());  // read outside the lock
    if (!user) return nullptr;
    std::lock_guard lock(userCacheMutex_);
    if (generation != userCacheGeneration_) return user;
    if (!cachedUser_) cachedUser_ = user;
    return cachedUser_;
}

std::shared_ptr<TQMItem> TQMDataManager::getSystemUser() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(userCacheMutex_);
        if (cachedSystemUser_) return cachedSystemUser_;
        generation = userCacheGeneration_;
    }
    const auto userName = persistedUserName();
    if (!userName) return nullptr;
    // A read that failed is not "no SystemUser": the User is no stand-in
    // for a stored one (it would read as validated), nor is it kept.
    const auto stored = allItemsOfTypeOrFailure("SystemUser", userIdFilter(*userName));
    if (!stored) return nullptr;
    auto systemUser = lastItem(*stored);
    if (!systemUser) {
        auto user = lastItem(getUserItems());
        if (!user) return nullptr;
        systemUser = user->convertToType("SystemUser");
        if (!systemUser) return nullptr;
        systemUser->setValueForKey("validated", fnd::Value(true));
    }
    const auto languages = fnd::Locale::preferredLanguages();
    if (!languages.empty()) {
        const fnd::Value language = systemUser->valueForKey("language");
        if (!language.isString() || language.string() != languages.front())
            systemUser->setValueForKey("language", fnd::Value(languages.front()));
    }
    if (!systemUser->valueForKey("validated").boolValue()) return systemUser;
    std::lock_guard lock(userCacheMutex_);
    if (generation != userCacheGeneration_) return systemUser;
    if (!cachedSystemUser_) cachedSystemUser_ = systemUser;
    return cachedSystemUser_;
}

std::optional<std::string> TQMDataManager::getSystemUserLanguage() {
    auto systemUser = lastItem(allItemsOfType("SystemUser"));
    if (!systemUser) return std::nullopt;
    const fnd::Value language = systemUser->valueForKey("language");
    if (language.isNilOrNull()) return std::nullopt;
    return language.stringValue();
}

fnd::Array TQMDataManager::getUserPositions() {
    const auto userName = persistedUserName();
    if (!userName) return {};
    const auto schema = itemSchemaByNameForItemType("Position");
    std::vector<std::string> sortBy;
    if (schema && schema->schemaFieldForField("sortOrder")) sortBy.push_back("sortOrder");
    return allItemsOfType("Position", userIdFilter(*userName), sortBy);
}

std::shared_ptr<TQMItem> TQMDataManager::getUserPosition() {
    return lastItem(getUserPositions());
}

void TQMDataManager::clearCachcedUser() {
    std::lock_guard lock(userCacheMutex_);
    cachedUser_.reset();
    cachedSystemUser_.reset();
    ++userCacheGeneration_;
}

std::string TQMDataManager::userRoleTypesString() {
    std::string out;
    for (const auto& [clientId, role] : userRolesDict()) {
        if (!out.empty()) out += ", ";
        out += role->valueForKey("roleType").stringValue();
    }
    return out;
}

int TQMDataManager::permissionsForType(const std::string& requestedType) {
    const std::string type = requestedType == "Task" ? "Activity" : requestedType;
    const auto roles = userRolesDict();
    if (roles.empty()) return kWriteableWithoutRoles.count(type) ? 1 : 2;
    // A malformed exclusion list excludes every type: it must not open one
    // it may have meant to close.
    const bool everyRoleExcludes = std::all_of(roles.begin(), roles.end(), [&type](const auto& entry) {
        const auto excluded = roleList(*entry.second, "excludeItemTypes");
        return excluded.malformed || listContains(excluded.names, type);
    });
    if (everyRoleExcludes) return 2;
    for (const auto& [clientId, role] : roles) {
        const auto writeable = roleList(*role, "writeableItemTypes").names;
        if (listContains(writeable, type) || listContains(writeable, "*")) return 1;
    }
    return 0;
}

std::vector<std::string> TQMDataManager::typesForPermission(bool writeable) {
    std::set<std::string> types = {"MediaAbstract", "Activity"};
    const std::string field = writeable ? "writeableItemTypes" : "readOnlyItemTypes";
    for (const auto& [clientId, role] : userRolesDict()) {
        const auto list = roleList(*role, field).names;
        if (list.size() == 1 && list.front() == "*") {
            for (const auto& [known, schema] : itemSchemas()) types.insert(known);
        } else {
            types.insert(list.begin(), list.end());
        }
    }
    return {types.begin(), types.end()};
}

bool TQMDataManager::isItemTypeIncluded(const std::string& requestedType) {
    std::string type = requestedType;
    if (const auto schema = itemSchemaByNameForItemType(type)) {
        if (schema->isBlock()) return true;
        if (!schema->extendsType().empty()) type = schema->extendsType();
    }
    for (const auto& [clientId, role] : userRolesDict()) {
        const auto excluded = roleList(*role, "excludeItemTypes");
        if (excluded.malformed) continue;  // it may exclude any type: the role includes none
        std::set<std::string> included;
        for (const auto& name : roleList(*role, "writeableItemTypes").names) {
            if (name == "*") {
                for (const auto& [known, schema] : itemSchemas()) included.insert(known);
            } else {
                included.insert(name);
            }
        }
        for (const auto& name : excluded.names) included.erase(name);
        if (included.count(type)) return true;
    }
    return false;
}

bool TQMDataManager::hasPermissionForGadgetId(const std::string& gadgetId) {
    const auto roles = userRolesDict();
    // A malformed list gives a rule too: it must not leave every gadget
    // open. A malformed inclusion list includes none.
    const bool rulesGiven = std::any_of(roles.begin(), roles.end(), [](const auto& entry) {
        return roleList(*entry.second, "includeGadgets").given() ||
               roleList(*entry.second, "excludeGadgets").given();
    });
    if (!rulesGiven) {
        TQLog("New includeGadgets and excludeGadgets not specified in userRoles - assuming allowed");
        return true;
    }
    return std::any_of(roles.begin(), roles.end(), [&gadgetId](const auto& entry) {
        const auto included = roleList(*entry.second, "includeGadgets").names;
        return listContains(included, gadgetId) || listContains(included, "*");
    });
}

std::optional<fnd::Dictionary> TQMDataManager::permissionsDictionaryForType(const std::string& type) {
    std::optional<fnd::Dictionary> result;
    // A rule that is there but unreadable (a "fieldPermissions" that is no
    // dictionary, or no dictionary for the type) names no field it makes
    // writeable: every field of the type is read only by it, not left open.
    const auto noFieldWriteable = [this, &type] {
        fnd::Dictionary readOnly;
        if (const auto schema = itemSchemaByNameForItemType(type))
            for (const auto& field : schema->fields())
                if (field) readOnly[field->name()] = fnd::Value("r");
        return readOnly;
    };
    for (const auto& [clientId, role] : userRolesDict()) {
        const fnd::Value fieldPermissions = role->valueForKey("fieldPermissions");
        if (fieldPermissions.isNilOrNull()) continue;
        if (!fieldPermissions.isDictionary()) {
            result = mergePermissionsDict(result, noFieldWriteable());
            continue;
        }
        const fnd::Value forType = fieldPermissions[type];
        if (forType.isNilOrNull()) continue;
        result = mergePermissionsDict(result, forType.isDictionary() ? forType.dictionary() : noFieldWriteable());
    }
    return result;
}

std::optional<fnd::Dictionary> TQMDataManager::mergePermissionsDict(const std::optional<fnd::Dictionary>& a,
                                                                    const std::optional<fnd::Dictionary>& b) {
    if (!a) return b;
    if (!b) return a;
    fnd::Dictionary merged;
    for (const auto& [field, letter] : *a) {
        auto other = b->find(field);
        merged[field] =
            other == b->end()
                ? letter
                : fnd::Value(highestPermissions(letter.stringValue(), other->second.stringValue()));
    }
    for (const auto& [field, letter] : *b) {
        if (!a->count(field)) merged[field] = letter;
    }
    return merged;
}

std::string TQMDataManager::highestPermissions(const std::string& a, const std::string& b) {
    const auto has = [](const std::string& letters, char letter) {
        return letters.find(letter) != std::string::npos;
    };
    if (has(a, 'w') || has(b, 'w')) return "w";
    if (has(a, 'r')) return "r";
    if (has(a, 'h') && has(b, 'h')) return "h";
    return "r";
}

}  // namespace tq
