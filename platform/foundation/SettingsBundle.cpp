/*
 * Reads the settings list from a bundle's property list and, as a separate step without shared
 * state, reduces such a list to a dictionary of defaults; the result of the first step is the
 * input of the second.
 */
#include "foundation/SettingsBundle.h"

#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"

namespace fnd {

std::optional<Array> SettingsBundle::preferenceSpecifiers(const Bundle& bundle) {
    auto folder = bundle.pathForResource("Settings", "bundle");
    if (!folder) return std::nullopt;
    auto root = PropertyList::read(*folder + "/Root.plist");
    if (!root) return std::nullopt;
    const Value& list = (*root)["PreferenceSpecifiers"];
    return list.isArray() ? list.array() : Array{};
}

Dictionary SettingsBundle::defaultValues(const Array& specifiers) {
    Dictionary defaults;
    for (const Value& specifier : specifiers) {
        const Value& key = specifier["Key"];
        const Value& value = specifier["DefaultValue"];
        if (!key.isString() || key.string().empty() || value.isNil()) continue;
        // With a repeated key the later specifier wins.
        defaults.insert_or_assign(key.string(), value);
    }
    return defaults;
}

}  // namespace fnd
