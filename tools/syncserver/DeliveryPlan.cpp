#include "syncserver/DeliveryPlan.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace syncserver {

namespace {

// Types the client needs before the rest, in this order.
const std::vector<std::string> kLeadingTypes = {"Definition", "AppDef",    "Role",      "User",
                                                "SystemUser", "Position", "Dimension", "Enumeration"};

// Base types before the types that extend them; otherwise the given order.
std::vector<fnd::Value> baseTypesFirst(std::vector<fnd::Value> schemas) {
    std::vector<fnd::Value> ordered;
    std::set<std::string> all;
    std::set<std::string> emitted;
    for (const auto& schema : schemas) all.insert(schema["type"].stringValue());
    while (!schemas.empty()) {
        const std::size_t before = schemas.size();
        for (auto it = schemas.begin(); it != schemas.end();) {
            bool ready = true;
            for (const char* key : {"extendsType", "mainParentType"}) {
                const std::string base = (*it)[key].stringValue();
                if (!base.empty() && base != (*it)["type"].stringValue() && all.count(base) && !emitted.count(base))
                    ready = false;
            }
            if (!ready) {
                ++it;
                continue;
            }
            emitted.insert((*it)["type"].stringValue());
            ordered.push_back(std::move(*it));
            it = schemas.erase(it);
        }
        if (schemas.size() == before) {  // a cycle: keep what is left as it is
            for (auto& schema : schemas) ordered.push_back(std::move(schema));
            break;
        }
    }
    return ordered;
}

bool isBlock(const fnd::Value& schema) {
    std::string category = schema["category"].stringValue();
    std::transform(category.begin(), category.end(), category.begin(), [](unsigned char c) { return std::tolower(c); });
    return category == "block";
}

}  // namespace

std::int64_t scalarWeight(const fnd::Value& value) {
    if (value.isArray()) {
        std::int64_t sum = 0;
        for (const auto& element : value.array()) sum += scalarWeight(element);
        return sum;
    }
    if (value.isDictionary()) {
        std::int64_t sum = 0;
        for (const auto& [key, member] : value.dictionary()) sum += scalarWeight(member);
        return sum;
    }
    return value.isNil() ? 0 : 1;
}

std::vector<StreamElement> initialDelivery(const ServerData& data, const ServerSettings& settings,
                                           const std::string& community, const std::string& user, bool truncateAll) {
    std::vector<StreamElement> out;
    std::vector<fnd::Value> globals = data.schemas(settings.globalCommunity);
    std::vector<fnd::Value> locals = data.schemas(community);

    // Of the Role items a user receives only his own.
    std::set<std::string> ownRoles;
    for (const auto& role : data.rolesOf(user, community)) ownRoles.insert("Role-" + community + "-" + role);
    std::vector<std::pair<std::string, std::vector<fnd::Value>>> byType;
    for (const auto& type : kLeadingTypes) byType.emplace_back(type, std::vector<fnd::Value>{});
    for (auto& item : data.items(community)) {
        const std::string type = item["headers"]["type"].stringValue();
        if (type == "Role" && !ownRoles.count(item["headers"]["clientId"].stringValue())) continue;
        auto slot = std::find_if(byType.begin(), byType.end(), [&](const auto& entry) { return entry.first == type; });
        if (slot == byType.end()) {
            byType.emplace_back(type, std::vector<fnd::Value>{});
            slot = byType.end() - 1;
        }
        slot->second.push_back(std::move(item));
    }

    if (truncateAll) {
        std::vector<std::string> types;
        for (const auto& [type, items] : byType) {
            if (!items.empty()) types.push_back(type);
        }
        for (const auto& schema : locals) {
            const std::string type = schema["type"].stringValue();
            if (!isBlock(schema) && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
        }
        for (const auto& type : types) out.push_back({"truncate", type, 1, 1});
    }
    for (auto& schema : baseTypesFirst(std::move(globals))) out.push_back({"schema", std::move(schema), 1, 1});
    for (auto& schema : baseTypesFirst(std::move(locals))) out.push_back({"schema", std::move(schema), 1, 1});
    for (auto& relationship : data.relationships(community)) out.push_back({"relationship", std::move(relationship), 1, 1});
    // The client counts a definitions element once per definition type in it.
    fnd::Value definitions = data.legacyDefinitions(community);
    if (definitions.count() > 0) {
        const auto types = static_cast<std::int64_t>(definitions.count());
        out.push_back({"definitions", std::move(definitions), types, 1});
    }
    for (auto& [type, items] : byType) {
        if (items.empty()) continue;
        if (settings.sendPrepare) out.push_back({"prepare", type, 1, 1});
        for (auto& item : items) {
            const std::int64_t weight = scalarWeight(item);
            out.push_back({"item", std::move(item), 1, weight});
        }
    }
    return out;
}

}  // namespace syncserver
