#pragma once
// One section of the accordion: its title bar kind, title, content view,
// expanded flag, and what the form view keeps with it (the section item and
// its visibility). A plain mutable record shared by reference between the
// form's section list and the accordion's layout pass.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "graphics/Font.h"

namespace ui {
class View;
}

namespace tq {

// Any integer converts; values other than these get the arrows of 0.
using TQKAccordionSectionType = std::int64_t;
inline constexpr TQKAccordionSectionType TQKAccordionSectionTypeCollapsable = 0;
inline constexpr TQKAccordionSectionType TQKAccordionSectionTypeFixed = 1;
inline constexpr TQKAccordionSectionType TQKAccordionSectionTypeNavigation = 2;

class TQKAccordionSectionConfig {
  public:
    // Every optional field absent, not expanded, kind 0.
    TQKAccordionSectionConfig() = default;
    TQKAccordionSectionConfig(TQKAccordionSectionType aType, std::string aTitle, std::shared_ptr<ui::View> aView,
                              bool aExpanded);
    // "type" "CollapsableView" 0, "FixedView" 1, any other text or none 2;
    // "expanded" a Boolean or number, else false; "font" a style key;
    // "title" a text.
    explicit TQKAccordionSectionConfig(const fnd::Dictionary& dict);

    std::optional<std::string> title;
    std::optional<gfx::Font> font;
    std::shared_ptr<ui::View> view;
    bool expanded = false;
    TQKAccordionSectionType type = TQKAccordionSectionTypeCollapsable;
    fnd::Value config;  // the section item, for the form view
    std::optional<std::string> modeVisibility;
    // The section's visibility value as the definition gives it (a list, its
    // JSON text or anything else), decided by the visibility manager.
    std::optional<fnd::Value> visibilityRules;

    // "Title: " + title ("" when none) + " Type: " + the integer.
    std::string debugDescription() const;
};

}  // namespace tq
