// Statement text from synced data runs on the thread read connections, which
// read this store as it is and stay as they were found: another identity's
// store set aside on the device stays out of reach, and no statement changes
// what later reads on the thread answer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "foundation/Thread.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/sqlite/SqlDatabase.h"

namespace {

using storetest::StoreFixture;

const char* kAccount = R"({"type":"Account","category":"sales","community":"north","fields":[
  {"name":"refnum","dataType":"string","primary":true},{"name":"name","dataType":"string"}]})";

class ReadGateTest : public StoreFixture {
  protected:
    // The rows of accounts a synced statement reads through the store's item
    // reader; none for a failed read.
    std::optional<std::size_t> accountsRead(const std::string& sql) {
        auto rows = store->fetchItemsFromSqlQueryOrFailure(sql, store->itemSchemaByNameForItemType("Account"),
                                                           nullptr, false);
        if (!rows) return std::nullopt;
        return rows->size();
    }
    // Whether a line logged since `from` holds the text.
    bool loggedSince(std::size_t from, const std::string& text) {
        const auto lines = log->lines();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return true;
        return false;
    }
    // The same through the statement runner of reports, charts and pivots.
    std::optional<std::size_t> rowsRun(const std::string& sql) {
        std::size_t count = 0;
        if (!store->executeQuery(sql, {}, [&](const fnd::Dictionary&) { ++count; })) return std::nullopt;
        return count;
    }
};

TEST_F(ReadGateTest, ASyncedStatementReadsThisStoreOnlyAndLeavesItsConnectionAsFound) {
    // Alice's store, with her private account, is set aside when boss signs
    // in on the same device.
    ASSERT_TRUE(openWithSchemas({kAccount}));
    ASSERT_TRUE(store->setStoreOwner("alice"));
    saveItem("Account", {{"refnum", fnd::Value("P1")}, {"name", fnd::Value("Alice's private")}});
    ASSERT_EQ(store->changeStoreOwner("alice", "boss"), std::nullopt);
    ASSERT_TRUE(storetest::registerSchemas(*store, {kAccount}));
    for (const char* refnum : {"A1", "A2", "A3", "A4"})
        saveItem("Account", {{"refnum", fnd::Value(refnum)}, {"name", fnd::Value(std::string("Alpha ") + refnum)}});
    const std::string aside = store->storeSetAsidePath("alice");
    ASSERT_EQ(aside.rfind(store->databasePath().substr(0, store->databasePath().size() - 7), 0), 0u) << aside;
    const std::string asideTail = aside.substr(store->databasePath().size() - 7);  // ".identities/<md5>.sqlite"

    const std::vector<std::string> refused = {
        "attach database (select replace(file, '.sqlite', '" + asideTail +
            "') from pragma_database_list where name = 'main') as elsewhere",
        "attach database '" + aside + "' as elsewhere",
        "select * from pragma_database_list",
        "select t.* from _sales_Account t where exists (select 1 from pragma_table_info('north_sales_Account'))",
        "create temp view _sales_Account as select * from main.north_sales_Account where refnum <> 'A2'",
        "create temp table x (a)",
        "pragma case_sensitive_like = 1",
        "pragma query_only = 1",
        "begin",
        "savepoint s",
        "insert into north_sales_Account (h_clientId, refnum) values ('X', 'X')",
        "select * from temp.sqlite_master",
    };
    for (const auto& sql : refused) {
        SCOPED_TRACE(sql);
        const std::size_t from = log->lines().size();
        EXPECT_EQ(accountsRead(sql), std::nullopt);
        EXPECT_EQ(rowsRun(sql), std::nullopt);
        EXPECT_TRUE(loggedSince(from, ": the read gate refused ")) << log->lines().back();
    }
    // Nothing was attached, made or set: her rows stay out of reach, and
    // every later read on the thread answers as before, LIKE folding case.
    EXPECT_EQ(accountsRead("select * from elsewhere.north_sales_Account"), std::nullopt);
    EXPECT_EQ(accountsRead("select t.* from _sales_Account t"), 4u);
    EXPECT_EQ(accountsRead("select t.* from _sales_Account t where t.name like 'alp%'"), 4u);
    EXPECT_EQ(accountsRead("select t.* from _sales_Account t where t.name like '%private%'"), 0u);

    // Reads of this store's tables, views, functions and CTEs pass, on a
    // pool thread's connection as on this one.
    const std::vector<std::pair<std::string, std::size_t>> reads = {
        {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 3) select * from n", 3},
        {"select count(*) from _sales_Account", 1},
        {"select value from json_each('[1,2]')", 2},
        {"select name from sqlite_master where name = 'north_sales_Account'", 1},
        {"select upper(t.name) from _sales_Account t where t.refnum in (select refnum from _sales_Account)", 4},
    };
    for (const auto& [sql, count] : reads) EXPECT_EQ(rowsRun(sql), count) << sql;
    std::optional<std::size_t> onPool;
    store->executeAsynch([&] { onPool = rowsRun("pragma case_sensitive_like = 1"); }, nullptr);
    fnd::testing::waitUntilIdle();
    EXPECT_EQ(onPool, std::nullopt);
}

// Runs `checks` in a child process (a planted pointer, or a match that never
// ends, must not take the suite down); the child's failures, one a line, are
// its output, and it ends with 0 only when there are none.
void expectInChild(const std::function<std::vector<std::string>()>& checks) {
    EXPECT_EXIT(
        {
            const auto failures = checks();
            for (const auto& failure : failures) std::cerr << failure << "\n";
            std::cerr.flush();
            std::_Exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A statement from synced data calls only the functions a read calls: none
// reads or plants a tokenizer's address or loads code, so the next full-text
// search on the connection runs and finds what the index holds. The
// connections keep the tokenizer switch off, so even past the gate no
// statement sets a tokenizer.
TEST(SqlReadGate, OnlyTheFunctionsAReadCallsPassAndNoStatementSetsATokenizer) {
    expectInChild([] {
        std::vector<std::string> failures;
        const auto fail = [&failures](const std::string& what) { failures.push_back(what); };
        storetest::TempDir dir;
        const std::string path = dir.path() + "/gate.sqlite";
        tq::SqlDatabase writer(path);
        if (!writer.open() || !writer.executeUpdate("create table t (name text)") ||
            !writer.executeUpdate("insert into t values ('M\u00fcller valve'), ('{\"a\":[1,2]}')") ||
            !writer.executeUpdate("create virtual table f using fts4(content=\"t\", name, tokenize=unicode61)") ||
            !writer.executeUpdate("insert into f(f) values ('rebuild')"))
            return std::vector<std::string>{"set-up: " + writer.lastErrorMessage()};
        for (const char* sql : {"select fts3_tokenizer('unicode61', x'4141414141414141')",
                                "select fts3_tokenizer('unicode61', fts3_tokenizer('simple'))"})
            if (writer.executeStatementToEnd(sql)) fail(std::string("past the gate: ") + sql);
        tq::SqlDatabase reader(path);
        reader.shutReadGate();
        if (!reader.open(tq::SqlDatabase::OpenMode::ReadOnly)) return std::vector<std::string>{"reader"};
        const auto rows = [&reader](const std::string& sql) -> std::optional<std::size_t> {
            std::size_t count = 0;
            auto cursor = reader.executeQuery(sql);
            if (!cursor.forEachRow([&](const tq::SqlResultSet&) { ++count; })) return std::nullopt;
            return count;
        };
        for (const std::string function :
             {"fts3_tokenizer('unicode61', x'4141414141414141')", "fts3_tokenizer('unicode61', fts3_tokenizer('simple'))",
              "fts3_tokenizer('unicode61')", "load_extension('libm.so.6')", "fts5(null)", "'a' glob '*'",
              "rtreenode(2, x'00')"}) {
            const std::string sql = "select " + function;
            if (rows(sql)) fail("passed: " + sql);
            else if (reader.lastErrorMessage().find("the read gate refused the function") == std::string::npos)
                fail(sql + ": " + reader.lastErrorMessage());
        }
        if (rows("select name from f where f match 'm\u00fcller'") != 1u) fail("search: " + reader.lastErrorMessage());
        for (const char* sql :
             {"select abs(-1), printf('%d', 2), upper(name), substr(name, 2), coalesce(null, 1), iif(1, 2, 3) from t",
              "select json_extract(name, '$.a'), name -> '$.a', name ->> '$.a', json_valid(name) from t where json_valid(name)",
              "select strftime('%Y', 'now'), date('now'), julianday('now'), unixepoch(), current_timestamp",
              "select count(*), max(name), group_concat(name), total(1), avg(1) from t",
              "select row_number() over (order by name), lag(name) over (order by name) from t",
              "select snippet(f), offsets(f), matchinfo(f) from f where f match 'valve'",
              "select name from t where name like 'm\u00fc%' escape '\\'", "select sqrt(4), round(2.5), random()"})
            if (!rows(sql)) fail(std::string("refused: ") + sql + ": " + reader.lastErrorMessage());
        return failures;
    });
}

// One LIKE whose match costs the text's length times the pattern's (a
// million letters against tens of thousands, ASCII or not) ends at the read
// limit like any statement, and GLOB, matched inside SQLite where no limit
// reaches, is refused. In a child, which an alarm ends should a match run on.
TEST(SqlReadLimit, OneCostlyLikeEndsAtTheLimit) {
    expectInChild([] {
        alarm(60);
        std::vector<std::string> failures;
        storetest::TempDir dir;
        const std::string path = dir.path() + "/limit.sqlite";
        {
            tq::SqlDatabase writer(path);
            if (!writer.open() || !writer.executeUpdate("create table t (a)"))
                return std::vector<std::string>{"set-up"};
        }
        storetest::ScopedReadTimeLimit limit(0.3);
        tq::SqlDatabase reader(path);
        reader.shutReadGate();
        if (!reader.open(tq::SqlDatabase::OpenMode::ReadOnly)) return std::vector<std::string>{"reader"};
        // The pattern within SQLite's length in bytes: 40,000 letters, 24,000 of two bytes.
        for (const auto& [letter, pairs] : {std::pair<std::string, int>{"a", 20000}, {"\u00e4", 12000}}) {
            const std::string run = "replace(hex(zeroblob(%d)), '00', '" + letter + letter + "')";
            char sql[512];
            std::snprintf(sql, sizeof sql, ("select " + run + " like '%%' || " + run + " || 'b'").c_str(), 500000, pairs);
            auto rows = reader.executeQuery(sql);
            if (rows.forEachRow([](const tq::SqlResultSet&) {}) || reader.lastErrorCode() != 9)  // SQLITE_INTERRUPT
                failures.push_back(letter + ": " + std::to_string(reader.lastErrorCode()) + " " + reader.lastErrorMessage());
        }
        return failures;
    });
}

// A read's memory is bounded: no value it makes is longer than the read
// connections' bound (a zeroblob, a text doubled by a recursive CTE; a
// printf gives NULL), and its rows together hold no more than the read bound, counted as
// they are read; past either the read fails as too big, with its reason.
TEST(SqlReadLimit, AReadMakesNoValuePastItsBoundAndHoldsNoRowsPastItsOwn) {
    storetest::TempDir dir;
    const std::string path = dir.path() + "/bytes.sqlite";
    {
        tq::SqlDatabase writer(path);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.executeUpdate("create table t (a)"));
    }
    tq::SqlDatabase reader(path);
    reader.shutReadGate();
    ASSERT_TRUE(reader.open(tq::SqlDatabase::OpenMode::ReadOnly));
    struct ReadBytesLimit {
        std::uint64_t before = tq::SqlDatabase::readBytesLimit();
        explicit ReadBytesLimit(std::uint64_t bytes) { tq::SqlDatabase::setReadBytesLimit(bytes); }
        ~ReadBytesLimit() { tq::SqlDatabase::setReadBytesLimit(before); }
    } limit(1 << 20);
    const auto rowsOf = [&reader](const std::string& sql) -> std::optional<std::size_t> {
        std::size_t count = 0;
        auto cursor = reader.executeQuery(sql);
        if (!cursor.forEachRow([&](const tq::SqlResultSet&) { ++count; })) return std::nullopt;
        return count;
    };
    const struct {
        std::string sql;
        std::optional<std::size_t> rows;
        const char* reason;
    } cases[] = {
        // SQLite's printf answers NULL past the bound.
        {"select 1 where printf('%.*c', 100000000, 'x') is null", 1u, ""},
        {"select length(zeroblob(100000000))", std::nullopt, "too big"},
        {"with recursive d(s) as (select 'x' union all select s || s from d where length(s) < 100000000) "
         "select max(length(s)) from d",
         std::nullopt, "too big"},
        {"select 1 where length(printf('%.*c', 10000000, 'x')) = 10000000", 1u, ""},
        {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 64) select zeroblob(32768) from n",
         std::nullopt, "the read holds more than its bound of 1048576 bytes"},
        {"with recursive n(i) as (select 1 union all select i + 1 from n where i < 16) select zeroblob(32768) from n",
         16u, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(rowsOf(c.sql), c.rows);
        if (c.rows) continue;
        EXPECT_EQ(reader.lastErrorCode(), 18);  // SQLITE_TOOBIG
        EXPECT_NE(reader.lastErrorMessage().find(c.reason), std::string::npos) << reader.lastErrorMessage();
    }
}

// The store's own reads of a table's columns pass the gate, and only those.
TEST(SqlReadGate, TheStoresOwnPragmaReadPassesAndTheGateShutsAgain) {
    storetest::TempDir dir;
    const std::string path = dir.path() + "/gate.sqlite";
    {
        tq::SqlDatabase writer(path);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.executeUpdate("create table t (a, b)"));
    }
    tq::SqlDatabase reader(path);
    reader.shutReadGate();
    ASSERT_TRUE(reader.open(tq::SqlDatabase::OpenMode::ReadOnly));
    std::vector<std::string> columns;
    EXPECT_TRUE(reader.forEachRowPastGate("select name from pragma_table_info(?)", {fnd::Value("t")},
                                          [&](const tq::SqlResultSet& row) { columns.push_back(row.stringForColumn(0)); }));
    EXPECT_EQ(columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(reader.executeQuery("select name from pragma_table_info('t')").next());
    EXPECT_EQ(reader.lastErrorCode(), 23);  // SQLITE_AUTH
}

}  // namespace
