// The server frame: start and stop on loopback, the request log, fault
// switches and the control interface, all over real sockets.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "foundation/Gzip.h"
#include "foundation/Json.h"
#include "foundation/testing/Pin.h"
#include "support/TempDir.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestDataset.h"
#include "syncserver/TestHttp.h"

namespace syncserver {
namespace {

using testing::fixtureDataset;
using testing::request;
using testing::TestConnection;
using testing::tokenRequest;

// The heartbeat answers a plain GET with 200 and no token, so a test sees only the fault, log
// entry or listener it set up. A POST to it gives 405.
constexpr const char* kHeartbeat = "/tz/api/monitoring/heartbeats";

// SetUp has already started a server with default options when a test body begins. A test that
// needs other options calls start() again, which replaces server_. Anything taken from the earlier
// server, such as its port, log or fault rules, does not carry over, so port() has to be read
// after the restart.
class ServerFrameTest : public ::testing::Test {
  protected:
    void SetUp() override { start(SyncServerOptions{}); }

    // Fills in the "minimal" dataset only when the caller chose no folder, then builds and starts
    // the server. The ASSERT leaves just this helper on failure, so test bodies wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. When SetUp makes the call, gtest itself skips the
    // body after a fatal failure.
    void start(SyncServerOptions options) {
        if (options.datasetFolder.empty()) options.datasetFolder = fixtureDataset("minimal");
        // Set after the caller's options are in, so a seed given by a test is overwritten.
        options.seed = 7;
        // The assignment destroys the previous server before start() runs on the new one, so the
        // two do not listen at the same time.
        server_ = std::make_unique<SyncServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }

    std::uint16_t port() const { return server_->port(); }

    // Waits (bounded, without sleeping) until the server has logged `count`
    // requests whose outcome satisfies `done`.
    template <class Done>
    bool waitForLog(std::size_t count, Done done) {
        // The steady clock keeps the five-second limit true even if the system time is changed
        // during the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // A fresh snapshot is taken in each round, because a record can still change after it
            // is first logged: its status stays 0 until an answer is sent.
            const auto records = server_->requests();
            // The predicate sees the record at position `count`, not the newest one: waitForLog(1,
            // ...) looks at records[0]. The size check has to come first to keep the index in
            // range, and `count` must be at least 1, since 0 would wrap around in count - 1.
            if (records.size() >= count && done(records[count - 1])) return true;
            std::this_thread::yield();
        }
        // Running out of time is reported, not asserted, so the caller decides whether to stop the
        // test or only record a failure.
        return false;
    }

    std::unique_ptr<SyncServer> server_;
};

// Checks both ends of the server's life: the reported port really answers, and after stop() the
// same port takes no connection.
TEST_F(ServerFrameTest, ServesOnTheReportedPortAndRefusesAfterStop) {
    ASSERT_NE(port(), 0);
    EXPECT_EQ(server_->baseUrl(), "http://127.0.0.1:" + std::to_string(port()));
    const auto response = request(port(), "GET", kHeartbeat);
    ASSERT_TRUE(response.complete);
    EXPECT_EQ(response.status, 200);

    // Copied before the stop, so the last check does not depend on what port() returns for a
    // stopped server.
    const std::uint16_t stoppedPort = port();
    server_->stop();
    server_->stop();  // a second stop does nothing
    // A failed connect is read through connected(), so a refusal can be expected like any other
    // result.
    TestConnection connection(stoppedPort);
    EXPECT_FALSE(connection.connected());
}

// Besides the status, each refusal must carry a JSON body with a text under "error", so that
// clients can parse every one of these answers in the same way.
TEST_F(ServerFrameTest, UnknownPathsAndWrongMethodsAreRefused) {
    struct Case {
        const char* method;
        const char* target;
        int status;
    };
    // The first two paths both lead nowhere, but the one below /tz/api/ is answered with 401 for
    // lack of a token, while the one outside gets 404. The other two exist and are asked with the
    // wrong method, which gives 405 even without a token.
    for (const Case& c : {Case{"GET", "/nothing/here", 404}, Case{"POST", "/tz/api/oauth2/unknown", 401},
                          Case{"POST", kHeartbeat, 405}, Case{"GET", "/tz/api/oauth2/token", 405}}) {
        const auto response = request(port(), c.method, c.target);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(fnd::Json::parse(response.body)["error"].isString(), true) << c.target;
    }
}

TEST_F(ServerFrameTest, ListensOnFurtherLoopbackAddressesOnTheSamePortOnly) {
    SyncServerOptions options;
    options.extraAddresses = {"127.0.0.2"};
    ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    // The two empty braces are headers and body. The last argument is the address to connect to,
    // and the port stays the same.
    const auto response = request(port(), "GET", kHeartbeat, {}, {}, "127.0.0.2");
    EXPECT_EQ(response.status, 200);
    // Fatal on purpose, since the next line indexes the first record. The count is 1 because the
    // restarted server has a log of its own.
    ASSERT_EQ(server_->requests().size(), 1u);
    EXPECT_EQ(server_->requests()[0].listener, "127.0.0.2");

    for (const char* address : {"0.0.0.0", "192.168.1.1", "::"}) {
        SyncServerOptions outside;
        outside.datasetFolder = fixtureDataset("minimal");
        outside.extraAddresses = {address};
        // A separate local server, so the failing start leaves the running one in server_ alone.
        SyncServer refused(std::move(outside));
        std::string error;
        EXPECT_FALSE(refused.start(&error)) << address;
        // The message has to name the rejected address, so that a user who passed several can tell
        // which one is wrong.
        EXPECT_NE(error.find(address), std::string::npos) << error;
    }
}

// setRefusing() takes one address down and up again while the server keeps running. The port must
// survive this, as the test connects to the same port() before and after.
TEST_F(ServerFrameTest, AnAddressCanRefuseConnectionsAndListenAgain) {
    SyncServerOptions options;
    options.extraAddresses = {"127.0.0.2"};
    ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    std::string error;
    ASSERT_TRUE(server_->setRefusing("127.0.0.1", true, &error)) << error;
    EXPECT_FALSE(TestConnection(port(), "127.0.0.1").connected());
    EXPECT_EQ(request(port(), "GET", kHeartbeat, {}, {}, "127.0.0.2").status, 200);  // the other host is up

    ASSERT_TRUE(server_->setRefusing("127.0.0.1", false, &error)) << error;
    EXPECT_EQ(request(port(), "GET", kHeartbeat).status, 200);
    EXPECT_FALSE(server_->setRefusing("127.0.0.9", true, &error));
    EXPECT_NE(error.find("127.0.0.9"), std::string::npos);

    // Every address down, with no connection open, and back.
    ASSERT_TRUE(server_->setRefusing("127.0.0.1", true));
    ASSERT_TRUE(server_->setRefusing("127.0.0.2", true));
    EXPECT_FALSE(TestConnection(port(), "127.0.0.2").connected());
    ASSERT_TRUE(server_->setRefusing("127.0.0.2", false));
    EXPECT_EQ(request(port(), "GET", kHeartbeat, {}, {}, "127.0.0.2").status, 200);
}

// Sends four requests in a fixed order (login, login-as list, heartbeat, poll) and then reads them
// back as records[0] to records[3]. The records hold decoded values for assertions, while their
// redacted form must give away neither password nor token.
TEST_F(ServerFrameTest, LogKeepsDecodedRequestsAndShowsNoSecret) {
    const auto login = tokenRequest(port(), "alice", "alice-pw");
    ASSERT_EQ(login.status, 200);
    const std::string token = fnd::Json::parse(login.body)["access_token"].string();
    // Also guards the search for the token further down: an empty string would be found in every
    // text.
    ASSERT_EQ(token.size(), 32u);

    request(port(), "GET", "/tz/api/oauth2/loginAsUsers?community=Acme%20Corp&x=a+b",
            {{"Authorization", "Bearer " + token}});
    // A token the server did not issue, which the log must replace just like a real one. The
    // heartbeat takes it without complaint, as it needs no token.
    request(port(), "GET", kHeartbeat, {{"Authorization", "Bearer not-a-token"}});
    // Kept as plain text first, so the last record can be compared with what went in before
    // compression. The status of that poll is not checked, only how its body was logged.
    const std::string json = R"([{"clientId":"c1"}])";
    const auto gz = fnd::gzip(fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    request(port(), "POST", "/tz/api/transactions/poll",
            {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}},
            std::string(gz->begin(), gz->end()));

    const auto records = server_->requests();
    // Fatal, because the checks below index all four records. The order is that of sending, as
    // each request() is finished before the next begins.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].seq, 1u);
    EXPECT_EQ(records[0].method, "POST");
    EXPECT_EQ(records[0].bodyKind, BodyKind::Form);
    EXPECT_EQ(records[0].formField("username"), "alice");
    EXPECT_EQ(records[0].formField("password"), "alice-pw");  // kept in memory for assertions
    ASSERT_TRUE(records[0].session.has_value());
    EXPECT_EQ(records[0].status, 200);

    EXPECT_EQ(records[1].path, "/tz/api/oauth2/loginAsUsers");
    // The raw query stays as sent, and the decoded pairs stand beside it. Both ways of writing a
    // space are decoded: "Acme%20Corp" becomes "Acme Corp" and "a+b" becomes "a b".
    EXPECT_EQ(records[1].query, "community=Acme%20Corp&x=a+b");
    EXPECT_EQ(records[1].queryFields, (NameValues{{"community", "Acme Corp"}, {"x", "a b"}}));
    // A known token is replaced by the number of its session as soon as it is logged. The request
    // can still be tied to its login, but the token itself is not in the header.
    EXPECT_EQ(records[1].header("Authorization"), "Bearer session#" + std::to_string(*records[0].session));
    EXPECT_EQ(records[1].session, records[0].session);
    // Looked up in lower case although it was sent as "Authorization", so header() must ignore
    // letter case.
    EXPECT_EQ(records[2].header("authorization"), "Bearer unknown");
    EXPECT_FALSE(records[2].session.has_value());
    EXPECT_EQ(records[3].bodyKind, BodyKind::GzipJson);
    EXPECT_EQ(records[3].json[0]["clientId"].string(), "c1");

    // Printed or served, no record shows the password or the token.
    for (const auto& record : records) {
        const std::string shown = *fnd::Json::write(record.toRedactedValue());
        EXPECT_EQ(shown.find("alice-pw"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(token), std::string::npos) << shown;
    }
    // The searches above would also pass if the password field were dropped altogether. The marker
    // shows that it is still listed, with its value hidden.
    EXPECT_NE(fnd::Json::write(records[0].toRedactedValue())->find("<redacted>"), std::string::npos);

    server_->clearRequests();
    EXPECT_TRUE(server_->requests().empty());
}

// Header names, schemes, user ids and searched texts compare by their ASCII
// letters alone, whatever C locale the process installed: the server runs
// inside a host's tests, and under tr_TR the C library takes "I" and "i" for
// different letters ("AUTHORIZATION" unread and kept in the log, a search for
// "invoice" missing "INVOICE").
TEST_F(ServerFrameTest, NamesAndTextsMatchByAsciiLettersUnderEveryCLocale) {
    // The login and the stored item come before any locale is changed, so a failure in the loop
    // points at the request handling and not at the preparation.
    const auto login = tokenRequest(port(), "boss", "boss-pw", "community=Acme deviceId=d1");
    ASSERT_EQ(login.status, 200);
    const std::string token = fnd::Json::parse(login.body)["access_token"].string();
    // The order number is stored in capitals, while the search below asks for it in small letters,
    // so a match needs case-insensitive comparison of the letter I.
    ASSERT_TRUE(server_->putItem(
        "Acme",
        fnd::Json::parse(
            R"({"headers": {"id": "Order-I", "type": "Order"}, "data": {"orderNo": "INVOICE-7", "mediaId": "m7"}})")));
    for (const char* name : {"tr_TR.UTF-8", "tr_TR.ISO-8859-9"}) {
        // Lives for one round of the loop, so each locale is set up afresh before that round's
        // requests.
        fnd::testing::CLocalePin host{name};
        // The skip leaves the whole test, not just this round: when the first locale is missing,
        // the second is not tried either.
        if (!host.ok()) GTEST_SKIP() << "the machine has no C locale " << name;
        // Without this the second round would find four records, and its indexes would point at
        // requests of the first.
        server_->clearRequests();
        EXPECT_EQ(request(port(), "GET", "/tz/api/oauth2/loginAsUsers?community=Acme",
                          {{"AUTHORIZATION", "BEARER " + token}})
                      .status,
                  200)
            << name;
        // The token travels as a form field here, not in a header, so the search result does not
        // depend on how the header name was read. The header is covered by the request before.
        const auto found = request(port(), "POST", "/tz/api/items/search",
                                   {{"Content-Type", "application/x-www-form-urlencoded"}},
                                   "loginToken=" + token + "&community=Acme&itemType=Order&query=invoice");
        EXPECT_EQ(found.status, 200) << name;
        EXPECT_EQ(fnd::Json::parse(found.body).array().size(), 1u) << name << " " << found.body;
        const auto records = server_->requests();
        ASSERT_EQ(records.size(), 2u) << name;
        // A session is attached only if "AUTHORIZATION" was recognised as the header and "BEARER"
        // as its scheme.
        EXPECT_TRUE(records[0].session.has_value()) << name;
        const std::string shown = *fnd::Json::write(records[0].toRedactedValue());
        EXPECT_EQ(shown.find(token), std::string::npos) << name << " " << shown;
    }
}

// Runs each fault action through one loop: add a rule, send a request, compare what arrived, then
// send another that must be answered normally. That second request also makes sure no rule is left
// over for the next case.
TEST_F(ServerFrameTest, FaultActionsShapeTheAnswer) {
    // An undisturbed answer as raw bytes, taken before any rule exists. It is the reference for
    // the case that cuts the connection after a number of bytes.
    const std::string normal = request(port(), "GET", kHeartbeat).raw;
    struct Case {
        const char* name;
        FaultRule rule;
        bool complete;
        int status;
        std::string body;     // expected body; "*" for any
        std::size_t rawSize;  // expected bytes received; 0 for any
    };
    // Only the fields an action uses need a value. The HTML and non-UTF-8 cases leave the status
    // at 500 and still expect 200, so these actions bring their own status.
    auto rule = [](FaultAction action, int status = 500, std::string body = {}, std::size_t bytes = 0) {
        FaultRule r;
        r.path = kHeartbeat;
        r.action = action;
        r.status = status;
        r.body = std::move(body);
        r.bytes = bytes;
        return r;
    };
    // Two ways of cutting are kept apart. The truncated body arrives as a complete response that
    // is merely too short: 5 bytes of the heartbeat's JSON are `[{"st`. The drops end the
    // connection instead, so the response is incomplete and its status reads 0.
    const std::vector<Case> cases = {
        {"status with JSON body", rule(FaultAction::Status, 503, R"({"error":"down"})"), true, 503,
         R"({"error":"down"})", 0},
        {"status 200 with given bytes", rule(FaultAction::Status, 200, "[{"), true, 200, "[{", 0},
        {"HTML 200", rule(FaultAction::Html200), true, 200, "<html><body>Service page</body></html>", 0},
        {"non-UTF-8 200", rule(FaultAction::NonUtf8), true, 200, std::string("\xff\xfe\xfd\x80[]", 6), 0},
        {"truncated body", rule(FaultAction::TruncateBody, 0, {}, 5), true, 200, "[{\"st", 0},
        {"drop", rule(FaultAction::Drop), false, 0, "", 0},
        {"drop after bytes", rule(FaultAction::DropAfterBytes, 0, {}, 12), false, 0, "*", 12},
    };
    for (const auto& c : cases) {
        server_->addFault(c.rule);
        const auto response = request(port(), "GET", kHeartbeat);
        EXPECT_EQ(response.complete, c.complete) << c.name;
        EXPECT_EQ(response.status, c.status) << c.name;
        if (c.body != "*") { EXPECT_EQ(response.body, c.body) << c.name; }
        // Size and content are both checked: exactly 12 bytes must arrive, and they must be the
        // first 12 of the normal answer, not some other text of that length.
        if (c.rawSize) {
            EXPECT_EQ(response.raw.size(), c.rawSize) << c.name;
            EXPECT_EQ(response.raw, normal.substr(0, c.rawSize)) << c.name;
        }
        // The newest record belongs to the faulted request, so this must be read before the
        // follow-up request adds another. It carries the same text as the rule's own describe().
        const auto records = server_->requests();
        EXPECT_EQ(records.back().fault, c.rule.describe()) << c.name;
        // The rule applied once: the next request is served normally.
        EXPECT_EQ(request(port(), "GET", kHeartbeat).status, 200) << c.name;
    }
}

// `skip` lets that many matching requests pass first, then `times` says how many are hit. Requests
// that do not match use up neither number.
TEST_F(ServerFrameTest, RulesMatchByMethodAndPathAndCountTheirUses) {
    FaultRule rule;
    rule.method = "GET";
    rule.path = "/tz/api/monitoring/";
    // Not a full path: with pathPrefix set it covers whatever begins with it, here the heartbeat.
    rule.pathPrefix = true;
    rule.skip = 1;
    rule.times = 2;
    rule.status = 500;
    server_->addFault(rule);

    // This POST must not use up the one skipped request, or the first GET below would already get
    // 500.
    EXPECT_EQ(request(port(), "POST", kHeartbeat).status, 405);  // other method: no match
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) statuses.push_back(request(port(), "GET", kHeartbeat).status);
    // With skip 1 and times 2 the first GET passes, the second and third are hit, and the fourth
    // finds the rule used up.
    EXPECT_EQ(statuses, (std::vector<int>{200, 500, 500, 200}));

    rule.skip = 0;
    rule.times = -1;  // until cleared
    server_->addFault(rule);
    EXPECT_EQ(request(port(), "GET", kHeartbeat).status, 500);
    EXPECT_EQ(request(port(), "GET", kHeartbeat).status, 500);
    // Two requests in a row were hit by the unlimited rule, so only clearing it can bring back the
    // 200.
    server_->clearFaults();
    EXPECT_EQ(request(port(), "GET", kHeartbeat).status, 200);
}

// A stalled request is logged as soon as it is read and stays open until releaseStalls(), after
// which it gets its normal answer.
TEST_F(ServerFrameTest, StalledRequestIsAnsweredWhenReleased) {
    FaultRule rule;
    rule.path = kHeartbeat;
    rule.action = FaultAction::Stall;
    server_->addFault(rule);

    // Sending and receiving are split over one connection, since request() would wait for an
    // answer that comes only after the release.
    TestConnection connection(port());
    connection.send("GET", kHeartbeat);
    // Releasing before the server has taken in the request could let it miss the release, so the
    // log entry is awaited first.
    ASSERT_TRUE(waitForLog(1, [](const RequestRecord&) { return true; }));
    EXPECT_EQ(server_->requests()[0].status, 0);  // nothing sent yet
    server_->releaseStalls();
    const auto response = connection.receive();
    EXPECT_TRUE(response.complete);
    EXPECT_EQ(response.status, 200);
    // The same record is polled again instead of read once, because the client may hold the answer
    // before the log shows its status.
    EXPECT_TRUE(waitForLog(1, [](const RequestRecord& r) { return r.status == 200; }));
}

// A stall must not outlast its client. Nobody calls releaseStalls() here, so only the closed
// connection can end the wait.
TEST_F(ServerFrameTest, StallEndsWhenTheClientGivesUp) {
    FaultRule rule;
    rule.path = kHeartbeat;
    rule.action = FaultAction::Stall;
    server_->addFault(rule);
    {
        // The inner block exists for this object: its end closes the socket while the request is
        // still stalled.
        TestConnection connection(port());
        connection.send("GET", kHeartbeat);
        // Makes sure the request has arrived before the close. Otherwise the server might see a
        // connection that ended before there was anything to stall.
        ASSERT_TRUE(waitForLog(1, [](const RequestRecord&) { return true; }));
    }  // closed
    // The server notices the close in its own time, so the flag is waited for. The status stays 0,
    // as no answer went out.
    EXPECT_TRUE(waitForLog(1, [](const RequestRecord& r) { return r.closedEarly; }));
    EXPECT_EQ(server_->requests()[0].status, 0);
    // Shows that the server still serves after the broken-off stall, and that the rule was spent
    // on it.
    EXPECT_EQ(request(port(), "GET", kHeartbeat).status, 200);
}

// A delay changes when the answer comes, not what it says. The elapsed time is not measured, so a
// slow machine cannot make this fail.
TEST_F(ServerFrameTest, DelayedRequestIsAnsweredNormally) {
    FaultRule rule;
    rule.path = kHeartbeat;
    rule.action = FaultAction::Delay;
    rule.delayMs = 20;
    server_->addFault(rule);
    const auto response = request(port(), "GET", kHeartbeat);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(fnd::Json::parse(response.body)[0]["status"].string(), "ok");
    EXPECT_EQ(server_->requests()[0].fault, "delay 20 ms");
}

// The paths below /_test/ offer over HTTP what the other tests do by direct calls: adding faults,
// reading and clearing the log, and reading items. They exist only if the option is set.
TEST_F(ServerFrameTest, ControlInterfaceOnlyWhenEnabled) {
    // Runs against the default server from SetUp, where a control path looks like any unknown one.
    EXPECT_EQ(request(port(), "GET", "/_test/requests").status, 404);

    SyncServerOptions options;
    options.controlInterface = true;
    ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    tokenRequest(port(), "alice", "alice-pw");
    const auto fault =
        request(port(), "POST", "/_test/faults", {{"Content-Type", "application/json"}},
                R"({"path": "/tz/api/monitoring/heartbeats", "action": "status", "status": 502})");
    EXPECT_EQ(fault.status, 200);
    EXPECT_EQ(request(port(), "GET", kHeartbeat).status, 502);
    // An unknown action is refused, so a misspelt rule fails at once and is not stored as
    // something else.
    EXPECT_EQ(request(port(), "POST", "/_test/faults", {}, R"({"action": "explode"})").status, 400);

    const auto log = request(port(), "GET", "/_test/requests");
    ASSERT_EQ(log.status, 200);
    const fnd::Value records = fnd::Json::parse(log.body);
    // The two are the token request and the heartbeat. Both posts to /_test/faults, the refused
    // one included, and the reading of the log itself leave no record.
    ASSERT_EQ(records.count(), 2u);  // control requests are not logged
    EXPECT_EQ(log.body.find("alice-pw"), std::string::npos);
    EXPECT_EQ(records[1]["fault"].string(), "status 502");

    const fnd::Value orders = fnd::Json::parse(request(port(), "GET", "/_test/items/Acme/Order").body);
    // Fatal because the third order is indexed next. The list comes from the dataset, as nothing
    // has been put on this server.
    ASSERT_EQ(orders.count(), 3u);
    EXPECT_EQ(orders[2]["headers"]["clientId"].string(), "C-9");
    // An item list needs community and type. With the community alone the path does not exist.
    EXPECT_EQ(request(port(), "GET", "/_test/items/Acme").status, 404);

    // The clearing request must not log itself, or the list would not be empty right after it.
    EXPECT_EQ(request(port(), "DELETE", "/_test/requests").status, 200);
    EXPECT_TRUE(server_->requests().empty());
}

// Items can be put, read and deleted by path, and a stream fault can be described in JSON. Results
// are checked through direct calls on the server, so both ways must work on the same data.
TEST_F(ServerFrameTest, ControlInterfaceChangesItemsAndShapesStreams) {
    SyncServerOptions options;
    options.controlInterface = true;
    ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    // Two items in one request, without a "type" in their headers. The community and the type are
    // given by the path alone.
    const auto put = request(port(), "PUT", "/_test/items/Acme/Order", {},
                             R"([{"headers": {"clientId": "P-1"}, "data": {"orderNo": "P-1"}},
                                 {"headers": {"clientId": "P-2"}, "data": {"orderNo": "P-2"}}])");
    EXPECT_EQ(put.status, 200);
    // The stored item has the type that the body left out, so it was filled in from the path.
    EXPECT_EQ(server_->item("Acme", "Order", "P-2").value()["headers"]["type"].string(), "Order");
    EXPECT_EQ(request(port(), "DELETE", "/_test/items/Acme/Order/P-1").status, 200);
    EXPECT_FALSE(server_->item("Acme", "Order", "P-1").has_value());
    EXPECT_EQ(request(port(), "DELETE", "/_test/items/Acme/Order/P-1").status, 400);  // already gone
    EXPECT_EQ(
        request(port(), "PUT", "/_test/items/Acme/Ghost", {}, R"({"headers": {"clientId": "G"}})").status,
        400);

    // Sets every field of a stream fault used here at once, so the description further down can
    // show that none was lost in parsing.
    const auto fault =
        request(port(), "POST", "/_test/faults", {},
                R"({"path": "/tz/api/sync/3.1/getItems", "action": "stream", "stream": "truncateAfter",
                                   "element": 3, "dropConnection": true, "encoding": "identity",
                                   "firstChunkBytes": 7, "chunkBytes": 4096})");
    ASSERT_EQ(fault.status, 200);
    // Sent without a token or a body, and its status is left unchecked. The rule counts as applied
    // all the same, because matching needs only the path here.
    request(port(), "POST", "/tz/api/sync/3.1/getItems");
    // Each part goes back to one field: element 3 gives "truncate after 3", dropConnection "and
    // drop", then the encoding, firstChunkBytes 7 and chunkBytes 4096.
    EXPECT_EQ(server_->requests().back().fault,
              "stream truncate after 3 and drop identity first chunk 7 chunks of 4096");
}

// Uses no fixture, since every start here must fail. A dataset is checked as a whole at the start,
// and the error has to say which file or element is at fault, so it can be mended without
// searching.
TEST(ServerDataset, BrokenDatasetsStopTheStartWithTheFileNamed) {
    // A sound server.json, used by the cases whose fault lies in another file. With a broken one
    // the start would stop earlier and give a different message.
    const std::string users = R"({"communities": [{"name": "Acme"}],
        "users": [{"userId": "u", "password": "p", "communities": {"Acme": []}}]})";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no server.json", {}, "server.json"},
        {"server.json not JSON", {{"server.json", "{users"}}, "not valid JSON"},
        {"user without password",
         {{"server.json", R"({"users": [{"userId": "u"}]})"}},
         "without \"userId\" or \"password\""},
        {"items of a type without schema",
         {{"server.json", users}, {"communities/Acme/items/Ghost.json", R"([{"a": 1}])"}},
         "items/Ghost.json element 1: no schema for type \"Ghost\""},
        {"schema without type",
         {{"server.json", users}, {"communities/Acme/schemas/X.json", R"({"name": "X"})"}},
         "schemas/X.json: a schema without \"type\""},
    };
    // Each case writes into a new, empty dataset, so the files of one cannot cover up what is
    // missing in the next. The first case writes nothing at all.
    for (const auto& c : cases) {
        testing::TestDataset dataset;
        for (const auto& [path, text] : c.files) dataset.write(path, text);
        SyncServerOptions options;
        options.datasetFolder = dataset.path();
        SyncServer server(std::move(options));
        std::string error;
        EXPECT_FALSE(server.start(&error)) << c.name;
        // Searches for a part of the message only, so the wording around it may change. The case
        // name is printed because several cases share this line.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

// A disk that fills up, without privileges: while it lives, no file of this
// process grows past `bytes` (writes past it fail with EFBIG, "File too
// large", instead of raising SIGXFSZ).
class FileSizeLimit {
  public:
    // The limit belongs to the process, not to a thread, so it also covers writes made by threads
    // of the server. Only one of these should live at a time, for as short as possible.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Must come before the limit is lowered. A write past the limit in between would raise the
        // signal, whose default action ends the process.
        savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Only the soft limit is lowered. The hard limit keeps its saved value, which is what lets
        // the destructor raise the soft one again without privileges.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the constructor in reverse order: the limit is lifted while the signal is still
    // ignored, and only then does the old handler return.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedSignal_);
    }
    // A copy would restore limit and handler a second time, perhaps while another object still
    // relies on them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*savedSignal_)(int) = SIG_DFL;
};

// The dataset is read without trouble, but its copy in the data folder hits the size limit. The
// start has to fail then, and not go on with the part that was stored.
TEST(ServerDataset, ADatasetThatCannotBeStoredWholeStopsTheStartWithTheCause) {
    tqtest::TempDir folder("syncserver-full");
    SyncServerOptions options;
    options.datasetFolder = fixtureDataset("demo");
    options.dataFolder = folder / "data";
    SyncServer server(std::move(options));
    std::string error;
    // Declared outside the block, so the result can be checked once the limit is gone.
    bool started = false;
    {
        // 256 * 1024 is 262144 bytes for any single file. The block ends right after the start, so
        // the checks and their output are not limited themselves.
        FileSizeLimit full(256 * 1024);
        started = server.start(&error);
    }
    // If the start did succeed, the number of stored orders shows how much of the dataset made it
    // in.
    EXPECT_FALSE(started) << "started with " << server.items("Acme", "Order").size() << " orders";
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
}

// Every "cannot create" or "cannot open" of the start names the system's
// reason, not the path alone.
TEST(ServerDataset, AFolderThatCannotBeUsedIsNamedWithTheReason) {
    tqtest::TempDir folder("syncserver-data");
    // A plain file where a folder is needed: creating "a-file/data" below it fails with ENOTDIR,
    // whatever rights the user has.
    std::ofstream(folder / "a-file") << "x";
    // The reverse case: a folder takes the name of the database file, so the data folder itself is
    // usable but the database cannot be opened.
    std::filesystem::create_directories(folder / "db-is-a-folder/server.sqlite");
    struct Case {
        std::string data;
        std::string message;
    };
    const std::vector<Case> cases = {
        {folder / "a-file/data", "cannot create " + (folder / "a-file/data") + ": " + std::strerror(ENOTDIR)},
        {folder / "db-is-a-folder",
         "cannot open the server database in " + (folder / "db-is-a-folder") + ": unable to open"},
    };
    for (const auto& c : cases) {
        SyncServerOptions options;
        options.datasetFolder = fixtureDataset("minimal");
        options.dataFolder = c.data;
        SyncServer server(std::move(options));
        std::string error;
        EXPECT_FALSE(server.start(&error)) << c.data;
        // rfind with position 0 can match only at the very start, so the message must begin with
        // the expected text but may go on after it.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

}  // namespace
}  // namespace syncserver
