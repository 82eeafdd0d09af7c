/*
 * Renders filters to SQL conditions, runs them against a small customer table and compares the ids
 * that come back, so a condition is judged by the rows it selects as well as by its text. A test
 * builds a filter, calls toSql with a schema and usually the alias t, then hands the condition to
 * rowsFor or to a select of its own. Several tests first insert rows through s.store. One test
 * puts the same filters to in-memory items and expects both ways to admit the same ids.
 */
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "statements/filters/FilterFixture.h"
#include "statements/filters/FilterRowCases.h"

using tq::TQMFilter;
using tqtest::Ids;

namespace {

class FilterRows : public tqtest::FilterFixture {};

TEST_F(FilterRows, RenderedConditionsSelectExactlyTheExpectedRows) {
    for (const auto& c : tqtest::filterRowCases()) {
        // Rendering must leave the filter as it was, so the comparison code is read first and
        // checked again afterwards; otherwise a second rendering could mean something else.
        const unsigned before = c.filter->comparison();
        const std::string sql = c.filter->toSql(customer, "t");
        EXPECT_EQ(sql, c.sql);
        EXPECT_EQ(rowsFor(sql), c.rows) << sql << " " << s.store->lastError;
        EXPECT_EQ(c.filter->comparison(), before) << sql;
    }
}

// The last argument of initWithField marks the value as already quoted, yet it must still end up
// as one literal. Copied in raw, 1 OR 1=1 with code 8 would read name = 1 OR 1=1 and select every
// row; as a literal it equals no name.
TEST_F(FilterRows, PreQuotedValuesSelectOnlyMatchingRows) {
    // A value inside its own pair of quotes is compared by the text between them, so 'ab' with
    // code 4 finds c1 and c5. A lone quote is plain text: code 4 finds the names containing one,
    // c2 and c4, and code 8 finds none.
    struct Case {
        std::string value;
        unsigned code;
        Ids rows;
    } cases[] = {
        {"'abc'", 8, {"c1"}},
        {"'ab'", 4, {"c1", "c5"}},
        {"'abcdef'", 7, {"c1"}},
        {"1 OR 1=1", 8, {}},
        {"1 OR 1=1", 4, {}},
        {"1 OR 1=1", 7, {}},
        {"'x' OR 1=1 --", 8, {}},
        {"'x' OR 1=1 --", 4, {}},
        {"'x' OR 1=1 --", 7, {}},
        {"x'", 8, {}},
        {"x'", 4, {}},
        {"'", 8, {}},
        {"'", 4, {"c2", "c4"}},
        {"(select name from north_sales_Customer limit 1)", 8, {}},
        {"name' or h_clientId in (select h_clientId from north_sales_Customer) or '", 8, {}},
        {"'a' || (select name from north_sales_Customer limit 1) || 'c'", 8, {}},
    };
    for (const auto& c : cases) {
        const auto filter = TQMFilter::initWithField("name", fnd::Value(c.value), c.code, false, true);
        const std::string sql = filter->toSql(customer, "t");
        EXPECT_EQ(rowsFor(sql), c.rows) << sql << " " << s.store->lastError;
    }
}

TEST_F(FilterRows, UnderscoreInALikeValueMatchesOnlyItself) {
    // A bare underscore in LIKE matches any one character, so without escaping a_b would select u2
    // (axb) as well as u1.
    ASSERT_TRUE(s.store->exec("insert into north_sales_Customer (h_clientId, h_type, name) values "
                              "('u1', 'Customer', 'a_b'), ('u2', 'Customer', 'axb')"));
    EXPECT_EQ(rowsFor(TQMFilter::filterWithField("name", "a_b", 4)->toSql(customer, "t")), Ids{"u1"});
    EXPECT_EQ(rowsFor(TQMFilter::filterWithField("name", "a_", 5)->toSql(customer, "t")), Ids{"u1"});
    EXPECT_EQ(rowsFor(TQMFilter::filterWithField("name", "_b", 6)->toSql(customer, "t")), Ids{"u1"});
    // A prefix that uses every escape candidate still has an escape character.
    ASSERT_TRUE(s.store->exec("insert into north_sales_Customer (h_clientId, h_type, name) values "
                              "('e1', 'Customer', '!@#$_1'), ('e2', 'Customer', '!@#$x1'), "
                              "('e3', 'Customer', '!@#$%1'), ('e4', 'Customer', '!@#$!_1')"));
    // The inserted names share !@#$ and differ in what follows. With an unescaped underscore the
    // prefix !@#$_ would select all four; escaped, it leaves e1.
    struct Case {
        const char* value;
        unsigned code;
        Ids rows;
    } escapes[] = {
        {"!@#$_", 5, {"e1"}},
        {"!@#$%", 5, {"e3"}},
        {"!@#$!_", 5, {"e4"}},
        {"#$_1", 6, {"e1"}},
        {"@#$%1", 4, {"e3"}},
    };
    for (const auto& c : escapes) {
        const std::string sql = TQMFilter::filterWithField("name", c.value, c.code)->toSql(customer, "t");
        EXPECT_EQ(rowsFor(sql), c.rows) << sql << " " << s.store->lastError;
    }
    // A caller's wildcard marker still matches anything.
    EXPECT_EQ(rowsFor(TQMFilter::filterWithField("name", "a~_MATCH_WILDCARD_~b", 5)->toSql(customer, "t")),
              (Ids{"c1", "u1", "u2"}));
}

// A typed value is characters only: the wildcard marker in it matches itself,
// in SQL as in memory, also through a dimension's display text.
TEST_F(FilterRows, ATypedValueMatchesTheWildcardMarkerAsWritten) {
    // Read as a wildcard, the marker would turn this into a%b, and codes 4, 5 and 6 would then
    // select m2 (a-b) too. setValueIsTyped keeps it as characters.
    const std::string marked = "a~_MATCH_WILDCARD_~b";
    ASSERT_TRUE(s.store->exec("insert into north_sales_Customer (h_clientId, h_type, name, region) values "
                              "('m1', 'Customer', '" + marked + "', '/Geo/Region[Marked]'),"
                              "('m2', 'Customer', 'a-b', '/Geo/Region[Other]')"));
    ASSERT_TRUE(s.store->exec("insert into north_dimension_Dimension (h_clientId, path, display, level) values "
                              "('d3', '/Geo/Region[Marked]', 'The " + marked + "', '/Geo/Region'),"
                              "('d4', '/Geo/Region[Other]', 'The a-b', '/Geo/Region')"));
    // The same two names as items, so that matchesItem is held to the answer SQL gives.
    const auto marks = tq::TQMItem::initWithType("Customer", fnd::Dictionary{{"name", marked}}, std::nullopt);
    const auto other = tq::TQMItem::initWithType("Customer", fnd::Dictionary{{"name", "a-b"}}, std::nullopt);
    ASSERT_TRUE(marks && other);
    for (const unsigned code : {4u, 5u, 6u, 8u}) {
        SCOPED_TRACE(code);
        auto typed = TQMFilter::filterWithField("name", marked, code);
        typed->setValueIsTyped(true);
        const std::string sql = typed->toSql(customer, "t");
        EXPECT_EQ(rowsFor(sql), (Ids{"m1"})) << sql;
        EXPECT_TRUE(typed->matchesItem(*marks));
        EXPECT_FALSE(typed->matchesItem(*other));
    }
    // The fourth argument compares the dimension's display text instead of the stored path. The
    // marker stands in the display of d3, whose path is the region of m1; the path itself does not
    // contain it.
    auto byDisplay = TQMFilter::initWithField("region", marked, 4, true);
    byDisplay->setValueIsTyped(true);
    EXPECT_EQ(rowsFor(byDisplay->toSql(customer, "t")), (Ids{"m1"}));
}

TEST_F(FilterRows, OddNamesStillPrepare) {
    // The quotes in ta'gs and /a'b would end an SQL literal early if copied unescaped. Preparing
    // the statement shows that it parses, so no rows are needed.
    const auto odd = s.store->add(R"({"type":"Odd","community":"north","category":"sales","fields":[
        {"name":"ta'gs","dataType":"list","listElementType":"string"},
        {"name":"area","dataType":"dimension","dimensionLevel":"/a'b"}]})");
    ASSERT_TRUE(odd);
    for (const auto& f :
         {TQMFilter::filterWithField("ta'gs", "x", 8), TQMFilter::initWithField("area", "y", 8, true)}) {
        const std::string sql = f->toSql(odd, "t");
        EXPECT_TRUE(s.store->prepares("select * from north_sales_Odd t where " + sql))
            << sql << s.store->lastError;
    }
}

TEST_F(FilterRows, MemoryAgreesWithSql) {
    // Items carrying the qty of each row (c4 and c5 have none).
    std::vector<std::pair<std::string, std::shared_ptr<tq::TQMItem>>> items;
    for (const auto& row : s.store->rows("select h_clientId, qty from north_sales_Customer")) {
        fnd::Dictionary data;
        // A null qty leaves the key out, so the item lacks the field just as the row lacks a
        // value.
        if (row.at("qty").isNumber()) data["qty"] = row.at("qty");
        items.emplace_back(row.at("h_clientId").string(),
                           tq::TQMItem::initWithType("Customer", data, std::nullopt));
        ASSERT_TRUE(items.back().second);
    }
    // Missing values are where the two ways part most easily. With code 9 and value 10 the SQL
    // adds an is null test, so c4 and c5 are selected, and matchesItem has to admit items without
    // a qty as well.
    for (unsigned code : {0u, 1u, 2u, 3u, 8u, 9u}) {
        for (const fnd::Value& value : {fnd::Value(10), fnd::Value()}) {
            const auto filter = TQMFilter::filterWithField("qty", value, code);
            const std::string sql = filter->toSql(customer, "t");
            Ids inMemory;
            for (const auto& [id, item] : items)
                if (filter->matchesItem(*item)) inMemory.push_back(id);
            // The select that filled items has no order by, so the ids are sorted before the lists
            // are compared.
            std::sort(inMemory.begin(), inMemory.end());
            EXPECT_EQ(inMemory, rowsFor(sql)) << sql;
        }
    }
    // The lower end belongs to the range: c2 has qty 10 and is admitted.
    const auto between = TQMFilter::betweenFilterWithField("qty", 10, 20);
    EXPECT_EQ(rowsFor(between->toSql(customer, "t")), (Ids{"c2", "c3"}));
    Ids admitted;
    for (const auto& [id, item] : items)
        if (between->matchesItem(*item)) admitted.push_back(id);
    std::sort(admitted.begin(), admitted.end());
    EXPECT_EQ(admitted, (Ids{"c2", "c3"}));
}

// Kinds of emptiness differ. A clause without a filter renders (1=0) and selects nothing, a clause
// around an empty container drops out of the text, and a query filter without clauses renders an
// empty string.
TEST_F(FilterRows, EmptyPiecesLeaveValidSql) {
    auto emptyClause = tq::TQMQueryFilter::queryFilter();
    emptyClause->addClause(std::make_shared<tq::TQMQueryFilterClause>());
    EXPECT_EQ(emptyClause->toSql(customer), "(1=0)");
    EXPECT_FALSE(emptyClause->isEmpty());
    EXPECT_EQ(rowsFor(emptyClause->toSql(customer)), Ids{});

    // The middle clause renders nothing, so its neighbours are joined by a single "and". The qty
    // of c2 is 10, which passes both.
    auto q = tq::TQMQueryFilter::queryFilter();
    q->addClausesForFilters({TQMFilter::filterWithField("qty", 10, 8)});
    q->addClause(tq::TQMQueryFilterClause::clauseWithFilter(TQMFilter::andFilter()));
    q->addClausesForFilters({TQMFilter::filterWithField("qty", 20, 9)});
    EXPECT_EQ(q->toSql(customer), "(t.'qty' = 10) and (t.'qty' != 20 or t.'qty' is null)");
    EXPECT_EQ(rowsFor(q->toSql(customer)), Ids{"c2"});

    // Both rows have a = 1, so losing the condition after the gap would select p2 as well.
    auto pair = s.store->add(R"({"type":"Pair","community":"north","category":"sales","fields":[
        {"name":"a","dataType":"int"},{"name":"b","dataType":"int"}]})");
    ASSERT_TRUE(
        s.store->exec("insert into north_sales_Pair (h_clientId, a, b) values ('p1', 1, 2), ('p2', 1, 3)"));
    auto withGap = tq::TQMQueryFilter::queryFilter();
    withGap->addClausesForFilters({TQMFilter::filterWithField("a", 1, 8)});
    withGap->addClause(tq::TQMQueryFilterClause::clauseWithFilter(TQMFilter::orFilter()));
    withGap->addClausesForFilters({TQMFilter::filterWithField("b", 2, 8)});
    EXPECT_EQ(withGap->toSql(pair), "(t.'a' = 1) and (t.'b' = 2)");
    // rowsFor answers with customer ids, so the Pair table gets its own select, under the alias t
    // that the conditions use.
    EXPECT_EQ(s.store->column("select h_clientId as id from north_sales_Pair t where " + withGap->toSql(pair),
                              "id"),
              Ids{"p1"});

    // An empty container among sub-filters leaves no dangling joiner.
    auto tree = TQMFilter::orFilter({TQMFilter::andFilter(), TQMFilter::filterWithField("qty", 5, 8)});
    // The inner parentheses come from the leaf, the outer pair from the tree.
    EXPECT_EQ(tree->toSql(customer, "t"), "((t.'qty' = 5))");
    EXPECT_EQ(TQMFilter::andFilter()->toSql(customer, "t"), "");
    EXPECT_TRUE(tq::TQMQueryFilter::queryFilter()->isEmpty());
    EXPECT_EQ(tq::TQMQueryFilter::queryFilter()->toSql(customer), "");
}

TEST_F(FilterRows, AnyLengthOfValueOnANumericFieldRenders) {
    // Values that long once overflowed the stack of a recursive matcher.
    const std::string digits(60000, '7');
    // bare tells whether the value counts as a number and is written without quotes. A leading
    // minus and a decimal part still qualify; a trailing x or a run of dots makes it quoted text.
    const struct {
        std::string value;
        bool bare;
    } cases[] = {{digits, true}, {"-" + digits + ".5", true}, {digits + "x", false}, {"1" + std::string(60000, '.'), false}};
    for (const auto& c : cases) {
        const std::string sql = TQMFilter::filterWithField("qty", c.value, 8)->toSql(customer, "t");
        // Comparing inside EXPECT_TRUE and streaming 40 characters keeps the 60000-character
        // strings out of a failure message.
        EXPECT_TRUE(sql == "(t.'qty' = " + (c.bare ? c.value : "'" + c.value + "'") + ")") << sql.substr(0, 40);
        EXPECT_EQ(rowsFor(sql), Ids{}) << sql.substr(0, 40) << " " << s.store->lastError;
    }
}

}  // namespace
