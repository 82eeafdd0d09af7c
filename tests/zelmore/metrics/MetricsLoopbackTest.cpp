// Usage metrics and log items against a store synced from the loopback server.
#include <gtest/gtest.h>

#include "../sync/LoopbackFixture.h"
#include "core/TQCDBZelmoreLogWriter.h"
#include "core/TQCLogging.h"
#include "datamodel/TQMItem.h"
#include "foundation/Base64.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "zelmore/TQMLoggingAPI.h"

namespace synctest {
namespace {

// Each test here runs on a store that has finished its first sync with the loopback server and is
// shared with the code under test. SetUp then gives the controller a login token and a community
// and points the metrics posts at the same server, so uploads can be read back through it.
// TearDown undoes this shared state, which would otherwise leak into the next test.
class MetricsLoopbackTest : public LoopbackFixture {
protected:
    std::string dataset() const override { return "periphery"; }
    void SetUp() override {
        LoopbackFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be asked for before going on.
        if (HasFatalFailure()) return;
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        controller().setLoginToken(host->token);
        controller().setCommunityName(std::string("Acme"));
        api = tq::TQMLoggingAPI::sharedInstance();
        api->resetForTesting();
        tq::TQMLoggingAPI::setMetricsServerUrl(server->baseUrl());
    }
    // Safe after a SetUp that stopped at a fatal failure (no api then).
    void TearDown() override {
        // A post still in flight could finish after the resets below, so the wait comes first.
        if (api) fnd::testing::runUntil([&] { return !api->isPostInFlight(); }, 60);
        tq::TQCLogging::sharedInstance().resetForTesting();
        if (api) api->resetForTesting();
        controller().setLoginToken(std::nullopt);
        tq::StoreServices::setShared(nullptr);
        LoopbackFixture::TearDown();
    }
    std::shared_ptr<tq::TQMLoggingAPI> api;
};

TEST_F(MetricsLoopbackTest, AClientTransactionsRecordReachesTheMetricsServer) {
    tq::TQCLogging::sharedInstance().setupLogging("metrics", tq::TQCDBZelmoreLogWriter::sharedInstance());
    auto order = store->itemOfType("Order", "Order-1");
    ASSERT_TRUE(order);
    order->setValueForKey("qty", fnd::Value(9));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(order));
    tq::TQCLogging::sharedInstance().flushLogs();
    // Both conditions matter: the server may hold the batch before the client has dealt with the
    // reply, and the check on the log file below needs the post to be over.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !server->metricBatches().empty() && !api->isPostInFlight(); }, 20));

    const auto batches = server->metricBatches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].records.size(), 1u);
    const fnd::Value& record = batches[0].records[0];
    EXPECT_EQ(record["LogType"], fnd::Value("/uxMetric/type[Transaction]"));
    EXPECT_EQ(record["ArgumentType"], fnd::Value("Order"));
    EXPECT_EQ(record["ArgumentId"], fnd::Value("Order-1"));
    // The records were kept in this file until the post; after a successful one it must be gone.
    EXPECT_FALSE(fnd::Files::exists(tq::TQMLoggingAPI::uxMetricsLogsFileName()));
    for (const auto& r : server->requests()) {
        if (r.path != "/sendLog") continue;
        const std::string logged = fnd::Json::write(r.toRedactedValue()).value_or("");
        EXPECT_NE(logged.find("<redacted>"), std::string::npos);
        EXPECT_EQ(logged.find(*host->token), std::string::npos);
    }
}

TEST_F(MetricsLoopbackTest, ACrashReportTravelsAsALogFileItem) {
    // The 300 bytes wrap modulo 256 (i = 37 gives 259, stored as 3), so they are no valid text. In
    // base64 they make 400 characters, which takes at least seven lines of up to 64.
    fnd::Data report(300);
    for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(tq::TQMLoggingAPI::sendCrashReportToServer(report, fnd::Date(1700000000.0), "crashed"));
    // rfind with position 0 matches only at the start of the string, so this is a prefix test.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);

    const auto held = server->items("Acme", "LogFileDetail");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]["data"]["fileType"], fnd::Value("Crash Report"));
    EXPECT_EQ(held[0]["data"]["summary"], fnd::Value("crashed"));
    const std::string data = held[0]["data"]["data"].stringValue();
    const auto lines = fnd::text::components(data, "\r\n");
    ASSERT_GT(lines.size(), 1u);
    for (const auto& line : lines) EXPECT_LE(line.size(), 64u);
    // The line breaks are still in the text here, so the decoder has to skip them.
    EXPECT_EQ(fnd::base64Decode(data), std::optional<fnd::Data>(report));
    EXPECT_FALSE(held[0]["data"]["deviceId"].stringValue().empty());

    auto logLine = tq::TQMLoggingAPI::createStandardLogItem("a\nb", "ERROR", "run", fnd::Date(1.0), "main.cpp", 12);
    ASSERT_TRUE(logLine);
    // The real line break becomes a backslash and an n, which keeps the entry on one line.
    EXPECT_EQ(logLine->valueForKey("details"), fnd::Value("a\\nb"));
    EXPECT_EQ(logLine->className(), "TQMLogDetail");
    auto logFile = tq::TQMLoggingAPI::createLogFileItem(fnd::Data{1, 2, 3}, fnd::Date(1.0), "file");
    ASSERT_TRUE(logFile);
    EXPECT_EQ(logFile->valueForKey("fileType"), fnd::Value("Log File"));
}

}  // namespace
}  // namespace synctest
