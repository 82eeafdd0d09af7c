// The number sequence and export endpoints, and the push socket's token
// check, spoken to over HTTP.
#include <gtest/gtest.h>

#include "syncserver/FormFields.h"
#include "syncserver/TestServer.h"

namespace syncserver::testing {
namespace {

using Block = std::pair<std::int64_t, std::int64_t>;

// Drives a live server over loopback HTTP and checks both the replies and what the server object
// reports afterwards, such as its recorded jobs, request log and open sockets. Each test gets a
// server of its own from SetUp, so counters and logs start fresh. A test first logs in, then
// passes the token through a small request helper of its fixture. Sequences, exports and push
// upgrades run on the default dataset, and the canned online queries on "relations".
class ApiEndpointsTest : public LoopbackServerTest {
  protected:
    void SetUp() override { startServer({}); }
    // The query goes into the URL as given, so malformed ones reach the server; the whole reply is
    // returned for callers that check the status.
    TestResponse next(const std::string& token, const std::string& query) {
        return request(port(), "GET", "/tz/api/sequence/next?" + query, {{"Authorization", "Bearer " + token}});
    }
};

TEST_F(ApiEndpointsTest, SequenceBlocksFollowEachOtherAcrossDevicesAndSizesAreChecked) {
    const std::string one = loginToken(port(), "alice", "alice-pw", "D1");
    const std::string two = loginToken(port(), "boss", "boss-pw", "D2");
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(two.empty());
    // Ranges include both ends: 250 keys from 1000 end at 1249.
    auto block = [&](const std::string& token, const std::string& name, int size) {
        const auto reply = fnd::Json::parse(next(token, "sequenceName=" + name + "&size=" + std::to_string(size)).body);
        return Block(reply["sequenceStart"].integerValue(), reply["sequenceEnd"].integerValue());
    };
    EXPECT_EQ(block(one, "primaryKey", 250), Block(1000, 1249))
        << "the fixture's start";
    // Devices draw from one counter per name, so boss continues after alice's 1249: 1250 to 1250 +
    // 250 - 1 = 1499.
    EXPECT_EQ(block(two, "primaryKey", 250), Block(1250, 1499));
    // Another name has a counter of its own, still at 1; a block of one starts and ends on the
    // same key.
    EXPECT_EQ(block(one, "transactionId", 1), Block(1, 1));

    // 0 and 10001 lie just outside the accepted sizes, whose upper limit of 10000 is checked
    // below.
    for (const char* query : {"sequenceName=a&size=0", "sequenceName=a&size=10001", "sequenceName=a&size=x",
                              "sequenceName=a", "size=10"})
        EXPECT_EQ(next(one, query).status, 400) << query;
    EXPECT_EQ(next(one, "sequenceName=a&size=10000").status, 200);
    EXPECT_EQ(next("nope", "sequenceName=a&size=1").status, 401);

    // The script repeats the block handed out last, where the counter alone would give 1500 to
    // 1749.
    server_->setSequenceScript(SequenceScript::OverlapPrevious);
    EXPECT_EQ(block(one, "primaryKey", 250), Block(1250, 1499));
}

TEST_F(ApiEndpointsTest, ExportJobsAreRecordedOnlyForTheUsersOwnAddress) {
    const std::string token = loginToken(port(), "alice", "alice-pw", "D1");
    const auto foreign =
        formPost(port(), "/tz/api/batch/export", "jobName=j&notificationEmail=eve%40example.test", token);
    // The token is valid, so the answer is 403 and not 401: the address is not alice's.
    EXPECT_EQ(foreign.status, 403);
    // Nothing may be recorded for the refusal, or the count of 1 below would be wrong.
    EXPECT_TRUE(server_->exportJobs().empty());
    const auto accepted = formPost(port(), "/tz/api/batch/export",
                                   "jobName=j1&sqlQuery=SELECT+1&notificationEmail=alice%40example.test", token);
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(fnd::Json::parse(accepted.body)["status"].stringValue(), "Accepted");
    ASSERT_EQ(server_->exportJobs().size(), 1u);
    EXPECT_EQ(fieldValue(server_->exportJobs()[0].form, "sqlQuery"), "SELECT 1");
    EXPECT_EQ(formPost(port(), "/tz/api/batch/export", "jobName=j").status, 401);
}

TEST_F(ApiEndpointsTest, PushUpgradesNeedALiveSessionAndTheLogNeverShowsTheToken) {
    const std::string token = loginToken(port(), "alice", "alice-pw", "D1");
    // A full set of handshake headers, so that the refusals below come from the token in the path.
    const std::vector<std::pair<std::string, std::string>> upgrade{
        {"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
        {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    EXPECT_EQ(request(port(), "GET", "/1.0/sync.gz/not-a-token", upgrade).status, 401);
    EXPECT_EQ(request(port(), "GET", "/1.0/sync.gz/", upgrade).status, 401);
    // The push address carries the token as its last path segment, so the log has to hide it
    // there, even a refused one.
    for (const auto& record : server_->requests()) {
        EXPECT_EQ(record.path.find(token), std::string::npos);
        EXPECT_EQ(record.path.find("not-a-token"), std::string::npos) << record.path;
    }
    EXPECT_EQ(server_->openPushSocketCount(), 0u);
}

}  // namespace
}  // namespace syncserver::testing

namespace syncserver::testing {
namespace {

class OnlineQueryEndpointTest : public LoopbackServerTest {
  protected:
    void SetUp() override {
        SyncServerOptions options;
        options.datasetFolder = fixtureDataset("relations");
        // An ASSERT inside startServer only leaves that function; this wrapper also ends SetUp,
        // and gtest then skips the test body.
        ASSERT_NO_FATAL_FAILURE(startServer(options));
    }
    TestResponse ask(const std::string& token, const std::string& community, const std::string& query) {
        fnd::Value body = fnd::Dictionary{};
        body.set("query", query);
        // Empty arguments leave the key out altogether, so the refusals below cover missing
        // fields.
        if (!token.empty()) body.set("token", token);
        if (!community.empty()) body.set("community", community);
        return request(port(), "POST", "/ext/onlineQuery", {{"Content-Type", "application/json"}},
                       fnd::Json::write(body).value_or(""));
    }
};

TEST_F(OnlineQueryEndpointTest, CannedRepliesForTheTokensOwnCommunityOnly) {
    const std::string token = loginToken(port(), "alice", "alice-pw", "D1");
    ASSERT_FALSE(token.empty());
    const auto known = ask(token, "Acme", "anything");
    EXPECT_EQ(known.status, 200);
    EXPECT_EQ(known.body, R"({"never":"sent"})");
    const auto unknown = ask(token, "Acme", "something else");
    EXPECT_EQ(unknown.status, 200);
    // A query with no canned reply is no error: status 200 and an empty list.
    EXPECT_EQ(unknown.body, "[]");

    for (const auto& [tokenText, community] : std::vector<std::pair<std::string, std::string>>{
             {token, "Other"}, {token, ""}, {"not-a-token", "Acme"}, {"", "Acme"}}) {
        const auto refused = ask(tokenText, community, "anything");
        EXPECT_EQ(refused.status, 401) << tokenText << " " << community;
        EXPECT_EQ(refused.body, R"({"error":"unauthorized"})");
    }
    EXPECT_EQ(request(port(), "GET", "/ext/onlineQuery").status, 405);
    // The request log never shows the token.
    for (const auto& record : server_->requests()) {
        // The isString check passes over requests that carried no token, such as the GET above.
        const fnd::Value shown = record.toRedactedValue()["json"]["token"];
        if (record.path == "/ext/onlineQuery" && shown.isString()) { EXPECT_EQ(shown.stringValue(), "<redacted>"); }
    }
}

}  // namespace
}  // namespace syncserver::testing
