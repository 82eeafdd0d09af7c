/*
 * Checks that copies of query definitions and of filter clauses keep what decides their output.
 * The query is compared through its properties and JSON text, the clauses through the SQL they
 * render without a schema.
 */
#include <gtest/gtest.h>

#include "statements/TQMItemPath.h"
#include "statements/TQMQuery.h"

using namespace tq;

TEST(QueryDefinition, CopyIsAQueryWithoutPath) {
    TQMQuery::registerClass();
    auto query = TQMQuery::initWithDict(
        fnd::Dictionary{{"orderBy", fnd::Value("name")}, {"limit", fnd::Value(5)}, {"descending", fnd::Value(true)}});
    // The path is set so that its absence from the copy means something. The JSON texts still
    // match at the end, so the path is not part of them.
    query->setPath(std::make_shared<TQMItemPath>());
    auto copy = std::dynamic_pointer_cast<TQMQuery>(query->copy());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->path());
    EXPECT_EQ(copy->orderBy(), "name");  // the subclass read its keys
    EXPECT_TRUE(copy->descending());
    EXPECT_EQ(copy->limit(), 5);
    EXPECT_EQ(copy->JSONString(), query->JSONString());
}

#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMQueryFilterClause.h"

// A copy renders as the clause it was made from: a level over a joined
// table's column keeps that table's alias, and a clause without one stays so.
TEST(QueryFilterClause, ACopyKeepsItsTableAndRendersTheSame) {
    constexpr unsigned kEquals = 8;
    // noTable wins over table: with c and true the column is written bare.
    struct Case {
        std::string table;
        bool noTable;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"c", false, "(c.'segment' = 'Retail')"},
        {"t", false, "(t.'segment' = 'Retail')"},
        {"c", true, "(segment = 'Retail')"},
    };
    for (const auto& c : cases) {
        auto clause = TQMQueryFilterClause::clauseWithFilter(
            TQMFilter::initWithField("segment", fnd::Value("Retail"), kEquals));
        clause->setTable(c.table);
        clause->setNoTable(c.noTable);
        auto filter = std::make_shared<TQMQueryFilter>();
        filter->addClause(clause);
        EXPECT_EQ(clause->copy()->toSql(nullptr), c.expected) << c.table;
        // A filter holding one clause adds nothing around it, so its copy can be compared with the
        // clause's own text.
        EXPECT_EQ(filter->copy()->toSql(nullptr), clause->toSql(nullptr)) << c.table;
    }
}
