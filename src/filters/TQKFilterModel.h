#pragma once
// The picks of a filter screen and the query filter they stand for.
//
// A screen is configured by the "cellDef" dictionary of the item type it
// searches: "type" and "filterGroups", each group a "label" and its filter
// entries. The user's picks are kept per entry key in pick order; the model
// turns them into a query filter (one OR clause per clause key, clauses
// ANDed), loads a query filter back into picks, and words each pick for its
// row. It keeps no views: the screen that owns it listens to its changes.
//
// The drawer and the popover differ in a few rules, carried by the policy.
// Every value a user typed goes into the filters as a value: the filter
// renderer quotes and escapes it, and nothing here writes SQL.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TQKIndexedMapArrays.h"
#include "foundation/DateFormatter.h"
#include "foundation/Value.h"
#include "statements/TQMQueryFilter.h"

namespace tq {

class TQMItem;
class TQMItemSchema;

class TQKFilterModel {
  public:
    // What differs between the drawer and the popover.
    struct Policy {
        // Dates always compare whole days (start of day / next midnight).
        bool dateWholeDaysAlways = false;
        // Dates are always worded "MM/dd/yyyy".
        bool dateOnlyText = false;
        // The friendly value of the IsNull filter of a boolean No.
        std::string nullFriendlyValue = "NULL";

        static Policy drawer() { return {}; }
        static Policy popover() { return {true, true, "nil"}; }
    };

    // The store reads the model needs; the defaults use the shared data manager.
    struct Lookups {
        std::function<std::shared_ptr<TQMItemSchema>(const std::string& type)> schemaForType;
        // The first item of the type that the query filter selects, or none.
        std::function<std::shared_ptr<TQMItem>(const std::string& type, const TQMQueryFilter::Ptr&)> firstItem;
        static Lookups dataManager();
    };

    // What the owning screen hears. Each may be empty.
    struct Listener {
        // Every add drops the screen's current saved search, even a refused one.
        std::function<void()> currentSearchDropped;
        // A value was added; hadValues: the picks were not empty before.
        std::function<void(bool hadValues)> valueAdded;
        // A value was taken out; noneRemain: no pick is left.
        std::function<void(bool noneRemain)> valueRemoved;
        // All picks were replaced (cleared or loaded).
        std::function<void()> picksReset;
    };

    explicit TQKFilterModel(fnd::Dictionary config, Policy policy = Policy::drawer(),
                            Lookups lookups = Lookups::dataManager());

    const fnd::Dictionary& config() const { return config_; }
    const Policy& policy() const { return policy_; }
    void setListener(Listener listener) { listener_ = std::move(listener); }

    TQKIndexedMapArrays& currentFilters() { return currentFilters_; }
    const TQKIndexedMapArrays& currentFilters() const { return currentFilters_; }
    // Field name to the comparison code of a loaded filter; never cleared.
    const std::map<std::string, unsigned>& comparisonsByField() const { return comparisonsByField_; }

    // Configuration.
    std::optional<std::string> keyForFieldConfig(const fnd::Value& entry) const;
    fnd::Dictionary fieldConfigForKey(const std::string& key) const;
    std::size_t groupCount() const;
    std::string labelForGroup(std::size_t group) const;
    std::vector<fnd::Dictionary> visibleFiltersForGroup(std::size_t group) const;
    std::string dimensionLevelForFieldConfig(const fnd::Dictionary& entry) const;

    // Picks.
    const fnd::Array* valuesForFilter(const fnd::Dictionary& entry) const;
    // Answers whether the value was added (false for a duplicate or no key).
    bool addValue(const fnd::Value& value, const fnd::Dictionary& entry);
    // Answers whether a value was taken out.
    bool removeValue(const fnd::Value& value, const fnd::Dictionary& entry);
    void clear();

    // Picks to filters.
    TQMQueryFilterClause::Ptr clauseForValues(const fnd::Array& values, const fnd::Dictionary& entry,
                                              TQMQueryFilterClause::Ptr clause) const;
    TQMQueryFilter::Ptr currentQueryFilter() const;

    // Filters to picks.
    fnd::Value filterValueFromFilter(const TQMFilter& filter, const fnd::Dictionary& entry) const;
    bool addFilters(const TQMFilter::Ptr& filter);
    void setupFromQueryFilter(const TQMQueryFilter::Ptr& queryFilter);

    // The row text of a picked value.
    std::string displayForValue(const fnd::Value& value, const std::string& key) const;

    // The stored date form: seconds since 1970, shortest decimal.
    static std::string storedDateText(fnd::Date date);

  private:
    std::string dateText(fnd::Date date, bool dateOnly) const;

    fnd::Dictionary config_;
    Policy policy_;
    Lookups lookups_;
    Listener listener_;
    TQKIndexedMapArrays currentFilters_;
    std::map<std::string, unsigned> comparisonsByField_;
    std::unique_ptr<fnd::DateFormatter> dateFormatter_;
    std::unique_ptr<fnd::DateFormatter> dateTimeFormatter_;
};

}  // namespace tq
