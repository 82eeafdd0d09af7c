/*
 * Reads loosely typed form definitions without failing on them. The four typed readers turn a
 * value of the wrong type into an empty optional, and the section and create-option readers build
 * on them, replacing that with an empty dictionary, list or text. Callers therefore need no type
 * checks of their own, but cannot tell a wrongly typed key from an absent one.
 */
#include "forms/FormKeys.h"

#include "core/TQCLog.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"

namespace tq {

std::optional<std::string> FormKeys::text(const fnd::Value& value) {
    if (!value.isString()) return std::nullopt;
    return value.stringValue();
}

std::optional<bool> FormKeys::boolean(const fnd::Value& value) {
    if (!value.isBoolean()) return std::nullopt;
    return value.boolValue();
}

std::optional<fnd::Dictionary> FormKeys::dictionary(const fnd::Value& value) {
    if (!value.isDictionary()) return std::nullopt;
    return value.dictionary();
}

std::optional<fnd::Array> FormKeys::list(const fnd::Value& value) {
    if (!value.isArray()) return std::nullopt;
    return value.array();
}

// A text is judged by its first character alone: "Yes", "true" and "7" are true, while "no", "0"
// and the empty text are false. Unlike `boolean`, this also takes numbers and texts.
bool FormKeys::truthy(const fnd::Value& value) {
    if (value.isNumber()) return value.boolValue();
    if (value.isString()) {
        const std::string& t = value.stringValue();
        if (t.empty()) return false;
        const char c = t[0];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

std::optional<std::vector<std::shared_ptr<TQMItem>>> FormKeys::sectionItems(const TQMItem& form,
                                                                             std::size_t limit) {
    const fnd::Value value = form.valueForKey("sections");
    if (!value.isArray()) return std::nullopt;
    std::vector<std::shared_ptr<TQMItem>> out;
    for (const auto& element : value.array()) {
        // Tested before the entry is read, so with a limit of 2 a bad third entry does no harm,
        // and a limit of 0 gives an empty list.
        if (out.size() == limit) break;
        auto section = element.objectAs<TQMItem>();
        // One entry that is no item discards the whole list, including the sections already
        // collected.
        if (!section) return std::nullopt;
        out.push_back(std::move(section));
    }
    return out;
}

void FormKeys::logSectionsLeftOut(const TQMItem& form) {
    const fnd::Value value = form.valueForKey("sections");
    // Exactly 100 sections log nothing; 101 do. The raw entries are counted, whether or not they
    // are items.
    if (!value.isArray() || value.array().size() <= kMaxSections) return;
    TQLog("Form: %@ sections; only the first %@ are built", static_cast<long long>(value.array().size()),
          static_cast<long long>(kMaxSections));
}

std::shared_ptr<TQMEnumeration> FormKeys::sectionType(const TQMItem& section) {
    return section.valueForKey("type").objectAs<TQMEnumeration>();
}

std::string FormKeys::sectionKind(const TQMItem& section) {
    auto type = sectionType(section);
    return type ? type->element() : std::string();
}

fnd::Dictionary FormKeys::sectionConfig(const TQMItem& section) {
    return dictionary(section.valueForKey("config")).value_or(fnd::Dictionary{});
}

fnd::Array FormKeys::createOptionsSet(const fnd::Value& createOptions) {
    if (!createOptions.isDictionary()) return {};
    const auto& options = createOptions.dictionary();
    // The presence of "setFields" decides, not its type: if it holds a text, the result is empty
    // even when "set" holds a list.
    if (options.count("setFields")) return list(options.at("setFields")).value_or(fnd::Array{});
    if (options.count("set")) return list(options.at("set")).value_or(fnd::Array{});
    return {};
}

// Returns a reference into the dictionary, or to the shared nil value, so the dictionary must
// outlive its use; entryText returns a copy instead.
const fnd::Value& FormKeys::entry(const fnd::Dictionary& dict, const char* key) {
    auto found = dict.find(key);
    return found != dict.end() ? found->second : fnd::Value::nilValue();
}

std::string FormKeys::entryText(const fnd::Dictionary& dict, const char* key) {
    const fnd::Value& value = entry(dict, key);
    return value.isString() ? value.stringValue() : std::string();
}

}  // namespace tq
