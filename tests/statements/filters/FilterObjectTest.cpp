/*
 * Follows filter objects through their forms: comparison names and codes, value texts,
 * dictionaries, JSON, archives, in-memory matching and rendered SQL. The plain tests need no
 * store, while the fixture tests use its schema and rows, and some run the rendered condition to
 * check which ids it selects. Comparisons appear as bare codes: 0 to 3 are greater, greater or
 * equal, less, less or equal; 4, 5 and 6 are contains, begins with and ends with; 8 and 9 are
 * equal and not equal; 10 and 11 are the null tests.
 */
#include <string>

#include "datamodel/TQMItem.h"
#include "foundation/Archive.h"
#include "foundation/testing/Pin.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "statements/filters/FilterFixture.h"

using tq::TQMFilter;
using tq::TQMQueryFilter;

namespace {

// Items are described by a dictionary of field values, so a key that is left out stands for a
// field without a value.
class FilterObjects : public tqtest::FilterFixture {
protected:
    std::shared_ptr<tq::TQMItem> item(const fnd::Dictionary& data) {
        return tq::TQMItem::initWithType("Customer", data, std::nullopt);
    }
};

TEST(FilterCodes, NamesReadWrittenAndSqlOperators) {
    // The names "in" and "not in" share codes 8 and 9 with Equals and NotEquals. A name that isn't
    // recognised, such as Whatever, falls back to 8.
    struct Case {
        const char* name;
        unsigned code;
    } reads[] = {{"GreaterThan", 0}, {"GreaterThanOrEqualTo", 1}, {"LessThan", 2}, {"LessThanOrEqualTo", 3},
                 {"Like", 4},        {"LikeMatchStart", 5},       {"ListMatchValuePrefix", 7}, {"Equals", 8},
                 {"in", 8},          {"NotEquals", 9},            {"not in", 9}, {"IsNull", 10},
                 {"Whatever", 8},    {"equals", 8}};
    for (const auto& c : reads) EXPECT_EQ(TQMFilter::comparisonforName(std::string(c.name)), c.code) << c.name;
    EXPECT_EQ(TQMFilter::comparisonforName(std::nullopt), 8u);
    // Indexed by code. Names carry less than codes: 4, 5 and 6 are all written as Like, and 7, 8
    // and 11 as Equals, so reading a written name can give a different code.
    const char* written[] = {"GreaterThan", "GreaterThanOrEqualTo", "LessThan", "LessThanOrEqualTo",
                             "Like",        "Like",                 "Like",     "Equals",
                             "Equals",      "NotEquals",            "IsNull",   "Equals"};
    for (unsigned code = 0; code < 12; ++code)
        EXPECT_EQ(TQMFilter::comparisonStringForFilterComparision(code), written[code]) << code;
    EXPECT_EQ(TQMFilter::comparisonStringForFilterComparision(40), "Equals");
    // Code 11 has an SQL operator of its own although its written name is Equals, so the name
    // table and the operator table can't be derived from each other.
    EXPECT_EQ(TQMFilter::sqlCompareStringForComparison(11), "is not null");
    EXPECT_EQ(TQMFilter::sqlCompareStringForComparison(12), "=");
}

TEST(FilterConstructors, ConjunctionsAndBetween) {
    // Conjunction 0 joins with "or" and 1 joins with "and". A filter made by filterWithField gets
    // 0 unless the "and" variant is used.
    EXPECT_EQ(TQMFilter::orFilter()->conjunction(), 0u);
    EXPECT_EQ(TQMFilter::filterWithField("a", 1, 8)->conjunction(), 0u);
    EXPECT_EQ(TQMFilter::andFilterWithField("a", 1, 8)->conjunction(), 1u);
    // Between is not a comparison code but a container of two filters: at least 10 (code 1) and at
    // most 20 (code 3), so both bounds are included.
    const auto between = TQMFilter::betweenFilterWithField("qty", 10, 20);
    ASSERT_EQ(between->subFilters().size(), 2u);
    EXPECT_EQ(between->subFilters()[0]->comparison(), 1u);
    EXPECT_EQ(between->subFilters()[1]->comparison(), 3u);
    EXPECT_TRUE(between->isContainer());
}

TEST_F(FilterObjects, ValueTexts) {
    // List elements are quoted with inner quotes doubled, ready for an SQL "in" list, while a
    // single string is returned bare. Whole numbers lose their fraction, so 3.0 gives 3 and
    // Date(10.0) gives 10. Reference data is reduced to its key: the path of a dimension, the
    // element of an enumeration, and the same for dictionaries that describe them.
    struct Case {
        fnd::Value value;
        const char* text;
    } cases[] = {{fnd::Value(fnd::Date(10.0)), "10"},
                 {fnd::Value(fnd::Date(1500000000.5)), "1500000000.5"},
                 {fnd::Value(fnd::Array{fnd::Value("a")}), "'a'"},
                 {fnd::Value(fnd::Array{fnd::Value("a"), fnd::Value("it's")}), "'a', 'it''s'"},
                 {fnd::Value(fnd::Array{}), ""},
                 {fnd::Value(12.5), "12.5"},
                 {fnd::Value(3.0), "3"},
                 {fnd::Value(true), "1"},
                 {fnd::Value(42), "42"},
                 {fnd::Value("text"), "text"},
                 {fnd::Value(tq::TQMDimension::dimensionForPath("/Geo/Region[North]")), "/Geo/Region[North]"},
                 {fnd::Value(tq::TQMEnumeration::enumerationNamed("Status", "Open")), "Open"},
                 {fnd::Value(fnd::Dictionary{{"path", "/Geo/Region[South]"}}), "/Geo/Region[South]"},
                 {fnd::Value(fnd::Dictionary{{"name", "Status"}, {"element", "Shut"}}), "Shut"},
                 {fnd::Value(fnd::Dictionary{{"other", 1}}), ""}};
    for (const auto& c : cases) EXPECT_EQ(TQMFilter::stringValueFor(c.value), c.text) << c.value.description();
}

TEST_F(FilterObjects, DictionaryForm) {
    // The flags are accepted both as booleans and as numbers: noIndex is given as true,
    // dimensionHasBeenResolved as 1.
    auto read = TQMFilter::initWithDict(fnd::Dictionary{{"field", "name"},
                                                        {"value", "ab"},
                                                        {"comparison", "LikeMatchStart"},
                                                        {"noIndex", true},
                                                        {"friendlyValue", "AB"},
                                                        {"dimensionHasBeenResolved", 1},
                                                        {"preQuoted", false}});
    EXPECT_EQ(read->comparison(), 5u);
    EXPECT_TRUE(read->noIndex());
    EXPECT_TRUE(read->dimensionHasBeenResolved());
    const fnd::Dictionary written = read->dictionaryFromFilter();
    // The filter was read with code 5, but its written name is Like, so the second read below
    // yields 4: begins with "ab" has become contains "ab".
    EXPECT_EQ(written.at("comparison"), fnd::Value("Like"));
    EXPECT_EQ(written.at("friendlyValue"), fnd::Value("AB"));
    // A label that was not set leaves its key out of the dictionary.
    EXPECT_EQ(written.count("displayLabel"), 0u);
    EXPECT_EQ(TQMFilter::initWithDict(written)->comparison(), 4u);

    // Reading turns a value dictionary into the object it describes. A path takes precedence over
    // name and element, name and element can give an enumeration, and a dictionary with none of
    // these keys stays a dictionary.
    auto dim = TQMFilter::initWithDict(fnd::Dictionary{
        {"field", "region"},
        {"value", fnd::Dictionary{{"path", "/Geo/Region[North]"}, {"name", "n"}, {"element", "e"}}}});
    // Shared pointers compare by address, so this holds only if reading hands out the very object
    // that dimensionForPath returns, not an equal one.
    EXPECT_EQ(dim->value().objectAs<tq::TQMDimension>(), tq::TQMDimension::dimensionForPath("/Geo/Region[North]"));
    EXPECT_EQ(dim->comparison(), 8u);
    auto en = TQMFilter::initWithDict(fnd::Dictionary{
        {"field", "status"}, {"value", fnd::Dictionary{{"path", ""}, {"name", "Status"}, {"element", "Open"}}}});
    EXPECT_EQ(en->value().objectAs<tq::TQMEnumeration>(), tq::TQMEnumeration::enumerationNamed("Status", "Open"));
    auto plain = TQMFilter::initWithDict(fnd::Dictionary{{"value", fnd::Dictionary{{"x", 1}}}});
    EXPECT_TRUE(plain->value().isDictionary());

    // This form joins list elements with a bare comma and no quotes, unlike stringValueFor, which
    // gives 'a', 'b' for SQL.
    EXPECT_EQ(TQMFilter::filterWithField("tags", fnd::Array{fnd::Value("a"), fnd::Value("b")}, 8)->kvPairFromFilter(),
              (fnd::Dictionary{{"tags", "a,b"}}));
}

// A typed text kept in a filter's dictionary form (a picker's sticky
// filter, a saved search) matches as typed when read back: the wildcard
// marker is its letters, not "any run". A form kept without the flag reads as
// a value the program wrote.
TEST_F(FilterObjects, ATypedValueStaysTypedThroughItsDictionaryForm) {
    const auto it = [&](const std::string& name) { return item(fnd::Dictionary{{"name", name}}); };
    const std::string marker(TQMFilter::kWildcardMarker);
    auto typed = TQMFilter::filterWithField("name", fnd::Value(marker), 4);
    // The flag has to be set before dictionaryFromFilter is called, because the dictionary is the
    // only thing the second filter is built from.
    typed->setValueIsTyped(true);
    const auto read = TQMFilter::initWithDict(typed->dictionaryFromFilter());
    EXPECT_TRUE(read->valueIsTyped());
    // "Alpha" tells the two readings apart: as a wildcard the marker would match it, while as
    // plain letters it isn't found there.
    for (const auto& filter : {typed, read}) {
        EXPECT_TRUE(filter->matchesItem(*it("x" + marker + "y")));
        EXPECT_FALSE(filter->matchesItem(*it("Alpha")));
    }
    auto written = TQMFilter::filterWithField("name", fnd::Value("a" + marker), 5);
    // The key is absent for a filter that wasn't typed, so its form looks just like one kept
    // without the flag.
    EXPECT_EQ(written->dictionaryFromFilter().count("valueIsTyped"), 0u);
    const auto old =
        TQMFilter::initWithDict(fnd::Dictionary{{"field", "name"}, {"value", "a" + marker}, {"comparison", "Like"}});
    EXPECT_FALSE(old->valueIsTyped());
    // "a" followed by any run is found in "Alpha"; had the marker been taken as letters, this
    // would be false.
    EXPECT_TRUE(old->matchesItem(*it("Alpha")));
}

TEST_F(FilterObjects, EqualityAndCopies) {
    auto a = TQMFilter::filterWithField("qty", 10, 8);
    // Numbers are compared by value, so the integer 10 equals 10.0, but the number 10 and the text
    // "10" differ, and so do equal values under different comparisons.
    EXPECT_TRUE(a->isEqualToFilter(*TQMFilter::filterWithField("qty", 10.0, 8)));
    EXPECT_FALSE(a->isEqualToFilter(*TQMFilter::filterWithField("qty", 10, 9)));
    EXPECT_FALSE(a->isEqualToFilter(*TQMFilter::filterWithField("qty", "10", 8)));
    // make_shared builds two distinct dimension objects here, so the equality must come from their
    // content and not from the pointer.
    auto d1 = TQMFilter::filterWithField("region", fnd::Value(std::make_shared<tq::TQMDimension>("/G[x]")), 8);
    auto d2 = TQMFilter::filterWithField("region", fnd::Value(std::make_shared<tq::TQMDimension>("/G[x]")), 8);
    EXPECT_TRUE(d1->isEqualToFilter(*d2));

    // Copying a container also copies its sub-filters. The copy's child is a new object, so
    // setting it to 11 leaves the original at 10.
    auto tree = TQMFilter::andFilter({a});
    auto copied = tree->copy();
    ASSERT_EQ(copied->subFilters().size(), 1u);
    EXPECT_NE(copied->subFilters()[0], a);
    copied->subFilters()[0]->setValue(11);
    EXPECT_EQ(a->value(), fnd::Value(10));
}

TEST_F(FilterObjects, InMemoryMatching) {
    const auto it = [&](const fnd::Value& v) {
        fnd::Dictionary data;
        // A nil value is left out of the dictionary, so the IsNull case runs against an item whose
        // name was never set.
        if (!v.isNil()) data["name"] = v;
        return item(data);
    };
    // The item's value is the left operand: filter "b" with code 0 asks whether the item's text
    // comes after "b", so "c" matches and "a" doesn't. Against a list, code 8 needs one equal
    // element and code 9 needs that there is none. Enumerations are compared by element and
    // dimensions by path. The text "7.5" is compared with the item's 7 as a number, and 7 < 7.5
    // holds.
    struct Case {
        TQMFilter::Ptr filter;
        fnd::Value itemValue;
        bool matches;
    } cases[] = {
        {TQMFilter::filterWithField("name", "ab", 4), "cabd", true},
        {TQMFilter::filterWithField("name", "ab", 4), "CABD", true},  // as the store's LIKE: case folded
        {TQMFilter::filterWithField("name", "ab", 5), "abc", true},
        {TQMFilter::filterWithField("name", "ab", 5), "cab", false},
        {TQMFilter::filterWithField("name", "ab", 6), "cAB", true},
        {TQMFilter::filterWithField("name", "ab", 6), "abc", false},
        {TQMFilter::filterWithField("name", "b", 0), "c", true},  // item text after the filter's
        {TQMFilter::filterWithField("name", "b", 0), "a", false},
        {TQMFilter::filterWithField("name", "y", 8), fnd::Array{fnd::Value("x"), fnd::Value("y")}, true},
        {TQMFilter::filterWithField("name", "z", 9), fnd::Array{fnd::Value("x"), fnd::Value("y")}, true},
        {TQMFilter::filterWithField("name", "y", 9), fnd::Array{fnd::Value("x"), fnd::Value("y")}, false},
        {TQMFilter::filterWithField("name", "x", 10), fnd::Value(), true},
        {TQMFilter::filterWithField("name", "x", 8), fnd::Dictionary{{"a", 1}}, false},
        {TQMFilter::filterWithField("name", "North", 8),
         fnd::Value(tq::TQMEnumeration::enumerationNamed("Region", "North")), true},
        {TQMFilter::filterWithField("name", "/Geo/Region[North]", 8),
         fnd::Value(tq::TQMDimension::dimensionForPath("/Geo/Region[North]")), true},
        {TQMFilter::filterWithField("name", "today", 1), fnd::Value(fnd::Date::now().byAdding(60)), true},
        {TQMFilter::filterWithField("name", "Today", 1), fnd::Value(fnd::Date::now()), false},
        {TQMFilter::filterWithField("name", "7.5", 2), fnd::Value(7), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.filter->matchesItem(*it(c.itemValue)), c.matches) << c.filter->description() << " vs "
                                                                      << c.itemValue.description();
    // Sub-filters test the parent's field value.
    auto leaf = TQMFilter::andFilterWithField("name", "a", 4);
    // The sub-filter names the field "other", yet it is tested against the item's name: "abc"
    // contains both "a" and "c", while "ab" fails on the "c".
    leaf->add(TQMFilter::filterWithField("other", "c", 4));
    EXPECT_TRUE(leaf->matchesItem(*it("abc")));
    EXPECT_FALSE(leaf->matchesItem(*it("ab")));
}

// The in-memory match of a live list reads a filter's number text as the
// store's query does, whatever C locale the host installed: "12.5" is never
// 12 under a decimal comma.
TEST_F(FilterObjects, NumberTextsMatchAlikeUnderEveryCLocale) {
    for (const char* name : {"C", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
        fnd::testing::CLocalePin host{name};
        // GTEST_SKIP returns from the test, so one locale that isn't installed also ends the loop
        // for those after it.
        if (!host.ok()) GTEST_SKIP() << "the machine has no C locale " << name;
        // 12.3 lies between the two filter numbers. If "12.5" were cut to 12 at the point, 12.3 >
        // 12 would hold and the first expectation would fail.
        const auto order = item(fnd::Dictionary{{"name", 12.3}});
        EXPECT_FALSE(TQMFilter::filterWithField("name", "12.5", 0)->matchesItem(*order)) << name;
        EXPECT_TRUE(TQMFilter::filterWithField("name", "12.25", 0)->matchesItem(*order)) << name;
    }
}

TEST_F(FilterObjects, UnmatchableValuesAreLoggedAndRejected) {
    // The log must exist before the matches run, since their messages are counted at the end.
    tqtest::VerboseLog log;
    const auto dated = item(fnd::Dictionary{{"name", fnd::Value(fnd::Date::now())}});
    EXPECT_FALSE(TQMFilter::filterWithField("name", fnd::Array{}, 8)->matchesItem(*dated));
    EXPECT_FALSE(TQMFilter::filterWithField("name", "x", 8)->matchesItem(*item(fnd::Dictionary{{"name", fnd::Dictionary{{"a", 1}}}})));
    // A number filter value that is no number counts as zero.
    EXPECT_TRUE(TQMFilter::filterWithField("name", fnd::Array{}, 0)->matchesItem(*item(fnd::Dictionary{{"name", 1}})));
    // The three failed conversions or matches leave three messages: one for each empty list used
    // as a filter value, against a date and against a number, and a different one for the item
    // whose value is a dictionary.
    EXPECT_EQ(log.count("dont know how to convert from"), 2u);
    EXPECT_EQ(log.count("item matching doesnt handle dictionaries yet"), 1u);
}

TEST_F(FilterObjects, QueryFilterJsonRoundTrip) {
    auto q = TQMQueryFilter::queryFilter();
    // Filters added in one call here share a clause and are joined by "or", while separate clauses
    // are joined by "and".
    q->addClauseWithFilters({TQMFilter::filterWithField(
                                 "region", fnd::Value(tq::TQMDimension::dimensionForPath("/Geo/Region[North]")), 8),
                             TQMFilter::filterWithField("name", "O'Neil", 8)});
    q->addClausesForFilters(
        {TQMFilter::filterWithField("color", fnd::Value(tq::TQMEnumeration::enumerationNamed("Color", "red")), 8)});
    const std::string sql = q->toSql(customer);
    EXPECT_EQ(sql, "((t.'region' = '/Geo/Region[North]') or (t.'name' = 'O''Neil')) and (t.'color' = 'red')");
    const std::string json = q->JSONString();
    auto back = TQMQueryFilter::initWithJSONString(json);
    EXPECT_EQ(back->toSql(customer), sql);
    // Rendering and writing JSON must leave the filters as they were: their values are still
    // objects afterwards, not texts. allFilters runs across clauses, so index 2 is the color
    // filter of the second clause.
    EXPECT_TRUE(q->allFilters()[0]->value().objectAs<tq::TQMDimension>());
    EXPECT_TRUE(q->allFilters()[2]->value().objectAs<tq::TQMEnumeration>());
    EXPECT_EQ(back->allFilters()[0]->value().objectAs<tq::TQMDimension>(),
              tq::TQMDimension::dimensionForPath("/Geo/Region[North]"));
    // c2 passes the first clause as O'Neil but is blue, so the second clause removes it. c1 is in
    // the North and red.
    EXPECT_EQ(rowsFor(back->toSql(customer)), tqtest::Ids{"c1"});
    EXPECT_TRUE(back->containsFilter(*TQMFilter::filterWithField("name", "O'Neil", 8)));

    // Text that can't be parsed still gives a usable query filter with no clauses, so the result
    // can be dereferenced.
    EXPECT_TRUE(TQMQueryFilter::initWithJSONString("not json")->isEmpty());
    // The 7 and "x" are dropped from the first clause, which keeps its qty filter. The "no" isn't
    // a list of filters but still counts as a clause, and it renders as 1=0, so the whole
    // condition selects nothing rather than everything.
    auto odd = TQMQueryFilter::initWithJSONString(R"([[{"field":"qty","value":5}, 7, "x"], "no"])");
    ASSERT_EQ(odd->queryFilterClauses().size(), 2u);
    EXPECT_EQ(odd->toSql(customer), "(t.'qty' = 5) and (1=0)");
}

TEST_F(FilterObjects, CodedFormRoundTrip) {
    auto q = TQMQueryFilter::queryFilterAndFilters(
        {TQMFilter::filterWithField("region", fnd::Value(tq::TQMDimension::dimensionForPath("/Geo/Region[North]")), 8),
         TQMFilter::filterWithField("qty", 5, 2)});
    // The archive takes a Value that holds a base Object pointer, hence the cast; objectAs
    // recovers the concrete type after reading.
    const auto text = fnd::archive(fnd::Value(std::static_pointer_cast<fnd::Object>(q)));
    ASSERT_TRUE(text.has_value());
    const auto back = fnd::unarchive(*text).objectAs<TQMQueryFilter>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toSql(customer), "(t.'region' = '/Geo/Region[North]') and (t.'qty' < 5)");
    EXPECT_EQ(back->allFilters()[0]->value().objectAs<tq::TQMDimension>(),
              tq::TQMDimension::dimensionForPath("/Geo/Region[North]"));
}

TEST_F(FilterObjects, StatementValuesResolveThroughTheInstalledResolver) {
    // The resolver is set through a static call and so applies to every filter read until it is
    // replaced.
    TQMFilter::setStatementResolver([](const fnd::Value& v) {
        return v == fnd::Value("$user") ? fnd::Value("ann") : fnd::Value("");
    });
    auto resolved = TQMFilter::initWithDict(fnd::Dictionary{{"field", "name"}, {"value", "$user"}, {"shouldResolve", true}});
    auto kept = TQMFilter::initWithDict(fnd::Dictionary{{"field", "name"}, {"value", "$other"}, {"shouldResolve", true}});
    auto unasked = TQMFilter::initWithDict(fnd::Dictionary{{"field", "name"}, {"value", "$user"}});
    // Removing it before the checks keeps it from reaching later tests. It also shows that values
    // are resolved while the dictionary is read: "ann" remains although no resolver is installed
    // any more.
    TQMFilter::setStatementResolver(nullptr);
    EXPECT_EQ(resolved->value(), fnd::Value("ann"));
    EXPECT_EQ(kept->value(), fnd::Value("$other"));
    // Without shouldResolve the text is kept, even though the resolver would have turned "$user"
    // into "ann".
    EXPECT_EQ(unasked->value(), fnd::Value("$user"));
}

TEST_F(FilterObjects, ClauseAliases) {
    const auto a = TQMFilter::filterWithField("qty", 1, 8), b = TQMFilter::filterWithField("qty", 2, 8);
    // The "and" form makes one clause per filter. The "or" form puts both filters into a single
    // clause, which adds the outer parentheses.
    EXPECT_EQ(TQMQueryFilter::queryFilterAndFilters({a, b})->toSql(customer), "(t.'qty' = 1) and (t.'qty' = 2)");
    EXPECT_EQ(TQMQueryFilter::queryFilterOrFilters({a, b})->toSql(customer), "((t.'qty' = 1) or (t.'qty' = 2))");

    auto clause = tq::TQMQueryFilterClause::clauseWithFilter(a);
    // noTable drops the quotes around the field name along with the alias. table() still reports
    // t, and asking for it doesn't bring the alias back.
    clause->setNoTable(true);
    EXPECT_EQ(clause->toSql(customer), "(qty = 1)");
    EXPECT_EQ(clause->table(), "t");
    EXPECT_EQ(clause->toSql(customer), "(qty = 1)");

    auto x = tq::TQMQueryFilterClause::clauseWithFilter(a);
    x->setTable("x");
    EXPECT_EQ(x->toSql(customer), "(x.'qty' = 1)");
    EXPECT_EQ(x->copy()->toSql(customer), "(x.'qty' = 1)");  // a copy keeps the alias

    auto one = TQMQueryFilter::withFilter(a);
    auto merged = TQMQueryFilter::queryFilterFromQueryFilters({one});
    // Setting the alias on the merged query changes the clause that "one" also holds, so "one"
    // renders with v too. Copy a clause first when its alias must change on its own.
    merged->setTableName("v");
    EXPECT_EQ(one->toSql(customer), "(v.'qty' = 1)");  // clauses are shared
}

TEST_F(FilterObjects, QueryFiltersNarrowReferenceDataReads) {
    s.sync->synced = true;
    auto q = TQMQueryFilter::withFilter(TQMFilter::filterWithField("display", "The South", 8));
    // Both seeded regions are on this level, so getting one back shows that the display condition
    // was applied. The filter is passed as a raw pointer, so q has to outlive the call.
    const auto regions = tq::TQMDimension::dimensionsForLevel("/Geo/Region", nullptr, q.get());
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0]->path(), "/Geo/Region[South]");
}

}  // namespace
