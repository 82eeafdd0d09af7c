/*
 * Picks a key-value set out of an options dictionary and hands it to the language parsing
 * extensions, which apply it to the target item.
 */
#include "statements/ExecuteInsightDecisions.h"

#include "statements/TQMItemLanguageParsingExtensions.h"

namespace tq {
namespace {

// A key-value set: an array whose every element is an object.
bool isKeyValueSet(const fnd::Value& value) {
    // An empty array passes, so an empty "setFields" is chosen and "set" is not looked at.
    if (!value.isArray()) return false;
    for (const auto& entry : value.array())
        if (!entry.isDictionary()) return false;
    return true;
}

}  // namespace

void ExecuteInsightDecisions::setFieldsFromOptions(const TQMItemPtr& item, const TQMItemPtr& itemWithOptions,
                                                   const std::string& optionsFieldName) {
    if (!item || !itemWithOptions) return;
    const fnd::Value options = itemWithOptions->valueForKey(optionsFieldName);
    if (!options.isDictionary()) return;
    const auto& dict = options.dictionary();
    for (const char* key : {"setFields", "set"}) {
        const auto it = dict.find(key);
        // An entry of the wrong shape is passed over like an absent one, so "set" still gets its
        // turn.
        if (it == dict.end() || !isKeyValueSet(it->second)) continue;
        TQMItemLanguageParsingExtensions::setKeyValuesFromSet(item, it->second.array());
        return;
    }
}

}  // namespace tq
