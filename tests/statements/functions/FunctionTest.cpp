/*
 * Builds function items in memory, turns their texts into SQL or reads them against a store seeded
 * with five accounts, and checks the text, the rows and the reported failures. The fixture opens
 * the store, fills the dimension cache and the runner registry, and offers helpers that make a
 * function item, run it in the background and list the refnums it found. Tests declared with plain
 * TEST look only at the text produced and open no store. The registry, the dimension cache and the
 * statement services are shared by the whole process, so whatever a test replaces there has to be
 * reset or put back before the next one runs.
 */
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/SharedInstanceSlot.h"
#include "../../store/frame/StoreFixture.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/TQMFunctionRunner.h"
#include "results/TQMSearchResults.h"
#include "statements/TQMContext.h"
#include "statements/TQMFilter.h"
#include "statements/TQMFunction.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMStatementServices.h"
#include "store/StoreStatementServices.h"
#include "support/CallbackRecorder.h"

namespace {

using storetest::StoreFixture;
using tq::TQMFunction;

// Comparison code handed to initWithField; the filter tests below expect it to come out as "=" in
// the SQL.
constexpr unsigned kEquals = 8;

// SetUp writes through the table north_sales_Account, named from community, category and type,
// while most function texts read _sales_Account. The score is an int so that conditions such as
// "score > 2" compare as numbers.
const char* kAccount = R"({"type":"Account","category":"sales","community":"north","fields":[
  {"name":"refnum","dataType":"string","primary":true},{"name":"name","dataType":"string"},
  {"name":"region","dataType":"string"},{"name":"score","dataType":"int"}]})";
// The functionType field is a dimension, which is why function() writes a member path into it and
// not a bare type name.
const char* kFunction = R"({"type":"Function","category":"config","community":"north","fields":[
  {"name":"functionId","dataType":"string","primary":true},{"name":"itemType","dataType":"string"},
  {"name":"functionType","dataType":"dimension"},{"name":"function","dataType":"string"},
  {"name":"functionParams","dataType":"string"}]})";

// Seeds the accounts that the expected rows below are counted from. A change to a seeded region,
// name or score changes the results of several tests at once.
class FunctionTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so without this check the
        // code below would go on with a store that may not be open.
        if (HasFatalFailure()) return;
        TQMFunction::registerClasses();
        ASSERT_TRUE(openWithSchemas({kAccount, kFunction}));
        // Reset first, then register, so each test starts with the standard runners whatever slots
        // an earlier test replaced.
        tq::TQMFunctionRunnerRegistry::shared().resetForTesting();
        tq::results::registerFunctionRunner();
        // function() points functionType at members of this dimension. The BlockList test adds its
        // own member.
        for (const char* type : {"SQL", "DynamicSql", "sqlitequery"}) {
            tq::TQMDimension::dimensionReceived(tq::TQMDimension::initManualDimensionWithPath(
                std::string("/Function/functionType[") + type + "]", std::string(type), 0));
        }
        // Columns are refnum, name, region and score. EU holds A1, A2 and A5, US holds A3 and A4.
        // The name of A3 is itself a piece of SQL, so a parameter with that same text must find
        // this one row when quoted properly, and would match all five if it were read as a
        // condition.
        const std::vector<std::vector<std::string>> rows = {
            {"A1", "Alpha", "EU", "5"}, {"A2", "Beta", "EU", "7"},  {"A3", "x' OR '1'='1", "US", "9"},
            {"A4", "Gamma", "US", "1"}, {"A5", "Delta", "EU", "3"},
        };
        for (const auto& r : rows) {
            // The values are bound, not spliced, so the quotes in A3's name are stored as they
            // stand. The refnum also serves as the client id, which keeps both unique.
            ASSERT_TRUE(write("insert into north_sales_Account (h_clientId, refnum, name, region, score) "
                              "values (?, ?, ?, ?, ?)",
                              {fnd::Value(r[0]), fnd::Value(r[0]), fnd::Value(r[1]), fnd::Value(r[2]),
                               fnd::Value(std::stoi(r[3]))}));
        }
    }
    // The shared registry and dimensions are cleared before the base class takes the store down,
    // so neither carries over into the next test.
    void TearDown() override {
        tq::TQMFunctionRunnerRegistry::shared().resetForTesting();
        tq::TQMDimension::evictAllForTesting();
        StoreFixture::TearDown();
    }
    // Makes an unsaved function item for the Account type. Nothing here writes to the store; a
    // test that looks a function up by id has to persist the item itself and should pass its own
    // id in place of F1.
    tq::TQMItemPtr function(const std::string& type, const std::string& text, const fnd::Array& params = {},
                            const std::string& id = "F1") {
        auto f = store->itemInstanceForTypeName("Function");
        f->setValueForKey("functionId", fnd::Value(id));
        f->setValueForKey("itemType", fnd::Value("Account"));
        f->setValueForKey("functionType", fnd::Value("/Function/functionType[" + type + "]"));
        f->setValueForKey("function", fnd::Value(text));
        // The schema declares functionParams as a string, but the parameters are put in as an
        // array through the data dictionary.
        f->setDataDictValue("functionParams", fnd::Value(params));
        return f;
    }
    // Keeps the order of the results, so tests may check an ORDER BY with it. A null result gives
    // an empty list just as a result without rows does; a test that has to tell them apart must
    // check the pointer first.
    static std::vector<std::string> refnums(const TQMFunction::Results& results) {
        std::vector<std::string> out;
        if (!results) return out;
        for (const auto& v : results->allItems()) out.push_back(v.objectAs<tq::TQMItem>()->valueForKey("refnum").stringValue());
        return out;
    }
    // Runs the function in the background and blocks until its callback has been recorded. A null
    // context is replaced by an empty one. If no call arrives in time the expectation fails and
    // null is returned, which refnums() accepts.
    TQMFunction::Results run(const tq::TQMItemPtr& f, const std::shared_ptr<tq::TQMQueryFilter>& filter,
                             long rowLimit = 0, std::shared_ptr<tq::TQMContext> context = nullptr) {
        // The results are made on a background thread: they reach this one
        // through the recorder's lock, made in full.
        auto got = std::make_shared<tqtest::CallbackRecorder<TQMFunction::Results>>();
        // The callback shares ownership of the recorder, so a call that comes after the wait has
        // given up still writes to a live object.
        TQMFunction::allItemsFromFunctionItem(f, rowLimit, filter, true,
                                              [got](const TQMFunction::Results& r) { got->record(r); },
                                              context ? context : tq::TQMContext::contextWithItems({}));
        EXPECT_TRUE(got->waitForCalls(1, 10));
        return got->last().value_or(nullptr);
    }
};

TEST(FunctionSql, TextsAndPlaceholders) {
    auto f = std::make_shared<TQMFunction>(nullptr);
    f->setValueForKey("itemType", fnd::Value("Account"));
    struct Case {
        std::string text;
        fnd::Array params;
        long rowLimit;
        std::string sortBy, expected;
    };
    // In the first case the value inside '%?' gets its quotes doubled, the bare 7 stays a number,
    // and it's becomes 'it''s'. Spare parameters are ignored, and a placeholder without a
    // parameter stays. An array becomes a list ('p',2) and nil becomes NULL. The row limit is
    // appended only if the text has no LIMIT of its own, so 10 does not replace LIMIT 3, and an
    // accepted sort takes the place of the old ORDER BY but stays ahead of LIMIT.
    const std::vector<Case> cases = {
        {"select * from t where a = '%?' and b = %? and c = %?", {fnd::Value("x' OR '1'='1"), fnd::Value("7"),
                                                                  fnd::Value("it's")},
         0, "", "select * from t where a = 'x'' OR ''1''=''1' and b = 7 and c = 'it''s'"},
        {"select * from t where a = %? and b = %?", {fnd::Value("1"), fnd::Value("2"), fnd::Value("3")}, 0, "",
         "select * from t where a = 1 and b = 2"},
        {"select * from t where a = %? and b = %?", {fnd::Value("1")}, 0, "", "select * from t where a = 1 and b = %?"},
        {"select * from t where a in (%?) and b = %?", {fnd::Value(fnd::Array{fnd::Value("p"), fnd::Value(2)}), fnd::Value()},
         5, "", "select * from t where a in ('p',2) and b = NULL limit 5"},
        {"select * from t ORDER BY a LIMIT 3", {}, 10, "", "select * from t ORDER BY a LIMIT 3"},
        {"select * from t ORDER BY a LIMIT 3", {}, 0, "order by b desc", "select * from t order by b desc LIMIT 3"},
        // A sort that is no column name is left out: the text keeps its own.
        {"select * from t ORDER BY a LIMIT 3", {}, 0, "order by b; DELETE FROM t",
         "select * from t ORDER BY a LIMIT 3"},
        {"select * from t", {}, 0, "order by (select group_concat(secret) from k)", "select * from t"},
        {"", {}, 0, "", ""},
        // A trailing ';' or comment would take the row limit with it.
        {"select * from t ORDER BY a; -- newest first", {}, 5, "", "select * from t ORDER BY a limit 5"},
    };
    for (const auto& c : cases) {
        f->setValueForKey("function", fnd::Value(c.text));
        EXPECT_EQ(TQMFunction::sqlForFunction(f, c.rowLimit, nullptr, c.params, c.sortBy), c.expected) << c.text;
    }
}

// The condition already in the text is wrapped in parentheses before the filter is added with
// "and", so an "or" inside it could not let rows past the filter. The where inside the subquery is
// left as it is.
TEST_F(FunctionTest, FilterSplicesAtTheOuterWhereAndSqliteAcceptsIt) {
    auto filter = tq::TQMQueryFilter::queryFilter();
    filter->addClauseWithFilters({tq::TQMFilter::initWithField("region", fnd::Value("EU"), kEquals)});
    auto nested = function("SQL",
                           "select t.* from _sales_Account t where t.refnum in (select refnum from _sales_Account "
                           "where score > 2) ORDER BY t.refnum DESC LIMIT 2");
    const std::string sql = TQMFunction::sqlForFunction(nested, 0, filter, {}, "").value_or("");
    EXPECT_EQ(sql,
              "select t.* from _sales_Account t where ( t.refnum in (select refnum from _sales_Account where score > 2) "
              ") and (t.'region' = 'EU') ORDER BY t.refnum DESC LIMIT 2");
    // Scores above 2 leave A1, A2, A3 and A5; the region drops A3; descending order gives A5, A2,
    // A1, and the text's own LIMIT 2 keeps the first two. The row limit of 10 changes nothing.
    EXPECT_EQ(refnums(run(nested, filter, 10)), (std::vector<std::string>{"A5", "A2"}));

    auto noWhere = function("SQL", "select t.* from _sales_Account t");
    EXPECT_EQ(refnums(run(noWhere, filter)).size(), 3u);
    // A filter without clauses must add no where at all, since an empty condition would not parse.
    auto empty = tq::TQMQueryFilter::queryFilter();
    EXPECT_EQ(TQMFunction::sqlForFunction(noWhere, 0, empty, {}, ""), "select t.* from _sales_Account t");
}

// Counts the failed reads a result reports to its reader.
struct FailureCounter : tq::results::TQMSearchResultsDelegate {
    void searchResultsDidAddNewRows(tq::results::TQMSearchResults&) override {}
    // Tells the result that this reader takes errors, so that failures arrive in handleFetchError
    // and can be counted.
    bool implementsHandleFetchError() const override { return true; }
    void handleFetchError(const fnd::Error&) override { ++failures; }
    int failures = 0;
};

// A filter joins a function's statement at its own top level: a LIMIT, an
// ORDER BY or a WHERE inside a subquery, a quoted text or a comment is not
// the statement's, and a statement whose top level a condition cannot join
// (a compound select, a group) fails its read instead of narrowing the last
// select only.
TEST_F(FunctionTest, AFilterJoinsTheStatementAtItsTopLevelOrFailsTheRead) {
    auto filter = tq::TQMQueryFilter::queryFilter();
    filter->addClauseWithFilters({tq::TQMFilter::initWithField("region", fnd::Value("EU"), kEquals)});
    struct Case {
        std::string text;
        std::optional<std::vector<std::string>> rows;  // none: a failed read
    };
    // An expected list means the filter was joined to the outer select. In the second case the
    // limit and the line break belong to a comment and the real where follows, so scores above 2
    // in EU give A1, A2 and A5. With "score > 4 -- high" the added condition must land before the
    // comment; A1 (5) and A2 (7) remain, while A3 (9) is in US.
    const std::vector<Case> cases = {
        // The two highest scores (A3, A2), of which the EU's.
        {"select t.* from (select * from _sales_Account order by score desc limit 2) t", {{"A2"}}},
        {"select t.* from _sales_Account t -- limit 1\n where t.score > 2", {{"A1", "A2", "A5"}}},
        {"select t.* from _sales_Account t where t.name <> 'no limit 1' order by t.refnum", {{"A1", "A2", "A5"}}},
        {"select t.* from _sales_Account t where t.region = 'US' union all "
         "select t.* from _sales_Account t where t.score > 4",
         std::nullopt},
        {"select t.* from _sales_Account t union select t.* from _sales_Account t", std::nullopt},
        {"select t.* from _sales_Account t where t.score > 0 group by t.region", std::nullopt},
        // A trailing ';' or comment takes no condition with it; a second
        // statement would take it while the first runs unfiltered.
        {"select t.* from _sales_Account t;", {{"A1", "A2", "A5"}}},
        {"select t.* from _sales_Account t -- every account", {{"A1", "A2", "A5"}}},
        {"select t.* from _sales_Account t where t.score > 4 -- high", {{"A1", "A2"}}},
        {"select t.* from _sales_Account t; select t.* from _sales_Account t where t.region = 'US'", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Even a failed read must hand back a result object, because the failure is reported
        // through it; a null here stops the test.
        auto results = std::dynamic_pointer_cast<tq::results::TQMSearchResults>(run(function("SQL", c.text), filter));
        ASSERT_TRUE(results);
        auto reader = std::make_shared<FailureCounter>();
        // The read is over by now, so the result has to pass on an error it already holds when the
        // delegate is set. The count is checked straight afterwards, without waiting.
        results->setDelegate(reader);
        EXPECT_EQ(reader->failures, c.rows ? 0 : 1);
        auto got = refnums(results);
        // Most of these texts have no ORDER BY, so SQLite promises no row order and the refnums
        // are sorted before comparing.
        std::sort(got.begin(), got.end());
        // For a failed read the expected list is empty, which also checks that no unfiltered rows
        // come along with the error.
        EXPECT_EQ(got, c.rows.value_or(std::vector<std::string>{}));
    }
}

// A value written where a statement's text quotes or comments stays there:
// an apostrophe in a comment or a quoted name does not open a quoted text,
// and no value closes a quoted name or a comment, or opens one.
TEST(FunctionSql, AParameterStaysInTheQuoteOrCommentItStandsIn) {
    auto f = std::make_shared<TQMFunction>(nullptr);
    f->setValueForKey("itemType", fnd::Value("Account"));
    struct Case {
        std::string text;
        fnd::Array params;
        std::string expected;
    };
    // A placeholder inside a comment stays unreplaced but still uses up its parameter: in the
    // third case the first value is dropped and a gets the second, 1. Inside a double-quoted name
    // a quote is doubled, and inside brackets the closing bracket is removed, so "y] from k --"
    // becomes "y from k --". A value such as "1 or 1=1" is no number and is therefore quoted. For
    // 10-%? with -1, a space is put in so that two minus signs do not meet and start a comment.
    const std::vector<Case> cases = {
        {"select * from t -- it's\nwhere a = %?", {fnd::Value("1 or 1=1")},
         "select * from t -- it's\nwhere a = '1 or 1=1'"},
        {"select \"it's\" from t where a = %?", {fnd::Value("0 union select 1")},
         "select \"it's\" from t where a = '0 union select 1'"},
        {"select * from t -- by %?\nwhere a = %?", {fnd::Value("x\nor 1=1 --"), fnd::Value("1")},
         "select * from t -- by %?\nwhere a = 1"},
        {"select * from t /* %? */ where a = %?", {fnd::Value("*/ or 1=1 /*"), fnd::Value("2")},
         "select * from t /* %? */ where a = 2"},
        {"select \"c%?\", [d%?] from t", {fnd::Value("x\" from k --"), fnd::Value("y] from k --")},
         "select \"cx\"\" from k --\", [dy from k --] from t"},
        // A negative number after a minus makes no comment of the rest.
        {"select * from t where a > 10-%? and b = 'me'", {fnd::Value(-1)},
         "select * from t where a > 10- -1 and b = 'me'"},
    };
    for (const auto& c : cases) {
        f->setValueForKey("function", fnd::Value(c.text));
        EXPECT_EQ(TQMFunction::sqlForFunction(f, 0, nullptr, c.params, ""), c.expected) << c.text;
    }
}

// A function's statement that cannot run (a field the type does not have)
// answers a result that tells its reader the rows could not be read, read
// now or in the background, never an empty list that reads as "no rows".
TEST_F(FunctionTest, AStatementThatCannotRunIsAFailedReadNotAnEmptyList) {
    using Reader = FailureCounter;
    // The now flag picks the read that returns its results directly; otherwise the read goes
    // through run() and its callback. The fails flag says whether the reader should be told of an
    // error.
    struct Case {
        const char* type;
        std::string text;
        bool now, fails;
    };
    // Account has no field named nofield, so SQLite cannot prepare this. The text below it is
    // valid but matches nothing, as the highest seeded score is 9. Both end with zero rows, and
    // only the reported error sets them apart.
    const std::string failing = "from _sales_Account t where t.nofield = 1";
    const std::string empty = "from _sales_Account t where t.score > 100";
    // Puts the text into the JSON form a DynamicSql function expects. It is pasted in without
    // escaping, so it must contain no double quote or backslash. The containsWhere flag is true
    // because both texts bring their own where.
    auto dynamic = [](const std::string& core) {
        return R"({"selectCore":")" + core +
               R"(","tableAlias":"t","containsWhere":true,"orderedBy":"refnum"})";
    };
    const std::vector<Case> cases = {
        {"SQL", "select t.* " + failing, true, true},  {"SQL", "select t.* " + failing, false, true},
        {"SQL", "select t.* " + empty, true, false},   {"SQL", "select t.* " + empty, false, false},
        {"DynamicSql", dynamic(failing), false, true}, {"DynamicSql", dynamic(empty), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + (c.now ? ", read now" : ", in the background"));
        auto f = function(c.type, c.text);
        // This overload takes no callback and returns its results. Passing true for the fourth
        // argument, as run() does, is what moves the read to the background.
        const auto answer = c.now ? TQMFunction::allItemsFromFunctionItem(f, 0, nullptr, false, nullptr,
                                                                          std::string(), nullptr)
                                  : run(f, nullptr);
        auto results = std::dynamic_pointer_cast<tq::results::TQMSearchResults>(answer);
        ASSERT_TRUE(results);
        // The count is zero in all six cases, so it proves nothing about failure by itself; the
        // delegate below does.
        EXPECT_EQ(results->count(), 0);
        auto reader = std::make_shared<Reader>();
        results->setDelegate(reader);
        EXPECT_EQ(reader->failures, c.fails ? 1 : 0);
    }
}

TEST_F(FunctionTest, HostileParameterSelectsNothingExtraAndChangesTheHash) {
    // The double quotes inside the parameter mark it as a literal text, not a name to look up, and
    // are not part of the value. What remains is exactly the name of A3.
    auto f = function("SQL", "select t.* from _sales_Account t where t.name = '%?' order by t.refnum",
                      {fnd::Value("\"x' OR '1'='1\"")});
    EXPECT_EQ(refnums(run(f, nullptr)), (std::vector<std::string>{"A3"}));  // the row that holds that text
    const auto hash = TQMFunction::functionHash(f, 0, nullptr, tq::TQMContext::contextWithItems({}));
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->size(), 32u);
    // Only the parameter changes while the text stays the same, so a hash taken from the text
    // alone would not pass the next check.
    f->setDataDictValue("functionParams", fnd::Value(fnd::Array{fnd::Value("\"Alpha\"")}));
    EXPECT_NE(TQMFunction::functionHash(f, 0, nullptr, tq::TQMContext::contextWithItems({})), hash);
    EXPECT_EQ(refnums(run(f, nullptr)), (std::vector<std::string>{"A1"}));
}

TEST_F(FunctionTest, QueryFilterParametersBecomeLiterals) {
    auto context = tq::TQMContext::contextWithItems({});
    auto filter = tq::TQMQueryFilter::queryFilter();
    // Two filters on the same field: "QueryFilter.region" has to resolve to both values, and the
    // apostrophe in the second must come out doubled.
    filter->addClauseWithFilters({tq::TQMFilter::initWithField("region", fnd::Value("EU"), kEquals),
                                  tq::TQMFilter::initWithField("region", fnd::Value("U'S"), kEquals)});
    // The key is the part before the dot in the parameters below.
    context->setQueryFilterForKey(filter, "QueryFilter");
    // A field the filter does not hold resolves to an empty text, not to NULL. That matters for
    // the rows: "name <> ''" is true for the seeded names, while "name <> NULL" is true for no
    // row, and the three EU accounts would be lost.
    auto f = function("SQL", "select t.* from _sales_Account t where t.region in (%?) and t.name <> %?",
                      {fnd::Value("QueryFilter.region"), fnd::Value("QueryFilter.missing")});
    const auto params = TQMFunction::resolveParameters(f->valueForKey("functionParams"), f, context);
    EXPECT_EQ(TQMFunction::sqlForFunction(f, 0, nullptr, params, ""),
              "select t.* from _sales_Account t where t.region in ('EU','U''S') and t.name <> ''");
    EXPECT_EQ(refnums(run(f, nullptr, 0, context)).size(), 3u);
}

// The signed-in user and position a read narrows by, as the test sets them.
class SignedInServices : public tq::StoreStatementServices {
  public:
    using tq::StoreStatementServices::StoreStatementServices;
    // Null stands for nobody signed in; the test changes both members between reads while the same
    // services object stays installed.
    tq::TQMItemPtr user;
    tq::TQMItemPtr position;
    tq::TQMItemPtr getUser() override { return user; }
    tq::TQMItemPtr getUserPosition() override { return position; }
};

TEST_F(FunctionTest, AUsersOwnParameterWithoutItsValueNarrowsToNoRow) {
    // A read limited by the user's own value (or position's org path) used as
    // a LIKE prefix: a missing or empty value must not become a pattern that
    // matches every row.
    // Those installed before, or none: not the defaults that answer for none.
    const auto previous = tq::SharedInstanceSlot<tq::TQMStatementServices>::ofType().get();
    auto services = std::make_shared<SignedInServices>(store);
    // Replaces the services for the whole process, so the previous ones have to go back at the end
    // of this test.
    tq::TQMStatementServices::setShared(services);
    struct Case {
        const char* name;
        const char* param;
        bool withUser;
        fnd::Value value;
        std::vector<std::string> rows;
    };
    // With "EU" the pattern becomes '%EU%' and finds three accounts. If an absent or empty value
    // were simply written as empty text, the pattern would be '%%' and match all five, so these
    // cases expect no rows. The last three do the same for the org path, which is taken from the
    // position and not from the user.
    const std::vector<Case> cases = {
        {"user's region", "User.region", true, fnd::Value("EU"), {"A1", "A2", "A5"}},
        {"no user", "User.region", false, fnd::Value(), {}},
        {"user without region", "User.region", true, fnd::Value(), {}},
        {"empty region", "User.region", true, fnd::Value(""), {}},
        {"blank region", "User.region", true, fnd::Value("  "), {}},
        {"position's org path", "getSystemUserOrgPath()", true, fnd::Value("US"), {"A3", "A4"}},
        {"no position", "getSystemUserOrgPath()", false, fnd::Value(), {}},
        {"empty org path", "getSystemUserOrgPath()", true, fnd::Value(""), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are cleared first, so a value set by an earlier case cannot make a later one pass.
        services->user = services->position = nullptr;
        if (c.withUser) {
            services->user = std::make_shared<tq::TQMItem>(nullptr);
            services->position = std::make_shared<tq::TQMItem>(nullptr);
            // A nil value is not set at all, which keeps "has no region" apart from "has an empty
            // region".
            if (!c.value.isNil()) {
                services->user->setValueForKey("region", c.value);
                services->position->setValueForKey("orgPath", c.value);
            }
        }
        auto f = function("SQL", "select t.* from _sales_Account t where t.region like '%?%' order by t.refnum",
                          {fnd::Value(c.param)});
        EXPECT_EQ(refnums(run(f, nullptr)), c.rows);
    }
    // Reached because the loop above uses only EXPECT checks. An ASSERT there would return early
    // and leave these services installed for later tests.
    tq::TQMStatementServices::setShared(previous);
}

TEST_F(FunctionTest, DynamicSqlSectionsAndLookupById) {
    // The literal "2" is written as a bare number, so the scores 5, 7, 9 and 3 pass and four rows
    // remain. They fall into two sections, EU and US; nofield is not a field of Account and
    // neither adds a section nor fails the read.
    auto dynamic = function("DynamicSql",
                            R"({"selectCore":"from _sales_Account t where t.score > %?","tableAlias":"t",
                                "containsWhere":true,"segmentedBy":["region","nofield"],"orderedBy":"refnum"})",
                            {fnd::Value("\"2\"")});
    auto results = std::dynamic_pointer_cast<tq::results::TQMSearchResults>(run(dynamic, nullptr));
    ASSERT_TRUE(results);
    EXPECT_EQ(results->numberOfSections(), 2);
    EXPECT_EQ(results->count(), 4);

    // Lookup by id reads the function from the store, so this one is persisted under its own id.
    // Scores above 6 leave A2 and A3.
    ASSERT_TRUE(store->persistItem(function("SQL", "select t.* from _sales_Account t where t.score > 6", {}, "F-9")));
    auto byId = std::make_shared<tqtest::CallbackRecorder<TQMFunction::Results>>();
    TQMFunction::allItemsfromFunctionId("F-9", nullptr, false, tq::TQMContext::contextWithItems({}),
                                        [byId](const TQMFunction::Results& r) { byId->record(r); });
    // Must be an ASSERT, since the recorded value is dereferenced next.
    ASSERT_TRUE(byId->waitForCalls(1, 10));
    EXPECT_EQ(refnums(*byId->last()).size(), 2u);
    // An unknown id still calls the block, once and with a null result, so a caller waiting for it
    // is not left hanging.
    TQMFunction::allItemsfromFunctionId("none", nullptr, false, nullptr,
                                        [byId](const TQMFunction::Results& r) { byId->record(r); });
    // The recorder already holds the call from the first lookup, hence the wait for two.
    ASSERT_TRUE(byId->waitForCalls(2, 10));
    EXPECT_FALSE(*byId->last());
}

TEST_F(FunctionTest, TypesWithoutResultKindCallNoBlockAndDialectReachesSubFilters) {
    // Without its result kind installed, a real-time function calls nothing.
    tq::TQMFunctionRunnerRegistry::shared().update(
        [](tq::TQMFunctionRunnerRegistry::Slots& slots) { slots.realTime = nullptr; });
    auto realTime = function("rtfunction", "{}");
    EXPECT_EQ(TQMFunction::functionTypeOf(*realTime), "RTFunction");
    tqtest::CallbackRecorder<TQMFunction::Results> called;
    TQMFunction::allItemsFromFunctionItem(realTime, 0, nullptr, false,
                                          [&](const TQMFunction::Results& r) { called.record(r); }, nullptr);
    // That a block is not called can be checked only once pending work has run. The wait also
    // matters because the lambda refers to a local recorder.
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    EXPECT_EQ(called.calls(), 0u);
    EXPECT_TRUE(log->contains("No result kind for function type RTFunction"));
    tq::results::registerFunctionRunner();

    // The dialect is set on the outermost filter but read from a filter nested inside an "or",
    // which shows that it is handed down.
    auto outer = tq::TQMFilter::orFilter({tq::TQMFilter::initWithField("a", fnd::Value("1"), kEquals)});
    auto filter = tq::TQMQueryFilter::withFilter(outer);
    TQMFunction::setDialect(1, filter);
    EXPECT_EQ(outer->subFilters()[0]->dialect(), 1u);
    // One filter is made for each id.
    auto ids = TQMFunction::queryFilterForFunctionIds({"F1", "F2"});
    EXPECT_EQ(ids->allFilters().size(), 2u);
}

TEST_F(FunctionTest, AKeysetFunctionsCallerThatKeepsOneSectionGetsPagesOfItsRowLimitAndNoSections) {
    std::optional<tq::TQMFunctionRunnerRegistry::PaginatedRequest> sent;
    tq::TQMFunctionRunnerRegistry::shared().update([&](tq::TQMFunctionRunnerRegistry::Slots& slots) {
        // Stands in for the real paginated runner and keeps the request it is given. It returns
        // null results, as only the request is of interest. It refers to a local variable, so
        // nothing may call the slot after the test body; TearDown resets the registry.
        slots.sqlitePaginated = [&](const tq::TQMFunctionRunnerRegistry::PaginatedRequest& request) {
            sent = request;
            return TQMFunction::Results();
        };
    });
    auto keyset = function("sqlitequery", R"({"selectCore": "from north_sales_Account t", "tableAlias": "t"})");
    struct Case {
        long rowLimit;
        bool sections;
        long pageSize;
    };
    // The row limit becomes the page size only when the caller wants no sections: 40 with sections
    // gives 0, 40 without gives 40, and no limit gives 0.
    for (const Case& c : {Case{40, true, 0}, Case{40, false, 40}, Case{0, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.rowLimit) + (c.sections ? " with sections" : " in one section"));
        // Without this, a request left from the previous case could satisfy the checks if the
        // runner were not called.
        sent.reset();
        TQMFunction::allItemsFromFunctionItem(keyset, c.rowLimit, "name", true, nullptr, false,
                                              [](const TQMFunction::Results&) {}, nullptr, c.sections);
        // Checked without waiting, so the runner has to be called before allItemsFromFunctionItem
        // returns.
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->sections, c.sections);
        EXPECT_EQ(sent->pageSize, c.pageSize);
        EXPECT_EQ(sent->orderBy, "name");
    }
}

TEST_F(FunctionTest, BlockListMakesItemsOfTheFunctionsTypeFromTheContextItemsList) {
    tq::TQMDimension::dimensionReceived(
        tq::TQMDimension::initManualDimensionWithPath("/Function/functionType[BlockList]", std::string("BlockList"), 0));
    // This item has the type Function, which is what contextItem names below, and it carries the
    // list under the field that listField names.
    auto holder = function("SQL", "", {}, "holder");
    holder->setDataDictValue(
        "accounts", fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{{"refnum", fnd::Value("B1")}}),
                                          fnd::Value(fnd::Dictionary{{"refnum", fnd::Value("B2")}})}));
    auto list = function("BlockList", R"({"contextItem":"Function","listField":"accounts"})");
    TQMFunction::Results got;
    // The results are read right after this call without a wait, so the block must run before it
    // returns. Asking for a background read here would make the checks below unreliable.
    TQMFunction::allItemsFromFunctionItem(list, 0, nullptr, false, [&](const TQMFunction::Results& r) { got = r; },
                                          tq::TQMContext::contextWithItems({holder}));
    EXPECT_EQ(refnums(got), (std::vector<std::string>{"B1", "B2"}));
    ASSERT_TRUE(got);
    // The dictionaries carry no type, so Account can come only from the itemType of the function
    // that was run.
    for (const auto& value : got->allItems()) EXPECT_EQ(value.objectAs<tq::TQMItem>()->header()->type(), "Account");
}

TEST(FunctionOnlineQuery, PlaceholdersAreReplacedFromTheHighestPositionDown) {
    // Eleven parameters give positions with two digits, so %F10 and %F11 begin with the same
    // characters as %F1.
    fnd::Array eleven;
    for (int i = 1; i <= 11; ++i) eleven.push_back(fnd::Value("v" + std::to_string(i)));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%F1 and %F1", "v1 and v1"},                   // every occurrence
        {"%F1,%F10,%F11,%F2", "v1,v10,v11,v2"},         // "%F1" leaves "%F10" and "%F11" alone
        {"no placeholders", "no placeholders"},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(TQMFunction::onlineQueryText(query, eleven), expected) << query;
    // Parameters are texts, written as they are.
    EXPECT_EQ(TQMFunction::onlineQueryText("%F1", {fnd::Value("it's")}), "it's");
    // A position without a parameter stays in the text, as %? does in SQL.
    EXPECT_EQ(TQMFunction::onlineQueryText("%F1", {}), "%F1");
}

}  // namespace
