#pragma once
// Typed readers of the keys of form definitions, section items and section
// configs. A value of another type than the key's counts as absent, so a
// definition with a wrongly typed key behaves as one without it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace tq {

class TQMItem;
class TQMEnumeration;

class FormKeys {
  public:
    static std::optional<std::string> text(const fnd::Value& value);
    // Booleans only (a synced JSON true or false).
    static std::optional<bool> boolean(const fnd::Value& value);
    static std::optional<fnd::Dictionary> dictionary(const fnd::Value& value);
    static std::optional<fnd::Array> list(const fnd::Value& value);
    // The usual Boolean conversion of a number or a text ("true", "YES", "1");
    // anything else is false.
    static bool truthy(const fnd::Value& value);
    // A text that is present and not empty.
    static bool hasText(const fnd::Value& value) { return value.isString() && !value.stringValue().empty(); }
    // A dictionary's value under the key (nil when absent), and its text ("" when it is none).
    static const fnd::Value& entry(const fnd::Dictionary& dict, const char* key);
    static std::string entryText(const fnd::Dictionary& dict, const char* key);

    // The most sections a form's screens build: a definition's later sections
    // are not shown, so the screens' work per layout stays bounded. Steps that
    // build no views (the defaults a new item takes) walk every section.
    static constexpr std::size_t kMaxSections = 100;
    // The form's "sections" as section items, the first `limit` of them; none
    // when absent or when the value is not a list of items (entries past the
    // limit are not looked at).
    static std::optional<std::vector<std::shared_ptr<TQMItem>>> sectionItems(const TQMItem& form,
                                                                             std::size_t limit = kMaxSections);
    // Logs once per call that the form has more sections than its screens
    // build; a screen calls it once as it loads the form.
    static void logSectionsLeftOut(const TQMItem& form);
    // The section item's "type" when it is an enumeration value.
    static std::shared_ptr<TQMEnumeration> sectionType(const TQMItem& section);
    // The element of the section's "type" ("" without one).
    static std::string sectionKind(const TQMItem& section);
    // The section item's "config" dictionary ({} when absent or not one).
    static fnd::Dictionary sectionConfig(const TQMItem& section);
    // The key-value set of create options: "setFields" when the key is there
    // (even empty), else "set"; {} when neither is a list.
    static fnd::Array createOptionsSet(const fnd::Value& createOptions);
};

}  // namespace tq
