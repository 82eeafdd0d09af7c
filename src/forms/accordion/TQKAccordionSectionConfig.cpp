/*
 * Fills an accordion section record from ready values or from a definition dictionary, and
 * describes it as text. The dictionary path tests the kind of each value before using it, so a
 * missing or mistyped entry leaves a default in place.
 */
#include "forms/accordion/TQKAccordionSectionConfig.h"

#include "uikit/TQKStyleManager.h"

namespace tq {

TQKAccordionSectionConfig::TQKAccordionSectionConfig(TQKAccordionSectionType aType, std::string aTitle,
                                                     std::shared_ptr<ui::View> aView, bool aExpanded)
    : title(std::move(aTitle)), view(std::move(aView)), expanded(aExpanded), type(aType) {}

TQKAccordionSectionConfig::TQKAccordionSectionConfig(const fnd::Dictionary& dict) {
    auto value = [&](const char* key) -> fnd::Value {
        auto found = dict.find(key);
        return found != dict.end() ? found->second : fnd::Value();
    };
    const fnd::Value kind = value("type");
    // Set first because the member's own default is 0, which would turn a missing or unknown type
    // into a collapsable section.
    type = TQKAccordionSectionTypeNavigation;
    if (kind.isString()) {
        if (kind.stringValue() == "CollapsableView") type = TQKAccordionSectionTypeCollapsable;
        if (kind.stringValue() == "FixedView") type = TQKAccordionSectionTypeFixed;
    }
    const fnd::Value open = value("expanded");
    // A text such as "1" is no number and leaves the section closed.
    expanded = open.isNumber() && open.boolValue();
    if (const fnd::Value key = value("font"); key.isString()) font = TQKStyleManager::fontForKey(key.stringValue());
    if (const fnd::Value text = value("title"); text.isString()) title = text.stringValue();
}

std::string TQKAccordionSectionConfig::debugDescription() const {
    return "Title: " + title.value_or("") + " Type: " + std::to_string(type);
}

}  // namespace tq
