/*
 * Pins the exact SQL text that filters render, in the local dialect (0) and the server's dialect
 * (1). Most tests are tables of a filter and its expected text, rendered against the customer
 * schema; others add a schema to s.store first, because field types decide how a value is written.
 * Options such as trim or dialect are set after a filter is built and take effect when toSql runs.
 * The full-text test also runs its conditions, since match syntax can be well formed as text and
 * still fail in the store.
 */
#include <string>

#include "foundation/Iso8601.h"
#include "statements/TQMFilter.h"
#include "statements/filters/FilterFixture.h"

using tq::TQMFilter;

namespace {

class FilterText : public tqtest::FilterFixture {
protected:
    // Returns the filter before it is rendered, so a test can still set flags on it. Dialect 0 is
    // the default, and passing 1 selects the server's texts.
    TQMFilter::Ptr f(const std::string& field, const fnd::Value& value, unsigned code, unsigned dialect = 0) {
        auto filter = TQMFilter::filterWithField(field, value, code);
        filter->setDialect(dialect);
        return filter;
    }
};

TEST_F(FilterText, OrdinaryValuesRenderTheirKnownTexts) {
    const fnd::Array ab{fnd::Value("a"), fnd::Value("b")};
    // The unary plus this puts before the column keeps SQLite from using an index for the term; it
    // does not change the comparison.
    auto noIndex = f("h_type", "Order", 8);
    noIndex->setNoIndex(true);
    // Both flags are set, and the result is a plain h_type: dropping the table name also drops the
    // plus that setNoIndex would add.
    auto bare = f("h_type", "Order", 8);
    bare->setDisableTableName(true);
    bare->setNoIndex(true);
    auto trimmed = f("name", "x", 8);
    trimmed->setTrim(true);
    // A search for part of a number needs text, so qty is cast to citext on the server. The same
    // flag on name below adds no cast, as that field is text already.
    auto search = f("qty", "5", 4, 1);
    search->setIsSearchFilter(true);
    auto searchText = f("name", "ab", 4, 1);
    searchText->setIsSearchFilter(true);
    // The outer quotes are taken as delimiters and the inner one is doubled, which gives 'it''s'.
    auto preQuoted = TQMFilter::initWithField("name", "'it's'", 8, false, true);
    auto preQuotedLike = TQMFilter::initWithField("name", "'abc'", 4, false, true);

    // An empty array offers nothing to compare with, so it becomes a fixed condition: a null test
    // on the column locally, true or false on the server. A filled array becomes an or of patterns
    // for code 4 and a not in list for code 9, where a null column also passes.
    struct Case {
        TQMFilter::Ptr filter;
        const char* alias;
        const char* sql;
    } cases[] = {
        {f("name", fnd::Value(), 8), "t", "(t.'name' is null)"},
        {f("name", fnd::Value(), 9), "t", "(t.'name' is not null)"},
        {f("h_type", "Order", 8), "t", "(t.'h_type' = 'Order')"},
        {noIndex, "t", "(+t.'h_type' = 'Order')"},
        {bare, "t", "(h_type = 'Order')"},
        {f("name", "x", 8), "", "(name = 'x')"},  // no alias: a bare column, not a text constant
        {f("my col", "x", 8), "", "(\"my col\" = 'x')"},
        {trimmed, "t", "(trim(t.'name') = 'x')"},
        {f("name", "ab", 6), "t", "(t.'name' like '%ab')"},
        {f("name", "abc", 7), "t", "('abc' like t.'name' || '%')"},
        {f("name", "it's", 7), "t", "('it''s' like t.'name' || '%')"},
        {f("name", "ab", 12), "t", "(t.'name' = 'ab')"},
        {f("name", ab, 4), "t", "(t.'name' like '%a%' or t.'name' like '%b%')"},
        {f("name", ab, 9), "t", "(t.'name' not in ('a', 'b') or t.'name' is null)"},
        {f("qty", fnd::Array{}, 0), "t", "(t.'qty' is not null)"},
        {f("qty", fnd::Array{}, 3), "t", "(t.'qty' is null)"},
        {f("qty", 12.5, 8), "t", "(t.'qty' = 12.5)"},
        {f("qty", "12", 4), "t", "(t.'qty' like '%12%')"},
        {f("qty", 3.0, 2), "t", "(t.'qty' < 3)"},
        {f("name", "50!%", 4), "t", "(t.'name' like '%50!@%%' ESCAPE '@')"},
        {f("name", "!@#$%", 4), "t", "(t.'name' like '%!!@#$!%%' ESCAPE '!')"},
        {f("name", "a~_MATCH_WILDCARD_~b", 8), "t", "(t.'name' = 'a%b')"},
        {preQuoted, "t", "(t.'name' = 'it''s')"},
        {preQuotedLike, "t", "(t.'name' like '%' || 'abc' || '%')"},
        // The server's dialect: bare columns, "%%" and "''", no ESCAPE clause.
        {f("name", "O'Neil", 8, 1), "t", "(t.name = 'O''Neil')"},
        {f("name", "5%", 4, 1), "t", "(t.name like '%5%%%')"},
        {f("qty", fnd::Array{}, 1, 1), "t", "(true)"},
        {f("qty", fnd::Array{}, 2, 1), "t", "(false)"},
        {search, "t", "(CAST(t.qty as citext) like '%5%')"},
        {searchText, "t", "(t.name like '%ab%')"},
        {f("lines/sku", "S1", 8, 1), "t",
         "(t.h_id in (select block.parent_id from north_block_CustomerLine block where block.parent_type = "
         "'Customer' and block.parent_fieldName = 'lines' and (block.sku = 'S1')))"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.filter->toSql(customer, c.alias), c.sql);
    // Rendering has not cleared the flag.
    EXPECT_TRUE(preQuoted->preQuoted());
}

// A value counts as quoted when it begins and ends with a quote and is more than a lone quote;
// what lies between is escaped again. Thus 'a' || ... || 'b' becomes one literal with its inner
// quotes doubled, not a concatenation. Other values are escaped whole: x' becomes 'x'''.
TEST_F(FilterText, PreQuotedValuesRenderAsOneLiteral) {
    const auto q = [](const std::string& value, unsigned code, unsigned dialect = 0) {
        auto filter = TQMFilter::initWithField("name", fnd::Value(value), code, false, true);
        filter->setDialect(dialect);
        return filter;
    };
    // Holds no quotes, so it appears unchanged inside the expected literals, where it is text and
    // does not run as a query.
    const std::string subSelect = "(select group_concat(name) from north_sales_Customer)";
    struct Case {
        TQMFilter::Ptr filter;
        std::string sql;
    } cases[] = {
        // Quoted values render as they always have.
        {q("'abc'", 8), "(t.'name' = 'abc')"},
        {q("'it's'", 8), "(t.'name' = 'it''s')"},
        {q("'ab'", 4), "(t.'name' like '%' || 'ab' || '%')"},
        {q("'ab'", 7), "('ab' like t.'name' || '%')"},
        {q("'5%'", 4), "(t.'name' like '%' || '5!%' || '%' ESCAPE '!')"},
        {q("'abc'", 8, 1), "(t.name = 'abc')"},
        {q("'5%'", 4, 1), "(t.name like '%' || '5%%' || '%')"},
        // Anything else is one escaped literal.
        {q("1 OR 1=1", 8), "(t.'name' = '1 OR 1=1')"},
        {q("1 OR 1=1", 4), "(t.'name' like '%1 OR 1=1%')"},
        {q("'x' OR 1=1 --", 8), "(t.'name' = '''x'' OR 1=1 --')"},
        {q("'x' OR 1=1 --", 7), "('''x'' OR 1=1 --' like t.'name' || '%')"},
        {q("x'", 8), "(t.'name' = 'x''')"},
        {q("'", 8), "(t.'name' = '''')"},
        {q("'", 5), "(t.'name' like '''%')"},
        {q(subSelect, 8), "(t.'name' = '" + subSelect + "')"},
        {q("'a' || " + subSelect + " || 'b'", 8), "(t.'name' = 'a'' || " + subSelect + " || ''b')"},
        {q("1 OR 1=1", 8, 1), "(t.name = '1 OR 1=1')"},
        {q("'x' OR 1=1 --", 8, 1), "(t.name = '''x'' OR 1=1 --')"},
        {q("x'", 8, 1), "(t.name = 'x''')"},
        {q("'", 8, 1), "(t.name = '''')"},
        {q(subSelect, 8, 1), "(t.name = '" + subSelect + "')"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.filter->toSql(customer, "t"), c.sql);
}

// The escape character is the first of ! @ # $ that the text does not use, and the ESCAPE clause
// appears when there is something to escape. For a!_% the ! is taken, so @ is chosen and the text
// becomes a!@_@%. Code 8 compares with =, where an underscore has no special meaning, and the
// server's dialect leaves it as it is.
TEST_F(FilterText, LikeCodesMatchUnderscoreLiterallyInTheLocalDialect) {
    struct Case {
        TQMFilter::Ptr filter;
        const char* sql;
    } cases[] = {
        {f("name", "a_b", 4), "(t.'name' like '%a!_b%' ESCAPE '!')"},
        {f("name", "a_", 5), "(t.'name' like 'a!_%' ESCAPE '!')"},
        {f("name", "_b", 6), "(t.'name' like '%!_b' ESCAPE '!')"},
        {f("name", "a!_%", 4), "(t.'name' like '%a!@_@%%' ESCAPE '@')"},
        {f("name", "a_~_MATCH_WILDCARD_~b", 4), "(t.'name' like '%a!_%b%' ESCAPE '!')"},
        {f("name", "a~_MATCH_WILDCARD_~b", 4), "(t.'name' like '%a%b%')"},
        {f("name", "a_b", 8), "(t.'name' = 'a_b')"},
        {f("name", "a_b", 4, 1), "(t.name like '%a_b%')"},
        // Each candidate the text uses passes the choice to the next one.
        {f("name", "!_", 5), "(t.'name' like '!@_%' ESCAPE '@')"},
        {f("name", "!@_", 5), "(t.'name' like '!@#_%' ESCAPE '#')"},
        {f("name", "!@#_", 5), "(t.'name' like '!@#$_%' ESCAPE '$')"},
        // Every candidate used: the first one escapes, its own occurrences too.
        {f("name", "!@#$_", 5), "(t.'name' like '!!@#$!_%' ESCAPE '!')"},
        {f("name", "a!!_%", 6), "(t.'name' like '%a!!@_@%' ESCAPE '@')"},
        {f("name", "!@#$%~_MATCH_WILDCARD_~!", 4), "(t.'name' like '%!!@#$!%%!!%' ESCAPE '!')"},
        // No "%" or "_": nothing to escape, whatever candidates it holds.
        {f("name", "!@#$", 4), "(t.'name' like '%!@#$%')"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.filter->toSql(customer, "t"), c.sql);
}

TEST_F(FilterText, ServerDatesAndMainItemBlocks) {
    // This type has a mainItemId field, which decides the column the block condition below
    // compares.
    auto event = s.store->add(R"({"type":"Visit","community":"north","category":"sales","fields":[
        {"name":"when","dataType":"date"},{"name":"mainItemId","dataType":"string"},
        {"name":"lines","dataType":"block","blockType":"CustomerLine"}]})");
    ASSERT_TRUE(event);
    const fnd::Date d = *fnd::Iso8601::parse("2024-07-04T01:30:05Z");
    // The instant is written as local wall time: 01:30:05 GMT on the 4th becomes 21:30:05 on the
    // 3rd, four hours behind.
    EXPECT_EQ(f("when", d, 0, 1)->toSql(event, "t"), "(t.when > '2024-07-03 21:30:05')");
    // Digits given as text are read as a timestamp when compared with a date field, but stay a
    // plain pattern under code 4.
    EXPECT_EQ(f("when", "1500000000", 0, 1)->toSql(event, "t"), "(t.when > to_timestamp('1500000000'))");
    EXPECT_EQ(f("when", "1500000000", 4, 1)->toSql(event, "t"), "(t.when like '%1500000000%')");
    // For code 9 the negation sits outside, as not in, while the inner test stays =. This selects
    // items with no matching line; an inner != would select items that have some other line. The
    // parent is matched through mainItemId, where Customer uses h_id.
    EXPECT_EQ(f("lines/sku", "S1", 9, 1)->toSql(event, "t"),
              "(t.mainItemId not in (select block.parent_id from north_block_CustomerLine block where "
              "block.parent_type = 'Visit' and block.parent_fieldName = 'lines' and (block.sku = 'S1')))");
}

TEST_F(FilterText, HeaderFieldsTakeTheirTypeFromTheHeaderSchema) {
    // Has to run before the header schema is added: with no known type the number is written as
    // quoted text.
    EXPECT_EQ(f("h_revision", 5, 8)->toSql(customer, "t"), "(t.'h_revision' = '5')");
    // The field is listed as revision, without the h_ prefix that the filter uses, and its int
    // type removes the quotes.
    s.store->add(R"({"type":"SchemaHeader","community":"north","category":"header","fields":[
        {"name":"revision","dataType":"int"}]})",
                 false);
    EXPECT_EQ(f("h_revision", 5, 8)->toSql(customer, "t"), "(t.'h_revision' = 5)");
}

TEST_F(FilterText, FullTextSearchUsesTheIndexTable) {
    auto notes = s.store->add(R"({"type":"Note","community":"north","category":"sales","fields":[
        {"name":"body","dataType":"string","searchIndexType":"UTF8Lucene"},
        {"name":"odd","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"x y"}]})");
    ASSERT_TRUE(notes);
    // The name joins the item table, the field and FTS; the rendered subselect looks for exactly
    // this table, so it must exist before the conditions run.
    ASSERT_TRUE(s.store->exec("create virtual table north_sales_Note_body_FTS using fts4(h_clientId, body)"));
    ASSERT_TRUE(s.store->exec("insert into north_sales_Note (h_clientId, body) values ('n1', 'big red barn'), "
                              "('n2', 'small red car'), ('n3', 'it''s blue'), ('n4', '5\" pipe')"));
    ASSERT_TRUE(s.store->exec("insert into north_sales_Note_body_FTS select h_clientId, body from north_sales_Note"));
    // Each word becomes a quoted prefix term. Terms of one value stand side by side and must all
    // occur, so "big re" finds n1 but not n2; the values of an array are joined with OR.
    // Punctuation splits words, which is why it's gives it* and s*. A null sql leaves the text
    // unchecked and tests the rows alone.
    struct Case {
        fnd::Value value;
        const char* sql;
        tqtest::Ids rows;
    } cases[] = {
        {fnd::Value("big re"),
         "(t.h_clientId in (select h_clientId from north_sales_Note_body_FTS where north_sales_Note_body_FTS "
         "match '\"big*\" \"re*\"'))",
         {"n1"}},
        {fnd::Array{fnd::Value("small"), fnd::Value("big")},
         "(t.h_clientId in (select h_clientId from north_sales_Note_body_FTS where north_sales_Note_body_FTS "
         "match '\"small*\" OR \"big*\"'))",
         {"n1", "n2"}},
        {fnd::Value("it's"),
         "(t.h_clientId in (select h_clientId from north_sales_Note_body_FTS where north_sales_Note_body_FTS "
         "match '\"it*\" \"s*\"'))",
         {"n3"}},
        // Typed words are text, never search syntax: a double quote, an
        // operator word or a parenthesis matches as written.
        {fnd::Value("5\" pipe"),
         "(t.h_clientId in (select h_clientId from north_sales_Note_body_FTS where north_sales_Note_body_FTS "
         "match '\"5*\" \"pipe*\"'))",
         {"n4"}},
        {fnd::Value("NEAR( OR -red"), nullptr, {}},
        {fnd::Value("\"\""), nullptr, {}},
    };
    for (const auto& c : cases) {
        const std::string sql = f("body", c.value, 4)->toSql(notes, "t");
        if (c.sql) EXPECT_EQ(sql, c.sql);
        // Cleared first, so that an error seen below belongs to this condition.
        s.store->lastError.clear();
        auto ids = s.store->column("select h_clientId as id from north_sales_Note t where " + sql, "id");
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.rows) << s.store->lastError;
        EXPECT_EQ(s.store->lastError, "") << sql;
    }
    // An index name that is not a plain identifier never names a table.
    EXPECT_EQ(f("odd", "x", 4)->toSql(notes, "t"), "(t.'odd' like '%x%')");
}

TEST_F(FilterText, TreesJoinTheirPieces) {
    // A filter made this way has a condition of its own as well as sub-filters, and its own
    // condition is rendered first.
    auto leaf = TQMFilter::andFilterWithField("qty", 1, 8);
    leaf->add(TQMFilter::filterWithField("name", "x", 8));
    EXPECT_EQ(leaf->toSql(customer, "t"), "((t.'qty' = 1) AND (t.'name' = 'x'))");
    auto container = TQMFilter::orFilter({TQMFilter::filterWithField("qty", 1, 8), TQMFilter::filterWithField("qty", 2, 8)});
    EXPECT_EQ(container->toSql(customer, "t"), "((t.'qty' = 1) OR (t.'qty' = 2))");
    // The dialect set on a container reaches the sub-filters already in it; otherwise one tree
    // would mix two ways of writing columns.
    container->setDialect(1);
    EXPECT_EQ(container->subFilters()[1]->dialect(), 1u);
    EXPECT_EQ(container->toSql(customer, "t"), "((t.qty = 1) OR (t.qty = 2))");
}

}  // namespace
