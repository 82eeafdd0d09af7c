// "POST /tz/api/data/sqlQuery" over the "paging" dataset: the relational
// replica built at seeding and kept in step, the server dialect's functions
// and rewrites, the authorizer, stored procedures and items with blocks.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "syncserver/TestServer.h"

namespace syncserver::testing {
namespace {

// Sends SQL to the server as a client would and compares the rows with what the dataset holds. The
// statements run against a relational copy of the items, with main tables for the rows and block
// tables for their nested lists. post() sends a statement and returns the raw reply, for tests
// that look at refusals; rows() builds on it for statements that must succeed. Both use the login
// in token_, which has to be renewed when a test resets the server. Tests that change items go
// through the server object and then read the effect back by SQL.
class SqlQueryEndpointTest : public LoopbackServerTest {
  protected:
    void SetUp() override {
        SyncServerOptions options;
        options.datasetFolder = fixtureDataset("paging");
        ASSERT_NO_FATAL_FAILURE(startServer(options));
        token_ = loginToken(port(), "alice", "alice-pw", "D1");
        ASSERT_FALSE(token_.empty());
    }
    // The SQL is encoded here because it holds characters such as "%" and "+" that a form treats
    // specially. "extra" is appended as it stands, so it must start with "&" and be encoded
    // already. An empty token stands for alice's login.
    TestResponse post(const std::string& sql, const std::string& extra = {}, const std::string& token = {},
                      const std::string& community = "Acme") {
        return formPost(port(), "/tz/api/data/sqlQuery",
                        "query=" + fnd::urlEncodeForm(sql) + "&community=" + fnd::urlEncodeForm(community) + extra,
                        token.empty() ? token_ : token);
    }
    // Errors come as an object with an "error" field, so the array check catches them as well as
    // the status does.
    fnd::Value rows(const std::string& sql, const std::string& extra = {}) {
        const auto reply = post(sql, extra);
        EXPECT_EQ(reply.status, 200) << sql << "\n" << reply.body;
        const fnd::Value parsed = fnd::Json::parse(reply.body);
        EXPECT_TRUE(parsed.isArray()) << reply.body;
        return parsed;
    }
    std::vector<std::string> column(const fnd::Value& list, const std::string& name) {
        std::vector<std::string> out;
        for (const auto& row : list.array()) out.push_back(row[name].stringValue());
        return out;
    }
    std::string token_;
};

TEST_F(SqlQueryEndpointTest, SectionsAndKeysetPagesOfTheReplicaMatchOneOrderedQuery) {
    const fnd::Value sections = rows(
        "select count(*) as count, upper(left(t.name, 1)) as section from Acme_main_Customer t "
        "group by upper(left(t.name, 1)) order by 2 ASC NULLS FIRST");
    std::int64_t total = 0;
    std::map<std::string, std::int64_t> bySection;
    for (const auto& row : sections.array()) {
        total += row["count"].integerValue();
        // A null section gets a key of its own, so it cannot be mixed up with an empty text.
        bySection[row["section"].isNull() ? "<null>" : row["section"].stringValue()] = row["count"].integerValue();
    }
    EXPECT_EQ(total, 1200);
    EXPECT_EQ(bySection["<null>"], 20);
    // Names that begin with an apostrophe; they also put the quoting in the paged walk below to
    // the test.
    EXPECT_EQ(bySection["'"], 20);
    EXPECT_GE(bySection["M"], 600);
    EXPECT_GT(bySection.size(), 20u) << "names over many letters";
    EXPECT_EQ(sections[0]["section"].isNull(), true) << "NULLS FIRST";

    // Keyset continuation by (name, h_clientId), as the client pages: every
    // row once, in the order of one query, across the 600 equal names.
    const std::string order = " ORDER BY t.name ASC NULLS FIRST, t.h_clientId ASC NULLS FIRST";
    // One unpaged query gives the order that the pages must reproduce.
    const auto whole = column(rows("SELECT t.* from Acme_main_Customer t" + order), "h_clientId");
    ASSERT_EQ(whole.size(), 1200u);
    // Makes an SQL literal by doubling each apostrophe: O'Neil becomes 'O''Neil'.
    auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    };
    std::vector<std::string> walked;
    fnd::Value last;
    // 1200 rows in pages of 250 make five pages, the last with 200; the bound of ten only stops a
    // walk that never gets a short page.
    for (int page = 0; page < 10; ++page) {
        std::string where;
        if (!last.isNil()) {
            // Nulls come first, so after a row without a name there remain all named rows and the
            // unnamed ones with a greater id. After a named row there remain greater names, and
            // equal names with a greater id. The null case needs its own form because a comparison
            // with NULL is never true in SQL, and the walk would end early.
            const std::string id = quoted(last["h_clientId"].stringValue());
            where = last["name"].isNull()
                        ? " WHERE ((t.name IS NOT NULL) OR ((t.name IS NULL) AND (t.h_clientId > " + id + ")))"
                        : " WHERE ((t.name > " + quoted(last["name"].stringValue()) + ") OR ((t.name = " +
                              quoted(last["name"].stringValue()) + ") AND (t.h_clientId > " + id + ")))";
        }
        const fnd::Value list = rows("SELECT t.* from Acme_main_Customer t" + where + order + " LIMIT 250");
        for (const auto& id : column(list, "h_clientId")) walked.push_back(id);
        if (list.count() < 250) break;
        last = list[list.count() - 1];
    }
    // Comparing the whole lists catches a skipped row, a repeated row and a wrong order alike.
    EXPECT_EQ(walked, whole);
}

TEST_F(SqlQueryEndpointTest, ServerDialectFunctionsRewritesListsBlocksAndDates) {
    struct Case {
        std::string sql;
        std::size_t count;
    };
    // The counts depend on the dataset and change with it. The two date cases fit together:
    // 1710288000 is 2024-03-13 00:00 UTC, 32 orders are at or after it and 28 are before 10:00
    // that day, which gives the 60 seeded orders with none in between.
    const std::vector<Case> cases{
        // "%%" inside a literal is one "%": a value's percent sign doubled by the client.
        {"select t.h_clientId from Acme_main_Customer t where t.name like '%%iller%%'", 600},
        {"select t.h_clientId from Acme_main_Customer t where t.name like '''Q%%'", 20},
        {"select t.h_clientId from Acme_main_Customer t where (true) and CAST(t.score as citext) = '0'", 11},
        {"select t.h_clientId from Acme_main_Customer t where (t.h_clientId in (select clientId from TQM_lists lists "
         "where lists.type = t.h_type and lists.listField = 'tags' and lists.listValue = 'vip'))",
         24},
        {"select t.h_clientId from Acme_main_Order t where (t.h_id in (select block.parent_id from "
         "Acme_block_OrderLine block where block.parent_type = 'Order' and block.parent_fieldName = 'lines' and "
         "block.sku = 'S-1'))",
         12},
        {"select t.h_clientId from Acme_main_Customer t where t.region in (select dim.path from "
         "Acme_dimension_Dimension dim where dim.level like '/Region/region%%' and dim.display = 'West')",
         300},
        {"select t.h_clientId from Acme_main_Customer t order by (select sortOrder from Acme_dimension_Dimension "
         "where path = t.region) ASC NULLS FIRST, region ASC NULLS FIRST, h_id ASC NULLS FIRST",
         1200},
        {"select t.h_clientId from Acme_main_Order t where t.placedAt >= to_timestamp('1710288000')", 32},
        {"select t.h_clientId from Acme_main_Order t where t.placedAt < '2024-03-13 10:00:00'", 28},
    };
    for (const auto& c : cases) EXPECT_EQ(rows(c.sql).count(), c.count) << c.sql;

    // Dates come back as the ISO texts items carry.
    const fnd::Value order = rows("select t.* from Acme_main_Order t where t.h_clientId = 'o001'");
    // Required before the row is read, as the checks below index into it.
    ASSERT_EQ(order.count(), 1u);
    EXPECT_EQ(order[0]["placedAt"].stringValue(), "2024-03-02T10:00:00Z");
    EXPECT_EQ(order[0]["h_id"].stringValue(), "ORD-001");
    EXPECT_TRUE(order[0]["lines"].isNull()) << "block values live in the block table";
    // "Ö" takes two bytes in UTF-8, so a left() that counted bytes would return it alone;
    // characters are what counts.
    EXPECT_EQ(rows("select left('Ölberg', 2) as l, left('abc', -1) as m")[0]["l"].stringValue(), "Öl");
}

TEST_F(SqlQueryEndpointTest, FaultBlocksAnswersItemsWithTheirBlocks) {
    // With these extra fields the reply holds items with "headers" and "data" in place of flat
    // rows, and the block lines are put back under their parent.
    const fnd::Value items = rows("select t.* from Acme_main_Order t where t.total < 30 order by h_clientId",
                                  "&itemType=Order&itemCategory=main&faultBlocks=true");
    ASSERT_EQ(items.count(), 2u);
    EXPECT_EQ(items[0]["headers"]["clientId"].stringValue(), "o001");
    EXPECT_EQ(items[0]["headers"]["type"].stringValue(), "Order");
    ASSERT_EQ(items[0]["data"]["lines"].count(), 2u);
    // The lines keep their order within the item, so index 1 is the second line.
    EXPECT_EQ(items[0]["data"]["lines"][1]["sku"].stringValue(), "X-1");
}

TEST_F(SqlQueryEndpointTest, TheAuthorizerConfinesStatementsToReadingTheCommunitysTables) {
    struct Case {
        std::string sql;
        int status;
        std::string error;
    };
    // Statements that write, reach for other tables or load code get 403, while allowed ones that
    // cannot be run, such as a read of an unknown table, get 400. In "select 1; delete ..." the
    // harmless first statement must not let the second through.
    const std::vector<Case> cases{
        {"delete from Acme_main_Customer", 403, "forbidden_statement"},
        {"update Acme_main_Customer set name = 'x'", 403, "forbidden_statement"},
        {"select * from sqlite_master", 403, "forbidden_statement"},
        {"pragma table_info(Acme_main_Customer)", 403, "forbidden_statement"},
        {"attach database 'elsewhere.db' as other", 403, "forbidden_statement"},
        {"select load_extension('libevil')", 403, "forbidden_statement"},
        {"select 1; delete from Acme_main_Customer", 403, "forbidden_statement"},
        {"create table Acme_main_X (a)", 403, "forbidden_statement"},
        {"select * from Acme_main_Nothing", 400, "sql_error"},
        {"select from where", 400, "sql_error"},
        {"", 400, "sql_error"},
    };
    for (const auto& c : cases) {
        const auto reply = post(c.sql);
        EXPECT_EQ(reply.status, c.status) << c.sql;
        EXPECT_EQ(fnd::Json::parse(reply.body)["error"].stringValue(), c.error) << c.sql;
    }
    // The refusals alone would not show that the delete had no effect; the full count does.
    EXPECT_EQ(rows("select count(*) as n from Acme_main_Customer")[0]["n"].integerValue(), 1200)
        << "nothing was changed";

    // A user whose roles exclude orders may not read them.
    const std::string clerk = loginToken(port(), "clerk", "clerk-pw", "D2");
    ASSERT_FALSE(clerk.empty());
    // The clerk belongs to the same community and may read customers, so the 403 comes from the
    // roles.
    EXPECT_EQ(post("select * from Acme_main_Order", {}, clerk).status, 403);
    EXPECT_EQ(post("select count(*) from Acme_main_Customer", {}, clerk).status, 200);
    // Token and community.
    EXPECT_EQ(post("select 1", {}, "not-a-token").status, 401);
    // A valid login with the wrong community gives 403; an unknown token gives 401.
    EXPECT_EQ(post("select 1", {}, {}, "Other").status, 403);

    // The export's statement runs under the same rules.
    EXPECT_EQ(formPost(port(), "/tz/api/batch/export", "jobName=j&sqlQuery=delete+from+Acme_main_Customer", token_)
                  .status,
              403);
    // No notification address is sent, and the job is still accepted, so only the statement
    // decides here.
    EXPECT_EQ(formPost(port(), "/tz/api/batch/export", "jobName=j&sqlQuery=select+*+from+Acme_main_Order", token_)
                  .status,
              200);
}

TEST_F(SqlQueryEndpointTest, TheReplicaFollowsEveryItemChange) {
    // The condition is pasted in after "where", so it can't be empty; "1 = 1" counts all rows.
    auto count = [&](const std::string& where) {
        return rows("select count(*) as n from Acme_main_Order t where " + where)[0]["n"].integerValue();
    };
    fnd::Value order = fnd::Json::parse(
        R"({"headers": {"type": "Order", "id": "ORD-900", "clientId": "o900"},
            "data": {"orderNo": "O-900", "total": 1.5, "lines": [{"sku": "NEW", "quantity": 1}]}})");
    ASSERT_TRUE(server_->putItem("Acme", order));
    EXPECT_EQ(count("t.h_clientId = 'o900'"), 1);
    EXPECT_EQ(rows("select * from Acme_block_OrderLine b where b.sku = 'NEW'")[0]["parent_id"].stringValue(),
              "ORD-900")
        << "block rows are keyed by the parent's server id";

    // The headers stay the same, so the second put replaces the order. Its empty "lines" must also
    // remove the block row written by the first put.
    order.set("data", fnd::Json::parse(R"({"orderNo": "O-900", "total": 2.5, "lines": []})"));
    ASSERT_TRUE(server_->putItem("Acme", order));
    EXPECT_EQ(count("t.total = 2.5 and t.h_clientId = 'o900'"), 1);
    EXPECT_EQ(rows("select * from Acme_block_OrderLine b where b.sku = 'NEW'").count(), 0u);

    // Deletion goes by the client id o001, while the block rows are looked up by that order's
    // server id, ORD-001.
    ASSERT_TRUE(server_->deleteItem("Acme", "Order", "o001"));
    EXPECT_EQ(count("t.h_clientId = 'o001'"), 0);
    EXPECT_EQ(rows("select * from Acme_block_OrderLine b where b.parent_id = 'ORD-001'").count(), 0u);

    ASSERT_TRUE(server_->truncateType("Acme", "Order"));
    // 60 seeded, less o001 and plus o900, still make 60: truncateType leaves these rows in the
    // table.
    EXPECT_EQ(count("1 = 1"), 60) << "59 seeded, one put";
    std::string error;
    ASSERT_TRUE(server_->reset(&error)) << error;
    // A new login follows the reset, stored in token_ because the queries below take it from
    // there.
    token_ = loginToken(port(), "alice", "alice-pw", "D1");
    EXPECT_EQ(count("t.h_clientId = 'o900'"), 0);
    // The reset goes back to the seed: o900 is gone and the deleted o001 is there again.
    EXPECT_EQ(count("1 = 1"), 60);
}

TEST_F(SqlQueryEndpointTest, StoredProceduresPageTheirCannedRowsByTheFilledTemplate) {
    std::vector<std::string> seen;
    std::string key, id;
    // 250 rows in pages of 100 come as 100, 100 and 50, and the short third page ends the loop.
    for (int page = 0; page < 5; ++page) {
        const fnd::Value list = rows("SELECT t.* from recent_orders(100, 'orderNo', '" + key + "', '" + id +
                                     "', FALSE) t LIMIT 100");
        for (const auto& no : column(list, "orderNo")) seen.push_back(no);
        if (list.count() < 100) break;
        // The next call is filled with the last row's sort value and client id, the same two
        // values that order the rows.
        key = list[list.count() - 1]["orderNo"].stringValue();
        id = list[list.count() - 1]["h_clientId"].stringValue();
    }
    ASSERT_EQ(seen.size(), 250u);
    // FALSE asks for descending order, so the walk runs from the highest number down to R-0001.
    EXPECT_EQ(seen.front(), "R-0250");
    EXPECT_EQ(seen.back(), "R-0001");
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 250u);
    // With TRUE the order ascends, and the seed row R-0240 is left out, so the result starts with
    // R-0241. The function may return up to 250 rows; the LIMIT outside it cuts them to five.
    const fnd::Value ascending = rows("SELECT t.* from recent_orders(250, 'orderNo', 'R-0240', 'ro240', TRUE) t LIMIT 5");
    EXPECT_EQ(column(ascending, "orderNo"),
              (std::vector<std::string>{"R-0241", "R-0242", "R-0243", "R-0244", "R-0245"}));
}

}  // namespace
}  // namespace syncserver::testing
