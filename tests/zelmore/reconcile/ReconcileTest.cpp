// Manifest reconciliation against the loopback server: the summary and
// detail exchange repairs a store, the server's refusals and failures end
// the exchange as the screen expects, and waits run on the manual clock.
#include <gtest/gtest.h>

#include "ReconcileFixture.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Thread.h"
#include "foundation/testing/ScopedManualClock.h"
#include "zelmore/TZCReconcileManifestController.h"
#include "zelmore/TZCReconcileManifestEventLogger.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace reconciletest {
namespace {

using tq::TZCReconcileManifestController;

constexpr const char* kStatusPath = "/tz/manifestReconciliation";

class ReconcileTest : public ReconcileFixture {
  protected:
    void SetUp() override {
        ReconcileFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::TZCReconcileManifestEventLogger::sharedInstance().setDelegate(recorder);
    }
    void TearDown() override {
        tq::TZCReconcileManifestEventLogger::sharedInstance().setDelegate({});
        ReconcileFixture::TearDown();
    }

    static TZCReconcileManifestController& reconciler() { return TZCReconcileManifestController::sharedInstance(); }

    // Waits until the message has been heard `times` times and the
    // controller's queue has nothing more to do (a wait is then set).
    bool waitForMessage(const std::string& message, std::size_t times = 1) {
        const bool heard = waitFor([&] { return recorder->count(message) >= times; }, 20);
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        return heard;
    }
    std::size_t statusRequests() const {
        std::size_t n = 0;
        for (const auto& record : server->requests()) n += record.path == kStatusPath && record.method == "GET";
        return n;
    }
    std::optional<syncserver::RequestRecord> lastRequest(const std::string& path, const std::string& method) const {
        std::optional<syncserver::RequestRecord> last;
        for (const auto& record : server->requests())
            if (record.path == path && record.method == method) last = record;
        return last;
    }
    // The next request of that method on the reconciliation path gets this answer.
    static syncserver::FaultRule answerOnce(const std::string& method, int status, const std::string& contentType,
                                            const std::string& body) {
        syncserver::FaultRule rule;
        rule.action = syncserver::FaultAction::Status;
        rule.method = method;
        rule.path = kStatusPath;
        rule.status = status;
        rule.contentType = contentType;
        rule.body = body;
        rule.times = 1;
        return rule;
    }
    // Status requests whose answer the server has written (it logs the
    // status once sent, so the client may already be acting on it).
    std::size_t answeredStatusRequests() const {
        std::size_t n = 0;
        for (const auto& record : server->requests())
            n += record.path == kStatusPath && record.method == "GET" && record.status != 0;
        return n;
    }
    std::string orderTable() {
        auto rows = store->executeSelect(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '%\\_Order' ESCAPE '\\'");
        return rows.next() ? rows.stringForColumn(0) : std::string();
    }
    std::optional<std::string> reconcileTime() const {
        return fnd::UserDefaults::standard().stringForKey("reconcileTime");
    }

    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<MessageRecorder> recorder = std::make_shared<MessageRecorder>();
};

TEST_F(ReconcileTest, ARowDeletedBehindTheSyncsBackIsFoundAndDeliveredAgain) {
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    const std::string table = orderTable();
    ASSERT_FALSE(table.empty());
    ASSERT_TRUE(store->executeUpdateQuery("DELETE FROM \"" + table + "\" WHERE h_id = 'Order-1'"));
    // A waiting submit: listed as pending, whatever its revision.
    store->openSubmitEvent("C-9", "Order", "Update");
    server->setReconcileScript({1, {}, false, false});

    reconciler().reconcileWithSummaryManifest();
    EXPECT_EQ(reconciler().currentReconcileState(), TZCReconcileManifestController::SummaryRunning);
    // One "pending" answer: the next status request waits 15 s on the clock.
    ASSERT_TRUE(waitForMessage(kSummaryWaitMessage, 2));
    EXPECT_EQ(statusRequests(), 1u);
    clock->advance(14);
    fnd::testing::waitUntilIdle(10);
    EXPECT_EQ(statusRequests(), 1u);
    clock->advance(1);
    ASSERT_TRUE(waitForMessage("Server is processing detailed manifest - please wait.", 2));
    clock->advance(15);
    ASSERT_TRUE(waitForMessage("Order with 1 changes"));

    // The summary differed for Order alone; the detail lists its other rows.
    EXPECT_EQ(manifests->detailRequestsSnapshot(), (std::vector<std::vector<std::string>>{{"Order"}}));
    const auto detailBytes = fnd::Files::readAll(reconciler().detailDataFile());
    ASSERT_TRUE(detailBytes);
    const fnd::Value detail = fnd::Json::parse(std::string(detailBytes->begin(), detailBytes->end()));
    ASSERT_TRUE(detail["Order"].isArray()) << std::string(detailBytes->begin(), detailBytes->end());
    std::vector<std::string> rows;
    for (const auto& entry : detail["Order"].array()) rows.push_back(entry.stringValue());
    EXPECT_EQ(rows.size(), server->items("Acme", "Order").size() - 1);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Order-9:Pending"), rows.end());
    for (const auto& row : rows) EXPECT_EQ(row.rfind("Order-1:", 0), std::string::npos) << row;

    const std::vector<std::string> expected = {
        "Generating Client Summary Manifest - Please Wait",
        "Generating Client Summary Manifest - Completed",
        "Sending Client Summary Manifest To Server",
        kSummaryWaitMessage,
        kSummaryWaitMessage,
        "Server detected differences - sending detailed manifest for several types.",
        "Order full detail manifest requested.",
        "Server is processing detailed manifest - please wait.",
        "Server is processing detailed manifest - please wait.",
        "Reconcile Complete - these differences detected and will be sent on next sync.",
        "Order with 1 changes"};
    std::vector<std::string> heard;
    for (const auto& message : recorder->messages())
        if (message.rfind("Calculating CRC for ", 0) != 0) heard.push_back(message);
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(recorder->count("Calculating CRC for Order"), 1u);
    EXPECT_TRUE(recorder->allOnMain());
    EXPECT_EQ(reconciler().currentReconcileState(), TZCReconcileManifestController::Idle);
    EXPECT_EQ(reconciler().reconcileSessionId(), "");
    EXPECT_EQ(reconcileTime(), "Sep 13, 2020 12:27");

    // The uploads carried the form the server expects; its log hides the token.
    const auto upload = lastRequest(kStatusPath, "POST");
    ASSERT_TRUE(upload);
    EXPECT_EQ(fnd::Json::write(upload->toRedactedValue()).value_or("").find(*host->token), std::string::npos);

    // The next getItems brings the row back.
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    EXPECT_EQ(countRows("SELECT count(*) FROM \"" + table + "\" WHERE h_id = 'Order-1'"), 1);
}

// A detail manifest whose rows could not all be read is not sent: the
// exchange ends, and the server never sees part of the rows as the list.
TEST_F(ReconcileTest, ADetailManifestReadCutShortIsNotSent) {
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    ASSERT_TRUE(store->executeUpdateQuery(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) insert into \"" +
        orderTable() + "\" (h_id, h_clientId, h_revisionId) select 'X' || i, 'X' || i, 'r' from n"));
    manifests->cutDetailReads = true;
    server->setReconcileScript({1, {}, false, false});
    reconciler().reconcileWithSummaryManifest();
    ASSERT_TRUE(waitForMessage(kSummaryWaitMessage, 2));
    clock->advance(15);
    ASSERT_TRUE(waitForMessage("The detail manifest could not be read; nothing was sent."));
    EXPECT_EQ(manifests->detailRequestsSnapshot(), (std::vector<std::vector<std::string>>{{"Order"}}));
    std::size_t uploads = 0;
    for (const auto& record : server->requests()) uploads += record.path == kStatusPath && record.method == "POST";
    EXPECT_EQ(uploads, 1u) << "the summary alone";
    EXPECT_EQ(reconciler().currentReconcileState(), TZCReconcileManifestController::Idle);
}

TEST_F(ReconcileTest, AnUnchangedStoreNeedsNoDetailAndTheUploadsCarryTheForm) {
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    reconciler().reconcileWithSummaryManifest();
    ASSERT_TRUE(waitForMessage("Reconcile Complete - no differences detected."));
    EXPECT_TRUE(manifests->detailRequestsSnapshot().empty());
    const auto upload = lastRequest(kStatusPath, "POST");
    ASSERT_TRUE(upload);
    std::map<std::string, std::string> fields;
    for (const auto& part : upload->parts) fields[part.name] = part.fileName.empty() ? part.body : part.fileName;
    EXPECT_EQ(fields["community"], "Acme");
    EXPECT_EQ(fields["type"], "summary");
    EXPECT_EQ(fields["mode"], "revisionId");
    EXPECT_EQ(fields["manifest"], "summaryManifest.json");
    EXPECT_EQ(fields["loginToken"], *host->token);
    EXPECT_EQ(reconciler().currentReconcileState(), TZCReconcileManifestController::Idle);
}

TEST_F(ReconcileTest, FailedAndRefusedExchangesEndIdleAndTheNextStartRunsAFullExchange) {
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    // A status answered by an HTML error page is a failure: idle, no new time.
    server->addFault(answerOnce("GET", 500, "text/html", "<html><body>Internal error</body></html>"));
    reconciler().reconcileWithSummaryManifest();
    ASSERT_TRUE(waitForMessage("Server rejected Reconcilation payload."));
    EXPECT_EQ(reconciler().currentReconcileState(), TZCReconcileManifestController::Idle);
    EXPECT_FALSE(reconcileTime());
    // The server's exchange was never asked about again: it is dropped after
    // 30 s, and no longer holds later uploads back.
    clock->advance(30);

    // A status the client does not know leaves the exchange running.
    server->setReconcileScript({0, {}, true, false});
    recorder->clear();
    reconciler().reconcileWithSummaryManifest();
    ASSERT_TRUE(waitFor([&] { return statusRequests() == 2; }));
    ASSERT_TRUE(waitFor([&] { return answeredStatusRequests() == 2; }));
    fnd::testing::waitUntilIdle(10);
    EXPECT_EQ(lastRequest(kStatusPath, "GET")->session, std::nullopt);
    EXPECT_EQ(reconciler().currentReconcileState(), TZCReconcileManifestController::SummaryRunning);

    // An upload answer that is not JSON finishes with its message and a time.
    server->setReconcileScript({0, {}, false, true});
    reconciler().reconcileWithSummaryManifest();
    ASSERT_TRUE(waitForMessage(
        "Server failed to process detailed manifest. Please check Management Console for details."));
    EXPECT_EQ(reconciler().currentReconcileState(), TZCReconcileManifestController::Idle);
    EXPECT_TRUE(reconcileTime());

    // A second start while the server still works on the first: busy.
    server->setReconcileScript({2, {}, false, false});
    recorder->clear();
    reconciler().reconcileWithSummaryManifest();
    ASSERT_TRUE(waitForMessage(kSummaryWaitMessage, 2));
    reconciler().reconcileWithSummaryManifest();
    ASSERT_TRUE(waitForMessage(
        "Summary Reconcile was rejected by server - Server is busy with earlier reconcile request - please try "
        "again later"));
    EXPECT_EQ(reconciler().currentReconcileState(), TZCReconcileManifestController::Idle);
    // The first exchange's wait ends with the session id gone: rejected.
    clock->advance(15);
    ASSERT_TRUE(waitForMessage("Reconcile was rejected by server."));
    EXPECT_EQ(lastRequest(kStatusPath, "GET")->query, "manifestExchangeSessionId=");

    // Once the server drops the abandoned exchange, a start runs through.
    clock->advance(30);
    server->setReconcileScript({});
    recorder->clear();
    reconciler().reconcileWithSummaryManifest();
    ASSERT_TRUE(waitForMessage("Reconcile Complete - no differences detected."))
        << ::testing::PrintToString(recorder->messages());
    EXPECT_EQ(reconciler().currentReconcileState(), TZCReconcileManifestController::Idle);
}

TEST_F(ReconcileTest, TheServersSessionIdIsEscapedInTheStatusQuery) {
    server->addFault(answerOnce("POST", 200, "application/json", R"({"manifestExchangeSessionId": "a&b=c d"})"));
    reconciler().reconcileWithSummaryManifest();
    ASSERT_TRUE(waitForMessage("Reconcile was rejected by server."));
    EXPECT_EQ(lastRequest(kStatusPath, "GET")->query, "manifestExchangeSessionId=a%26b%3Dc%20d");
}

TEST(ReconcileServerUrl, SchemeHostAndPortFollowTheSettings) {
    storetest::TempDir dir;
    fnd::FileLocations::setRoot(dir.path());
    fnd::UserDefaults::resetForTesting(dir.path() + "/prefs.defaults");
    TZCReconcileManifestController::resetForTesting();
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject("zelmoreServerPort", fnd::Value("8443"));
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1", "http://127.0.0.1:8443"},
        {"HTTP://host.test", "http://host.test:8443"},
        {"https://host.test", "https://host.test:8443"},
        // Without a scheme the token is not sent in the clear.
        {"host.test", "https://host.test:8443"},
        {"httpsish.test", "https://httpsish.test:8443"},
    };
    for (const auto& [setting, url] : cases) {
        defaults.setObject("zelmoreServerHost", fnd::Value(setting));
        EXPECT_EQ(TZCReconcileManifestController::sharedInstance().serverURL(), url) << setting;
        EXPECT_EQ(TZCReconcileManifestController::sharedInstance().serverName(), setting);
    }
    fnd::FileLocations::resetForTesting();
}

}  // namespace
}  // namespace reconciletest
