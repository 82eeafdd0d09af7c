/*
 * Drives TQKFilterModel from configuration and picks to the query filter it builds, and back
 * again. A test usually takes a fresh model over one Order configuration, looks up an entry with
 * fieldConfigForKey, passes it with a value to addValue and inspects currentQueryFilter. Loading
 * runs the other way: setupFromQueryFilter turns a query filter into picks, read back through
 * currentFilters and worded by displayForValue. The fixture pins locale and time zone, because
 * expected dates are local moments, and fills the static dimension and enumeration caches.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "filters/FilterTestDates.h"
#include "filters/TQKDateFilterPick.h"
#include "filters/TQKFilterModel.h"
#include "foundation/Calendar.h"
#include "foundation/testing/Pin.h"

using tq::TQKDateFilterPick;
using tq::TQKFilterModel;

namespace {

fnd::Dictionary filterModelEntry(std::initializer_list<std::pair<const char*, fnd::Value>> pairs) {
    fnd::Dictionary entry;
    for (const auto& [key, value] : pairs) entry[key] = value;
    return entry;
}

// An Order search with an entry of every type.
fnd::Dictionary orderFilterConfig() {
    fnd::Array first{
        fnd::Value(filterModelEntry({{"type", "numericGreater"}, {"field", "total"}, {"label", "Minimum Total"}})),
        fnd::Value(filterModelEntry({{"type", "numericRange"}, {"field", "quantity"}, {"label", "Quantity"},
                                     {"tableAlias", "q"}})),
        fnd::Value(filterModelEntry({{"type", "dimension"}, {"field", "region"}, {"label", "Region"},
                                     {"level", "Region"}})),
        fnd::Value(filterModelEntry({{"type", "enumeration"}, {"field", "status"}, {"label", "Status"},
                                     {"level", "OrderStatus"}})),
    };
    // Group 1 holds five entries, of which owner is hidden. dueDate asks for whole days through
    // showDateOnly and shipDate does not, which lets the tests compare the two date forms. name
    // has no label, so its filter carries an empty one while displayForValue falls back to "Name".
    fnd::Array second{
        fnd::Value(filterModelEntry({{"type", "textEntry"}, {"field", "name"}})),
        fnd::Value(filterModelEntry({{"type", "date"}, {"field", "dueDate"},
                                     {"label", "Due"}, {"showDateOnly", true}})),
        fnd::Value(filterModelEntry({{"type", "boolean"}, {"field", "rush"}, {"label", "Rush"}})),
        fnd::Value(filterModelEntry({{"type", "string"}, {"field", "owner"}, {"label", "Owner"},
                                     {"comparison", "NotEquals"}, {"hidden", true}})),
        fnd::Value(filterModelEntry({{"type", "date"}, {"field", "shipDate"}, {"label", "Shipped"}})),
    };
    fnd::Dictionary config;
    config["type"] = "Order";
    config["filterGroups"] = fnd::Array{
        fnd::Value(filterModelEntry({{"label", "Amounts"}, {"filters", first}})),
        fnd::Value(filterModelEntry({{"label", "Details"}, {"filters", second}})),
    };
    return config;
}

// Both lookups answer null, so no schema or stored item can help with the wording; names such as
// North have to come from the caches filled in SetUp or from the picked objects.
TQKFilterModel::Lookups filterModelNoStore() {
    TQKFilterModel::Lookups lookups;
    lookups.schemaForType = [](const std::string&) { return nullptr; };
    lookups.firstItem = [](const std::string&, const tq::TQMQueryFilter::Ptr&) { return nullptr; };
    return lookups;
}

// Local midnight (or the given time) of a calendar day in the pinned zone.
fnd::Date filterModelDay(int year, int month, int day, int hour = 0, int minute = 0) {
    return filterstest::localMoment(year, month, day, hour, minute);
}

// Uses the model's own text form. Midnight of 12/01/2016 in New York is 05:00 UTC, which gives
// 1480568400.
std::string filterModelEpoch(fnd::Date date) { return TQKFilterModel::storedDateText(date); }

class FilterModelTest : public ::testing::Test {
  protected:
    // The values must be registered before a model runs: one case hands in the bare path
    // /Region[North] and still expects the friendly value North.
    void SetUp() override {
        north_ = tq::TQMDimension::initManualDimensionWithPath(std::string("/Region[North]"),
                                                                std::string("North"), 0);
        tq::TQMDimension::dimensionReceived(north_);
        fnd::Dictionary row;
        row["name"] = "OrderStatus";
        row["element"] = "open";
        row["display"] = "Open";
        open_ = tq::TQMEnumeration::fromRow(row);
        tq::TQMEnumeration::enumerationReceived(open_);
    }
    // The caches are reached through static functions and outlive the fixture, so they are emptied
    // to keep North and Open out of later tests.
    void TearDown() override {
        tq::TQMDimension::evictAllForTesting();
        tq::TQMEnumeration::evictAllForTesting();
    }
    TQKFilterModel model(TQKFilterModel::Policy policy = TQKFilterModel::Policy::drawer()) {
        return TQKFilterModel(orderFilterConfig(), std::move(policy), filterModelNoStore());
    }

    fnd::testing::LocalePin locale_{"en_US"};
    fnd::testing::TimeZonePin zone_{"America/New_York"};
    std::shared_ptr<tq::TQMDimension> north_;
    std::shared_ptr<tq::TQMEnumeration> open_;
};

// The one filter of a query filter that holds a single clause of one filter.
struct FilterModelBuildCase {
    const char* key;
    fnd::Value value;
    // An empty value_text means that the stored value is not compared, as in the status case.
    std::string field, value_text;
    unsigned comparison;
    std::string friendly, label;
};

TEST_F(FilterModelTest, EachTypeBuildsItsFilter) {
    ASSERT_TRUE(zone_.ok());
    // The time of day tells the date forms apart: dueDate must drop 15:30, while shipDate must
    // keep it.
    const fnd::Date due = filterModelDay(2016, 12, 1, 15, 30);
    // The signs in the round-trip test show the comparison codes: 0 is >, 1 is >=, 2 is <, 5 is
    // like, 8 is = and 9 is !=. Pick option 1 means before and 2 after. For dueDate, before 12/01
    // becomes < midnight of 12/01 and after 12/01 becomes > midnight of 12/02, yet the friendly
    // value is 12/01/2016 in both. A key without an entry, such as unlisted, is compared with =
    // and gets no label.
    const std::vector<FilterModelBuildCase> cases{
        {"total", fnd::Value("100"), "total", "100", 1, "", "Minimum Total"},
        {"region", fnd::Value(north_), "region", "/Region[North]", 5, "North", "Region"},
        {"region", fnd::Value("/Region[North]"), "region", "/Region[North]", 5, "North", "Region"},
        {"status", fnd::Value(open_), "status", "", 8, "Open", "Status"},
        {"name", fnd::Value("Ac%me"), "name", "Ac%me", 5, "", ""},
        {"dueDate", fnd::Value(TQKDateFilterPick::pick(due, 1)), "dueDate",
         filterModelEpoch(filterModelDay(2016, 12, 1)), 2, "12/01/2016", "Due"},
        {"dueDate", fnd::Value(TQKDateFilterPick::pick(due, 2)), "dueDate",
         filterModelEpoch(filterModelDay(2016, 12, 2)), 0, "12/01/2016", "Due"},
        {"shipDate", fnd::Value(TQKDateFilterPick::pick(due, 2)), "shipDate", filterModelEpoch(due), 0,
         "12/01/2016 03:30 PM", "Shipped"},
        {"rush", fnd::Value(true), "rush", "1", 8, "YES", ""},
        {"owner", fnd::Value("demo"), "owner", "demo", 9, "", "Owner"},
        {"unlisted", fnd::Value("x"), "unlisted", "x", 8, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.stringValue());
        auto m = model();
        ASSERT_TRUE(m.addValue(c.value, m.fieldConfigForKey(c.key)));
        auto filters = m.currentQueryFilter()->allFilters();
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters[0]->field(), c.field);
        if (!c.value_text.empty()) { EXPECT_EQ(filters[0]->value().stringValue(), c.value_text); }
        EXPECT_EQ(filters[0]->comparison(), c.comparison);
        EXPECT_EQ(filters[0]->friendlyValue(), c.friendly);
        EXPECT_EQ(filters[0]->displayLabel(), c.label);
    }
}

TEST_F(FilterModelTest, RangeKeepsNegativeBounds) {
    struct RangeCase {
        std::string text;
        std::string lower;
        std::string upper;
    };
    // Bounds that long once overflowed the stack of a recursive matcher.
    const std::string digits(60000, '7');
    // The hyphen is both sign and separator. One at the very start belongs to the lower bound only
    // if another follows its digits: -5-10 gives -5 and 10, but -10 gives an empty lower bound and
    // 10. In --5 the first hyphen separates and the second is the upper bound's sign. What follows
    // the separator is taken as it stands, so 1.5-2-3 gives 1.5 and 2-3.
    const std::vector<RangeCase> cases{
        {"5-10", "5", "10"}, {"-5-10", "-5", "10"}, {"-20--5", "-20", "-5"}, {"-10", "", "10"}, {"5-", "5", ""},
        {"--5", "", "-5"},   {"1.5-2-3", "1.5", "2-3"}, {"1-" + digits, "1", digits}, {"-" + digits + "-1", "-" + digits, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        auto m = model();
        m.addValue(fnd::Value(c.text), m.fieldConfigForKey("quantity"));
        auto query = m.currentQueryFilter();
        ASSERT_EQ(query->queryFilterClauses().size(), 1u);
        EXPECT_EQ(query->queryFilterClauses()[0]->table(), "q");
        auto filters = query->allFilters();
        // allFilters counts the range as one filter. The outer filter holds the lower bound with
        // >= (1), and its one sub-filter holds the upper bound with <= (3). An open side stays in
        // place with an empty value.
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters[0]->value().stringValue(), c.lower);
        EXPECT_EQ(filters[0]->comparison(), 1u);
        ASSERT_EQ(filters[0]->subFilters().size(), 1u);
        EXPECT_EQ(filters[0]->subFilters()[0]->value().stringValue(), c.upper);
        EXPECT_EQ(filters[0]->subFilters()[0]->comparison(), 3u);
    }
}

TEST_F(FilterModelTest, ClauseKeysShareOneOrClause) {
    fnd::Dictionary config;
    config["filterGroups"] = fnd::Array{fnd::Value(filterModelEntry(
        {{"filters", fnd::Array{fnd::Value(filterModelEntry({{"field", "a"}, {"clauseKey", "ab"}})),
                                fnd::Value(filterModelEntry({{"field", "b"}, {"clauseKey", "ab"}})),
                                fnd::Value(filterModelEntry({{"field", "c"}}))}}}))};
    TQKFilterModel m(config, TQKFilterModel::Policy::drawer(), filterModelNoStore());
    m.addValue(fnd::Value("1"), m.fieldConfigForKey("a"));
    // c is added between a and b, so the shared clause has to be found by its clauseKey and not
    // because the picks are neighbours.
    m.addValue(fnd::Value("2"), m.fieldConfigForKey("c"));
    m.addValue(fnd::Value("3"), m.fieldConfigForKey("b"));
    auto clauses = m.currentQueryFilter()->queryFilterClauses();
    ASSERT_EQ(clauses.size(), 2u);
    // The order of the two clauses is left open: shared is the index of the one with two filters,
    // and 1 - shared is the other. Inside the shared clause the order of adding, a then b, is
    // required.
    size_t shared = clauses[0]->filterArray().size() == 2 ? 0 : 1;
    ASSERT_EQ(clauses[shared]->filterArray().size(), 2u);
    EXPECT_EQ(clauses[shared]->filterArray()[0]->field(), "a");
    EXPECT_EQ(clauses[shared]->filterArray()[1]->field(), "b");
    EXPECT_EQ(clauses[1 - shared]->filterArray().size(), 1u);
}

TEST_F(FilterModelTest, BooleanYesAndNoMakeOneClauseOfThree) {
    for (auto policy : {TQKFilterModel::Policy::drawer(), TQKFilterModel::Policy::popover()}) {
        auto m = model(policy);
        m.addValue(fnd::Value(true), m.fieldConfigForKey("rush"));
        // Yes contributes the value 1; No contributes 0 and a null test (10), so a row without a
        // value counts as No.
        m.addValue(fnd::Value(false), m.fieldConfigForKey("rush"));
        auto clauses = m.currentQueryFilter()->queryFilterClauses();
        ASSERT_EQ(clauses.size(), 1u);
        const auto& filters = clauses[0]->filterArray();
        ASSERT_EQ(filters.size(), 3u);
        EXPECT_EQ(filters[0]->value().stringValue(), "1");
        EXPECT_EQ(filters[1]->value().stringValue(), "0");
        EXPECT_EQ(filters[2]->comparison(), 10u);
        EXPECT_EQ(filters[2]->friendlyValue(), policy.nullFriendlyValue);
    }
    EXPECT_EQ(TQKFilterModel::Policy::popover().nullFriendlyValue, "nil");
}

TEST_F(FilterModelTest, DatesCompareWholeDaysAcrossDaylightSaving) {
    // Daylight saving ends in New York on 11/06/2016: that day lasts 25 hours.
    const fnd::Date picked = filterModelDay(2016, 11, 6, 10);
    auto drawer = model();
    drawer.addValue(fnd::Value(TQKDateFilterPick::pick(picked, 2)), drawer.fieldConfigForKey("dueDate"));
    auto after = drawer.currentQueryFilter()->allFilters();
    ASSERT_EQ(after.size(), 1u);
    // "After 11/06" must be stored as the next local midnight. Adding 24 hours to midnight of
    // 11/06 would land on 23:00 of the same day, because of the extra hour.
    EXPECT_EQ(after[0]->value().stringValue(), filterModelEpoch(filterModelDay(2016, 11, 7)));
    EXPECT_EQ(filterModelDay(2016, 11, 7).timeIntervalSince1970() - filterModelDay(2016, 11, 6).timeIntervalSince1970(),
              25 * 3600.0);

    // The popover counts whole days even where the entry does not ask for it.
    auto popover = model(TQKFilterModel::Policy::popover());
    // Under the drawer's policy shipDate would keep the 10:00 of this pick. Under the popover's it
    // drops to midnight, and the friendly value shows no time either.
    popover.addValue(fnd::Value(TQKDateFilterPick::pick(picked, 1)), popover.fieldConfigForKey("shipDate"));
    auto before = popover.currentQueryFilter()->allFilters();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0]->value().stringValue(), filterModelEpoch(filterModelDay(2016, 11, 6)));
    EXPECT_EQ(before[0]->friendlyValue(), "11/06/2016");
    // The stored date form: whole seconds carry no point.
    EXPECT_EQ(TQKFilterModel::storedDateText(fnd::Date::fromTimeIntervalSince1970(1480568400)), "1480568400");
}

TEST_F(FilterModelTest, PicksRoundTripThroughJsonIntoANewModel) {
    // The whole-day filter stores no time, so due has to be midnight for the loaded pick to equal
    // the original. shipped can have 09:15 because shipDate stores the exact moment.
    const fnd::Date due = filterModelDay(2016, 12, 1);
    const fnd::Date shipped = filterModelDay(2016, 12, 3, 9, 15);
    struct RoundTripCase {
        const char* key;
        fnd::Value value;
        const char* text;
        const char* sign;
        bool viaJson = true;
    };
    // Loading has to undo the whole-day shift: Due After 12/01/2016 is stored as > midnight of
    // 12/02 and must come back as 12/01 with option 2. Rush No loads with the sign "is null",
    // since the filters built for false include the null test.
    const std::vector<RoundTripCase> cases{
        {"total", fnd::Value("100"), "Minimum Total: 100", ">="},
        // The stored JSON form of a filter carries no sub-filters, so a range's
        // upper bound only survives on the query filter itself.
        {"quantity", fnd::Value("-20--5"), "Quantity: -20--5", ">=", false},
        {"region", fnd::Value(north_), "Region: North", "like"},
        {"status", fnd::Value(open_), "Status: Open", "="},
        {"name", fnd::Value("Acme"), "Name: Acme", "like"},
        {"dueDate", fnd::Value(TQKDateFilterPick::pick(due, 1)), "Due Before: 12/01/2016", "<"},
        {"dueDate", fnd::Value(TQKDateFilterPick::pick(due, 2)), "Due After: 12/01/2016", ">"},
        {"shipDate", fnd::Value(TQKDateFilterPick::pick(shipped, 2)), "Shipped After: 12/03/2016 09:15 AM", ">"},
        {"rush", fnd::Value(true), "Rush: Yes", "="},
        {"rush", fnd::Value(false), "Rush: No", "is null"},
        {"owner", fnd::Value("demo"), "Owner: demo", "!="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + std::string(" ") + c.text);
        auto first = model();
        first.addValue(c.value, first.fieldConfigForKey(c.key));
        ASSERT_EQ(first.displayForValue(c.value, c.key), c.text);
        auto built = first.currentQueryFilter();
        auto loaded = c.viaJson ? tq::TQMQueryFilter::initWithJSONString(built->JSONString()) : built->copy();

        auto second = model();
        second.setupFromQueryFilter(loaded);
        // Where one pick built several filters, as false does for rush, loading has to fold them
        // into one. The check also guards the dereference on the next line.
        ASSERT_EQ(second.currentFilters().count(), 1u);
        auto [value, key] = *second.currentFilters().valueAndKeyAtIndex(0);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(value, c.value) << value.stringValue();
        // A loaded field words its rows with the comparison it was loaded with.
        EXPECT_EQ(second.displayForValue(value, key), std::string(c.text) + " ( " + c.sign + " )");
    }
}

TEST_F(FilterModelTest, PicksStayDistinctAndEveryAddDropsTheSearch) {
    auto m = model();
    int dropped = 0;
    std::vector<bool> added;
    std::vector<bool> removed;
    // The first callback runs for each add, the refused duplicate included, so three adds give 3.
    // The second runs for accepted adds and tells whether picks were there before. The third runs
    // for successful removals and tells whether none are left.
    m.setListener({[&] { ++dropped; }, [&](bool had) { added.push_back(had); },
                   [&](bool none) { removed.push_back(none); }, nullptr});
    auto total = m.fieldConfigForKey("total");
    auto name = m.fieldConfigForKey("NAME");
    EXPECT_TRUE(m.addValue(fnd::Value("5"), total));
    EXPECT_FALSE(m.addValue(fnd::Value("5"), total));
    EXPECT_TRUE(m.addValue(fnd::Value("Ac"), name));
    EXPECT_EQ(dropped, 3);
    EXPECT_EQ(added, (std::vector<bool>{false, true}));

    // A key emptied by its last removal starts again at the end.
    EXPECT_FALSE(m.removeValue(fnd::Value("6"), total));
    EXPECT_TRUE(m.removeValue(fnd::Value("5"), total));
    EXPECT_TRUE(m.addValue(fnd::Value("7"), total));
    // total was added first but lost its last value, so its new pick 7 files after name. The key
    // is "name" although the entry was looked up as "NAME".
    EXPECT_EQ(m.currentFilters().allKeys(), (std::vector<std::string>{"name", "total"}));
    EXPECT_TRUE(m.removeValue(fnd::Value("Ac"), name));
    EXPECT_TRUE(m.removeValue(fnd::Value("7"), total));
    // The failed removal of 6 is not reported. Removing 5 leaves Ac, removing Ac leaves 7, and
    // removing 7 leaves nothing.
    EXPECT_EQ(removed, (std::vector<bool>{false, false, true}));
}

TEST_F(FilterModelTest, ConfigurationLookups) {
    auto m = model();
    EXPECT_EQ(m.fieldConfigForKey("DUEDATE")["label"].stringValue(), "Due");
    // A bare string is not an entry, so it has no key even though its text matches a field.
    EXPECT_FALSE(m.keyForFieldConfig(fnd::Value("dueDate")).has_value());
    EXPECT_EQ(m.visibleFiltersForGroup(1).size(), 4u);  // the hidden owner entry is not listed
    // A group index past the end gives an empty list; the configuration has groups 0 and 1.
    EXPECT_TRUE(m.visibleFiltersForGroup(7).empty());
    EXPECT_EQ(m.dimensionLevelForFieldConfig(m.fieldConfigForKey("region")), "Region");

    // Entries are looked up by key, else field, ignoring case; picks are kept
    // under the key, filters built on the field, and a loaded filter files
    // under the first entry whose key is its field (else an entry of its own).
    fnd::Dictionary config;
    config["filterGroups"] = fnd::Array{fnd::Value(filterModelEntry(
        {{"filters", fnd::Array{fnd::Value(filterModelEntry({{"field", "dueDate"}, {"key", "startDate"}}))}}}))};
    TQKFilterModel keyed(config, TQKFilterModel::Policy::drawer(), filterModelNoStore());
    auto start = keyed.fieldConfigForKey("STARTDATE");
    EXPECT_EQ(start["field"].stringValue(), "dueDate");
    EXPECT_EQ(*keyed.keyForFieldConfig(fnd::Value(start)), "startDate");
    // Once an entry has a key, its field no longer finds it: dueDate yields a made-up entry that
    // holds nothing but the field.
    EXPECT_EQ(keyed.fieldConfigForKey("dueDate"), (fnd::Dictionary{{"field", fnd::Value("dueDate")}}));
    keyed.addValue(fnd::Value("1"), start);
    EXPECT_EQ(keyed.currentFilters().allKeys(), (std::vector<std::string>{"startDate"}));
    EXPECT_EQ(keyed.currentQueryFilter()->allFilters().at(0)->field(), "dueDate");
    TQKFilterModel loaded(config, TQKFilterModel::Policy::drawer(), filterModelNoStore());
    loaded.setupFromQueryFilter(tq::TQMQueryFilter::queryFilterAndFilters(
        {tq::TQMFilter::filterWithField("dueDate", fnd::Value("5"), 8)}));
    EXPECT_EQ(loaded.currentFilters().allKeys(), (std::vector<std::string>{"dueDate"}));

    // A configuration without filterGroups counts as zero groups, and its query filter is an empty
    // object, not null.
    TQKFilterModel empty(fnd::Dictionary{}, TQKFilterModel::Policy::drawer(), filterModelNoStore());
    EXPECT_EQ(empty.groupCount(), 0u);
    EXPECT_TRUE(empty.visibleFiltersForGroup(0).empty());
    EXPECT_TRUE(empty.currentQueryFilter()->isEmpty());
}

TEST_F(FilterModelTest, LoadedComparisonHoldsForLaterMembers) {
    auto m = model();
    // A region pick on a fresh model compares with like (5). Loading one with = (8) sets the
    // comparison for the field, so South, added afterwards, must use 8 too and be worded with ( =
    // ).
    m.setupFromQueryFilter(tq::TQMQueryFilter::queryFilterAndFilters(
        {tq::TQMFilter::filterWithField("region", fnd::Value(north_), 8)}));
    auto south = tq::TQMDimension::initManualDimensionWithPath(std::string("/Region[South]"), std::string("South"), 0);
    m.addValue(fnd::Value(south), m.fieldConfigForKey("region"));
    for (const auto& filter : m.currentQueryFilter()->allFilters()) EXPECT_EQ(filter->comparison(), 8u);
    EXPECT_EQ(m.displayForValue(fnd::Value(south), "region"), "Region: South ( = )");
}

}  // namespace
