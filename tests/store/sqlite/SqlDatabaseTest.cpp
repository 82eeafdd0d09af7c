/*
 * Runs a single SQLite connection against a file in a temporary folder and checks what goes in and
 * what comes out. Values are bound to statements in a stored form chosen by their kind, and
 * cursors read them back by column as numbers, text, dates or whole rows. Calls report failure
 * through their result, and the connection keeps the code and message of the last error until a
 * later statement succeeds. The tests also cover reused statements, functions written in C++ and
 * called from SQL, read-only and locked databases, and cursors that are still open when their
 * connection closes.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/testing/Pin.h"
#include "store/StoreTestSupport.h"
#include "store/sqlite/SqlBinding.h"
#include "store/sqlite/SqlDatabase.h"

namespace {

using tq::SqlDatabase;
using tq::SqlResultSet;

class SqlDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.open()); }

    // The locale and time zone are fixed so that the text of numbers and dates does not depend on
    // the machine running the tests.
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    // Declared before the connection because db takes its path from it while being constructed,
    // and because db is then destroyed before the folder.
    storetest::TempDir dir;
    SqlDatabase db{dir.file("t.sqlite")};
};

// storedType is what SQLite's typeof answers for the bound value, and storedText is the same value
// read as text.
struct BindingCase {
    const char* name;
    fnd::Value value;
    const char* storedType;
    const char* storedText;
};

TEST_F(SqlDatabaseTest, EachKindBindsInItsStoredForm) {
    fnd::Dictionary dict;
    dict["k"] = fnd::Value("v");
    // The int64 case is 2 to the power of 53 plus 1, which a double cannot hold: a detour through
    // one would give a last digit of 2. Dates are stored as text holding seconds since 1970,
    // without a fraction when there is none and with a minus sign before 1970.
    const std::vector<BindingCase> cases = {
        {"true", fnd::Value(true), "integer", "1"},
        {"false", fnd::Value(false), "integer", "0"},
        {"int32", fnd::Value(-7), "integer", "-7"},
        {"int64", fnd::Value::int64(9007199254740993LL), "integer", "9007199254740993"},
        {"double", fnd::Value(1.5), "real", "1.5"},
        {"decimal", fnd::Value(fnd::Decimal::fromDouble(2.25)), "real", "2.25"},
        {"quote in text", fnd::Value("O'Brien"), "text", "O'Brien"},
        {"whole date", fnd::Value(fnd::Date(1457000000.0)), "text", "1457000000"},
        {"fractional date", fnd::Value(fnd::Date(1457000000.25)), "text", "1457000000.25"},
        {"date before 1970", fnd::Value(fnd::Date(-86400.5)), "text", "-86400.5"},
        {"data", fnd::Value(fnd::Data{0x61, 0x62}), "blob", "ab"},
        {"empty data", fnd::Value(fnd::Data{}), "blob", ""},
        {"null", fnd::Value::null(), "null", ""},
        {"nil", fnd::Value(), "null", ""},
        {"array", fnd::Value(fnd::Array{fnd::Value(1), fnd::Value("a")}), "text", "[1,\"a\"]"},
        {"dictionary", fnd::Value(dict), "text", "{\"k\":\"v\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both uses of ?1 refer to the same argument, so one value is enough. No table column is
        // involved, so no column type can convert the value and typeof shows the binding itself.
        SqlResultSet rows = db.executeQuery("select typeof(?1) as t, ?1 as v", {c.value});
        ASSERT_TRUE(rows.next()) << db.lastErrorMessage();
        EXPECT_EQ(rows.stringForColumn("t"), c.storedType);
        EXPECT_EQ(rows.stringForColumn("v"), c.storedText);
    }
}

TEST_F(SqlDatabaseTest, StoredDatesReadBackEqual) {
    // The column "at" has no declared type, so SQLite keeps text, integers and reals as they were
    // bound. Each of the stored forms below really reaches the reader.
    ASSERT_TRUE(db.executeUpdate("create table d (id integer, at)"));
    const std::vector<fnd::Value> stored = {
        fnd::Value(fnd::Date(1457000000.0)),
        fnd::Value(fnd::Date(1457000000.25)),
        fnd::Value::int64(1457000000),
        fnd::Value(1457000000.25),
        fnd::Value("1457000000"),
        fnd::Value("2016-03-03T10:13:20Z"),
    };
    // Each entry belongs to the value at the same position above. The ISO text
    // 2016-03-03T10:13:20Z is the same moment as 1457000000 seconds.
    const std::vector<double> expected = {1457000000.0, 1457000000.25, 1457000000.0, 1457000000.25, 1457000000.0,
                                          1457000000.0};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        ASSERT_TRUE(db.executeUpdate("insert into d values (?, ?)", {fnd::Value(static_cast<int>(i)), stored[i]}));
    }
    SqlResultSet rows = db.executeQuery("select at from d order by id");
    for (double seconds : expected) {
        ASSERT_TRUE(rows.next());
        auto date = rows.dateForColumn("at");
        ASSERT_TRUE(date.has_value()) << rows.stringForColumn("at");
        EXPECT_EQ(*date, fnd::Date(seconds));
    }
    EXPECT_FALSE(rows.next());

    // A date binds equal to the text a filter writes for it.
    SqlResultSet same = db.executeQuery("select count(*) from d where at = ?", {fnd::Value(fnd::Date(1457000000.25))});
    ASSERT_TRUE(same.next());
    // Only the second row matches. The fourth holds the same number as a real, and in a column
    // without a type SQLite does not treat a real and a text as equal.
    EXPECT_EQ(same.intForColumn(0), 1);
}

TEST_F(SqlDatabaseTest, UnreadableStoredDatesGiveNone) {
    // The whole text has to be a date: "12abc" is not read as 12, and "nan" is refused although
    // number parsers commonly accept it.
    for (const char* text : {"", "abc", "12abc", "nan", "2016-13-45Tjunk"}) {
        EXPECT_FALSE(tq::dateFromStoredValue(fnd::Value(text)).has_value()) << text;
    }
    EXPECT_FALSE(tq::dateFromStoredValue(fnd::Value::null()).has_value());
    EXPECT_FALSE(tq::dateFromStoredValue(fnd::Value()).has_value());
}

TEST_F(SqlDatabaseTest, ColumnsByNameAndTheThreeRowForms) {
    ASSERT_TRUE(db.executeUpdate("create table r (Name text, n integer, x real, gone text, b blob)"));
    ASSERT_TRUE(db.executeUpdate("insert into r values (?, ?, ?, ?, ?)",
                                 {fnd::Value("a"), fnd::Value(3), fnd::Value(0.5), fnd::Value::null(),
                                  fnd::Value(fnd::Data{1, 2})}));
    SqlResultSet rows = db.executeQuery("select * from r");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.columnCount(), 5);
    EXPECT_EQ(rows.columnName(0), "Name");
    // Names are looked up without regard to case, while columnName gives the spelling used in the
    // table. An unknown name gives -1.
    EXPECT_EQ(rows.columnIndexForName("name"), 0);
    EXPECT_EQ(rows.columnIndexForName("NAME"), 0);
    EXPECT_EQ(rows.columnIndexForName("missing"), -1);
    EXPECT_EQ(rows.longLongForColumn("n"), 3);
    EXPECT_TRUE(rows.boolForColumn("n"));
    EXPECT_DOUBLE_EQ(rows.doubleForColumn("x"), 0.5);
    EXPECT_TRUE(rows.isNull("gone"));
    // A missing column reads like a null one, so a misspelt name goes unnoticed here. Only
    // columnIndexForName tells the two apart.
    EXPECT_TRUE(rows.isNull("missing"));
    EXPECT_EQ(rows.stringForColumn("missing"), "");
    EXPECT_EQ(rows.dataForColumn("b"), (fnd::Data{1, 2}));

    // All 5 columns are present as keys, and numbers keep their own kinds instead of becoming
    // text.
    auto withNull = rows.rowDictionary(SqlResultSet::RowForm::NullAsNull);
    ASSERT_EQ(withNull.size(), 5u);
    EXPECT_TRUE(withNull["gone"].isNull());
    EXPECT_TRUE(withNull["n"].isInt64());
    EXPECT_TRUE(withNull["x"].isDouble());

    // The null column loses its key, which leaves 4 of the 5. A caller has to test for the key and
    // not for a null value.
    auto absent = rows.rowDictionary(SqlResultSet::RowForm::NullAbsent);
    EXPECT_EQ(absent.size(), 4u);
    EXPECT_EQ(absent.count("gone"), 0u);

    // Nulls are left out here as well, so this form also has 4 keys, with the numbers turned into
    // "3" and "0.5".
    auto text = rows.rowDictionary(SqlResultSet::RowForm::AllText);
    EXPECT_EQ(text.size(), 4u);
    EXPECT_EQ(text["n"], fnd::Value("3"));
    EXPECT_EQ(text["x"], fnd::Value("0.5"));
    EXPECT_EQ(text["Name"], fnd::Value("a"));

    // Stepping past the last row closes the cursor by itself. The code of that last step can still
    // be read, which tells a normal end from a failure.
    EXPECT_FALSE(rows.next());
    EXPECT_FALSE(rows.isOpen());
    EXPECT_EQ(rows.lastStepCode(), SQLITE_DONE);
}

TEST_F(SqlDatabaseTest, FailuresAreReportedAndClearedByTheNextSuccess) {
    struct Case {
        const char* sql;
        fnd::Array args;
        int code;
        const char* message;
    };
    ASSERT_TRUE(db.executeUpdate("create table u (k text unique)"));
    ASSERT_TRUE(db.executeUpdate("insert into u values ('a')"));
    // Too few and too many arguments are both refused with SQLITE_RANGE. SQLite itself would take
    // an unbound parameter as null, so the count has to be compared before the statement runs.
    const std::vector<Case> cases = {
        {"selec 1", {}, SQLITE_ERROR, "syntax error"},
        {"select * from nowhere", {}, SQLITE_ERROR, "no such table"},
        {"insert into u values ('a')", {}, SQLITE_CONSTRAINT, "UNIQUE"},
        {"insert into u values (?)", {}, SQLITE_RANGE, "bound arguments"},
        {"insert into u values (?)", {fnd::Value("b"), fnd::Value("c")}, SQLITE_RANGE, "bound arguments"},
        {"", {}, SQLITE_MISUSE, "empty statement"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_FALSE(db.executeUpdate(c.sql, c.args));
        EXPECT_EQ(db.lastErrorCode(), c.code);
        EXPECT_NE(db.lastErrorMessage().find(c.message), std::string::npos) << db.lastErrorMessage();
        EXPECT_TRUE(db.hadError());
        // Any statement that succeeds sets the code back to 0, so an error has to be read before
        // the next call. A select is accepted by executeUpdate too.
        EXPECT_TRUE(db.executeUpdate("select 1"));
        EXPECT_EQ(db.lastErrorCode(), 0);
    }
    // A query that cannot be prepared gives a closed cursor with no columns. It can be stepped
    // without a check and simply has no rows.
    SqlResultSet failed = db.executeQuery("select * from nowhere");
    EXPECT_FALSE(failed.isOpen());
    EXPECT_FALSE(failed.next());
    EXPECT_EQ(failed.columnCount(), 0);
    // A failed insert changed nothing.
    SqlResultSet count = db.executeQuery("select count(*) from u");
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.intForColumn(0), 1);
}

TEST_F(SqlDatabaseTest, CachedStatementsServeNestedCursorsAndFreshBindings) {
    db.setShouldCacheStatements(true);
    ASSERT_TRUE(db.executeUpdate("create table c (v integer)"));
    for (int v : {1, 2, 3}) ASSERT_TRUE(db.executeUpdate("insert into c values (?)", {fnd::Value(v)}));
    const std::string sql = "select v from c where v >= ? order by v";
    // This cursor runs over 2 and 3 and stays open while the loop asks for the same text again.
    SqlResultSet outer = db.executeQuery(sql, {fnd::Value(2)});
    std::vector<int> seen;
    while (outer.next()) {
        // The same text while the outer cursor is open needs a second statement.
        SqlResultSet inner = db.executeQuery(sql, {fnd::Value(3)});
        ASSERT_TRUE(inner.next());
        // Packs both values into one number: outer 2 with inner 3 gives 23, then outer 3 with
        // inner 3 gives 33. If both cursors shared a statement, the inner query would disturb the
        // outer one.
        seen.push_back(outer.intForColumn(0) * 10 + inner.intForColumn(0));
    }
    EXPECT_EQ(seen, (std::vector<int>{23, 33}));
    // The cached statement has to take the new argument. All 3 rows are at least 1, while a value
    // left over from an earlier run would give 2 rows or fewer.
    SqlResultSet again = db.executeQuery(sql, {fnd::Value(1)});
    int rows = 0;
    while (again.next()) ++rows;
    EXPECT_EQ(rows, 3);
}

TEST_F(SqlDatabaseTest, HeldStatementsRunManyTimesWithTheirOwnValues) {
    ASSERT_TRUE(db.executeUpdate("create table h (k text unique, v text, b blob)"));
    auto insert = db.prepareStatement("insert into h values (?, ?, ?)");
    ASSERT_NE(insert, nullptr);
    for (int i = 0; i < 3; ++i) {
        // The values are gone after each run; the row keeps what was bound.
        fnd::Array args = {fnd::Value("k" + std::to_string(i)), fnd::Value(std::string(40, 'a' + i)),
                           fnd::Value(fnd::Data{static_cast<std::uint8_t>(i), 7})};
        ASSERT_TRUE(db.executeUpdate(*insert, args));
        args.clear();
    }
    // A failed run is reported like any statement's, and the next run works.
    EXPECT_FALSE(db.executeUpdate(*insert, {fnd::Value("k1"), fnd::Value("dup"), fnd::Value()}));
    EXPECT_EQ(db.lastErrorCode(), SQLITE_CONSTRAINT);
    // One argument for three parameters is refused here just as it is for a statement given as
    // text.
    EXPECT_FALSE(db.executeUpdate(*insert, {fnd::Value("k9")}));
    EXPECT_EQ(db.lastErrorCode(), SQLITE_RANGE);
    // An empty Value binds as null, so k3 has neither text nor data. hex of a null is an empty
    // text, which is why its line below ends right after the slash.
    EXPECT_TRUE(db.executeUpdate(*insert, {fnd::Value("k3"), fnd::Value(), fnd::Value()}));
    EXPECT_EQ(db.lastErrorCode(), 0);

    SqlResultSet rows = db.executeQuery("select k, v, hex(b) from h order by k");
    std::vector<std::string> seen;
    while (rows.next()) {
        seen.push_back(rows.stringForColumn("k") + "=" +
                       (rows.isNull("v") ? "NULL" : rows.stringForColumn("v")) + "/" +
                       rows.stringForColumn(2));
    }
    // The second row shows the pattern: i is 1, so the text is forty times b and the bytes 1 and 7
    // read as 0107. Neither refused run left a row.
    EXPECT_EQ(seen, (std::vector<std::string>{"k0=" + std::string(40, 'a') + "/0007",
                                              "k1=" + std::string(40, 'b') + "/0107",
                                              "k2=" + std::string(40, 'c') + "/0207", "k3=NULL/"}));
    // Text that cannot be compiled gives a null statement, and the reason is kept on the
    // connection.
    EXPECT_EQ(db.prepareStatement("selec 1"), nullptr);
    EXPECT_EQ(db.lastErrorCode(), SQLITE_ERROR);
}

TEST_F(SqlDatabaseTest, CustomFunctionsTakeAndGiveTextIntegersAndNull) {
    // The second argument picks the kind of result: null if either argument is null, text when it
    // is 0, otherwise twice its value. So pick('a', 0) gives "a!" and pick('a', 21) gives 42.
    ASSERT_TRUE(db.makeFunction("pick", 2, [](const fnd::Array& args) -> fnd::Value {
        if (args[0].isNull() || args[1].isNull()) return fnd::Value::null();
        if (args[1].intValue() == 0) return fnd::Value(args[0].stringValue() + "!");
        return fnd::Value(args[1].intValue() * 2);
    }));
    // An exception must not pass through SQLite's C code. It is turned into an SQL error that
    // carries the exception's text.
    ASSERT_TRUE(db.makeFunction("fails", 0, [](const fnd::Array&) -> fnd::Value { throw std::runtime_error("no"); }));
    SqlResultSet rows = db.executeQuery("select pick('a', 0), pick('a', 21), pick(null, 1), typeof(pick('a', null))");
    ASSERT_TRUE(rows.next()) << db.lastErrorMessage();
    EXPECT_EQ(rows.stringForColumn(0), "a!");
    EXPECT_EQ(rows.intForColumn(1), 42);
    EXPECT_TRUE(rows.isNull(2));
    EXPECT_EQ(rows.stringForColumn(3), "null");
    rows.close();

    EXPECT_FALSE(db.executeUpdate("select pick('a')"));  // fixed argument count
    EXPECT_FALSE(db.executeUpdate("select fails()"));
    EXPECT_EQ(db.lastErrorMessage(), "no");

    // A failure while stepping a cursor is the connection's last error too.
    ASSERT_TRUE(db.executeUpdate("select 1"));
    SqlResultSet failing = db.executeQuery("select fails()");
    // Opening the query only prepares it, so the cursor is open. The function runs at the first
    // step, and the failure shows up there.
    EXPECT_TRUE(failing.isOpen());
    EXPECT_FALSE(failing.next());
    EXPECT_EQ(failing.lastStepCode(), SQLITE_ERROR);
    EXPECT_EQ(db.lastErrorCode(), SQLITE_ERROR);
    EXPECT_EQ(db.lastErrorMessage(), "no");
}

TEST_F(SqlDatabaseTest, ReadOnlyConnectionsReadButCannotWrite) {
    ASSERT_TRUE(db.executeUpdate("create table w (v)"));
    ASSERT_TRUE(db.executeUpdate("insert into w values (1)"));
    SqlDatabase reader(db.path());
    ASSERT_TRUE(reader.open(SqlDatabase::OpenMode::ReadOnly));
    EXPECT_TRUE(reader.isReadOnly());
    SqlResultSet rows = reader.executeQuery("select v from w");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.intForColumn(0), 1);
    // The finished read is closed so that the reader holds no open statement when it tries to
    // write.
    rows.close();
    EXPECT_FALSE(reader.executeUpdate("insert into w values (2)"));
    EXPECT_EQ(reader.lastErrorCode(), SQLITE_READONLY);

    // A read-only open does not create the file, so a missing one fails. The calls after it fail
    // in the ordinary way on a connection that was never opened.
    SqlDatabase missing(dir.file("none.sqlite"));
    EXPECT_FALSE(missing.open(SqlDatabase::OpenMode::ReadOnly));
    EXPECT_FALSE(missing.executeUpdate("select 1"));
    EXPECT_FALSE(missing.executeQuery("select 1").next());
}

TEST_F(SqlDatabaseTest, TransactionsCommitRollBackAndRefuseToNest) {
    ASSERT_TRUE(db.executeUpdate("create table t (v)"));
    ASSERT_TRUE(db.beginTransaction());
    EXPECT_TRUE(db.isInTransaction());
    // The second begin is refused and leaves the first transaction as it was, so the insert and
    // rollback below still belong to that one.
    EXPECT_FALSE(db.beginDeferredTransaction());
    ASSERT_TRUE(db.executeUpdate("insert into t values (1)"));
    ASSERT_TRUE(db.rollback());
    EXPECT_FALSE(db.isInTransaction());
    ASSERT_TRUE(db.beginDeferredTransaction());
    ASSERT_TRUE(db.executeUpdate("insert into t values (2)"));
    ASSERT_TRUE(db.commit());
    SqlResultSet rows = db.executeQuery("select group_concat(v) from t");
    ASSERT_TRUE(rows.next());
    // The rolled back 1 is absent. Had it stayed, the answer would hold both values.
    EXPECT_EQ(rows.stringForColumn(0), "2");
}

TEST_F(SqlDatabaseTest, ALockedDatabaseWithoutRetryIsBusy) {
    ASSERT_TRUE(db.executeUpdate("create table b (v)"));
    SqlDatabase other(db.path());
    ASSERT_TRUE(other.open());
    // Without a retry time the locked write fails at once with SQLITE_BUSY instead of waiting for
    // a commit that this same thread has yet to make.
    other.setMaxBusyRetryTimeInterval(0);
    // Nothing is written in this transaction: beginning it is enough to keep the other connection
    // from writing. The same insert works once it has been committed.
    ASSERT_TRUE(db.beginTransaction());
    EXPECT_FALSE(other.executeUpdate("insert into b values (1)"));
    EXPECT_EQ(other.lastErrorCode(), SQLITE_BUSY);
    ASSERT_TRUE(db.commit());
    EXPECT_TRUE(other.executeUpdate("insert into b values (1)"));
}

TEST_F(SqlDatabaseTest, CursorsOutliveTheirConnectionSafely) {
    db.setShouldCacheStatements(true);
    SqlResultSet rows = db.executeQuery("select 1 union all select 2");
    ASSERT_TRUE(rows.next());
    // The connection is closed with a cursor still standing on its first row. The cursor keeps
    // what it needs, so the value can still be read and the cursor closed later.
    db.close();
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(rows.intForColumn(0), 1);
    rows.close();
    EXPECT_FALSE(db.executeUpdate("select 1"));
    // Using the closed connection is reported as SQLITE_MISUSE through the usual error code, so a
    // caller can handle it like any other failed statement.
    EXPECT_EQ(db.lastErrorCode(), SQLITE_MISUSE);
}

}  // namespace
