#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/CredentialPolicy.h"
#include "core/TQCDBLogger.h"
#include "core/TQCDBZelmoreLogWriter.h"
#include "core/TQCLog.h"
#include "core/TQCUsageMetric.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Md5.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/ConsoleCapture.h"
#include "foundation/testing/RunLoopTesting.h"
#include "net/HttpClient.h"
#include "net/HttpRequest.h"
#include "net/testing/ScriptedTransport.h"
#include "support/RecordedLog.h"
#include "support/TempDir.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TQMLoggingAPI.h"
#include "zelmore/TZCSyncController.h"

namespace {

using tq::TQMLoggingAPI;

fnd::Value record(const std::string& type, const std::string& id) {
    return fnd::Json::parse(tq::TQCUsageMetric::recordText("/uxMetric/type[Transaction]", "", type, id, "R1", "",
                                                           "2026-01-02 03:04:05"));
}

class MetricUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        fnd::FileLocations::setRoot(dir.path());
        fnd::UserDefaults::resetForTesting(dir.file("prefs.defaults"));
        fnd::SecretStore::resetForTesting(dir.file("secrets/app.secrets"));
        syncserver::SyncServerOptions options;
        options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/minimal";
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        token = logIn();
        ASSERT_FALSE(token.empty());
        auto& controller = tq::TZCSyncController::sharedInstance();
        controller.setLoginToken(token);
        controller.setCommunityName(std::string("Acme"));
        fnd::UserDefaults::standard().setObject("zelmoreCustomDeviceId", fnd::Value("device-1"));
        api = TQMLoggingAPI::sharedInstance();
        api->resetForTesting();
        TQMLoggingAPI::setMetricsServerUrl(server->baseUrl());
    }
    // Safe after a SetUp that stopped at a fatal failure (no server or api then).
    void TearDown() override {
        if (server) server->releaseStalls();
        if (api) {
            fnd::testing::runUntil([&] { return !api->isPostInFlight(); }, 60);
            api->resetForTesting();
        }
        tq::TZCSyncController::sharedInstance().setLoginToken(std::nullopt);
        server.reset();
        fnd::FileLocations::resetForTesting();
    }
    std::string logIn(const std::string& user = "alice") {
        auto request = net::HttpRequest::create(server->baseUrl() + "/tz/api/oauth2/token", "POST");
        request->addFormField("client_id", "TarvexQuorvelin");
        request->addFormField("grant_type", "password");
        request->addFormField("username", user);
        request->addFormField("password", user + "-pw");
        request->addFormField("scope", "community=Acme deviceId=device-1");
        auto answer = request->startSync();
        if (!answer.response || answer.response->status != 200) return {};
        return fnd::Json::parse(answer.response->text())["access_token"].stringValue();
    }
    bool waitForPost() {
        return fnd::testing::runUntil([&] { return !api->isPostInFlight(); }, 60);
    }
    std::size_t sendLogRequests() const {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.path == "/sendLog" ? 1 : 0;
        return n;
    }
    bool fileExists() const { return fnd::Files::exists(TQMLoggingAPI::uxMetricsLogsFileName()); }
    // Signs `user` in as the sync controller holds a login: names and token.
    void signIn(const std::string& user, const std::optional<std::string>& userToken) {
        auto& controller = tq::TZCSyncController::sharedInstance();
        controller.setZelmoreUserName(user);
        controller.setCommunityName(std::string("Acme"));
        controller.setLoginToken(userToken);
    }
    // The usage-metric logger over the library's writer, as a host sets it
    // up after its first sync.
    std::shared_ptr<tq::TQCDBLogger> metricLogger() {
        fnd::UserDefaults::standard().setBool("zelmoreHasSynced", true);
        auto logger = std::make_shared<tq::TQCDBLogger>();
        logger->setDbLogger(tq::TQCDBZelmoreLogWriter::sharedInstance());
        return logger;
    }
    static void logRecord(tq::TQCDBLogger& logger, const std::string& id) {
        fnd::LogMessage message;
        message.flag = tq::kTQCLogFlagUsageMetric;
        message.message = fnd::Json::write(record("Order", id)).value_or("");
        logger.logMessage(message);
    }
    // Logs the record and saves: false when its post did not end.
    bool saveRecord(tq::TQCDBLogger& logger, const std::string& id) {
        logRecord(logger, id);
        logger.flush();
        return waitForPost();
    }
    // The record ids of the batches the server took, by the user whose token carried them.
    std::map<std::string, std::vector<std::string>> receivedByTokenUser() const {
        std::map<std::string, std::vector<std::string>> received;
        for (const auto& batch : server->metricBatches())
            for (const auto& r : batch.records) received[batch.sessionUser].push_back(r["ArgumentId"].stringValue());
        return received;
    }

    tqtest::TempDir dir;
    std::unique_ptr<syncserver::SyncServer> server;
    std::shared_ptr<TQMLoggingAPI> api;
    std::string token;
};

TEST_F(MetricUploadTest, ABatchReachesTheServerAndTheFileGoes) {
    fnd::testing::ConsoleCapture console;
    const fnd::Value quoted = record("Or\"der", "O-1");
    api->sendLogItemsToServer(fnd::Array{quoted, record("Note", "N-1")});
    ASSERT_TRUE(waitForPost());
    const auto batches = server->metricBatches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].records.size(), 2u);
    EXPECT_EQ(batches[0].records[0]["ArgumentType"], fnd::Value("Or\"der"));
    EXPECT_EQ(batches[0].records[0]["ArgumentId"], fnd::Value("O-1"));
    EXPECT_EQ(batches[0].fields.at("community"), "Acme");
    EXPECT_EQ(batches[0].fields.at("deviceId"), "device-1");
    EXPECT_FALSE(batches[0].fields.count("orgPath"));
    EXPECT_FALSE(fileExists());
    EXPECT_FALSE(api->lastLogTransmissionFailed());
    // The request log shows the token redacted.
    const std::string logged = fnd::Json::write(server->requests().back().toRedactedValue()).value_or("");
    EXPECT_NE(logged.find("<redacted>"), std::string::npos);
    EXPECT_EQ(logged.find(token), std::string::npos);
    EXPECT_EQ(console.lines(fnd::Console::Channel::SystemLog),
              (std::vector<std::string>{"Posting UXMetrics Data to Server", "Successfully sent UXMetrics to Server"}));
}

// A batch goes out as whoever it was written under, or waits: a login of
// another user or community before its post keeps it for its own login's
// return, the same user typed in another case sends it under the name it
// was written with.
TEST_F(MetricUploadTest, ABatchGoesOutOnlyUnderTheIdentityItWasWrittenUnder) {
    struct Case {
        const char* name;
        std::optional<std::string> user, community;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"the same identity", "alice", "Acme", true},
        {"the same user typed in another case", "Alice", "Acme", true},
        {"another user", "bob", "Acme", false},
        {"another community", "alice", "Beta", false},
        {"nobody", std::nullopt, "Acme", false},
    };
    auto& controller = tq::TZCSyncController::sharedInstance();
    syncserver::FaultRule failing;
    failing.action = syncserver::FaultAction::Status;
    failing.path = "/sendLog";
    failing.status = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.setZelmoreUserName(std::string("alice"));
        controller.setCommunityName(std::string("Acme"));
        // Written under alice in Acme; its first post fails and it waits.
        server->clearFaults();
        server->addFault(failing);
        const std::size_t batchesBefore = server->metricBatches().size();
        api->sendLogItemsToServer(fnd::Array{record("Order", c.name)});
        ASSERT_TRUE(waitForPost());
        ASSERT_TRUE(fileExists());
        server->clearFaults();

        controller.setZelmoreUserName(c.user);
        controller.setCommunityName(c.community);
        api->sendLogItemsToServer();
        ASSERT_TRUE(waitForPost());
        EXPECT_FALSE(fileExists());
        const auto batches = server->metricBatches();
        ASSERT_EQ(batches.size(), batchesBefore + (c.sent ? 1u : 0u));
        if (c.sent) {
            EXPECT_EQ(batches.back().fields.at("userId"), "alice");
            EXPECT_EQ(batches.back().fields.at("community"), "Acme");
            EXPECT_EQ(batches.back().records[0]["ArgumentId"], fnd::Value(c.name));
        }
    }
    controller.setZelmoreUserName(std::string("alice"));
    controller.setCommunityName(std::string("Acme"));
    // Back under alice in Acme: what waited for her goes out, in order, a
    // post for each batch kept.
    const std::size_t batchesBefore = server->metricBatches().size();
    EXPECT_TRUE(api->lastLogTransmissionFailed());
    api->sendLogItemsToServer();
    ASSERT_TRUE(waitForPost());
    const auto batches = server->metricBatches();
    ASSERT_EQ(batches.size(), batchesBefore + 3);
    std::vector<std::string> ids;
    for (std::size_t i = batchesBefore; i < batches.size(); ++i) {
        EXPECT_EQ(batches[i].fields.at("userId"), "alice");
        for (const auto& r : batches[i].records) ids.push_back(r["ArgumentId"].stringValue());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"another user", "another community", "nobody"}));
    EXPECT_FALSE(api->lastLogTransmissionFailed());
}

// Alice's logout record comes in while her earlier batch still waits (its
// post failed); it waits in the logger's buffer. Boss logs in and works:
// his batches carry his records only, under his token, and hers go out
// under hers when she is back.
TEST_F(MetricUploadTest, ARecordGoesOutOnlyUnderTheLoginThatWroteIt) {
    const std::string boss = logIn("boss");
    ASSERT_FALSE(boss.empty());
    auto logger = metricLogger();
    syncserver::FaultRule failing;
    failing.action = syncserver::FaultAction::Status;
    failing.path = "/sendLog";
    failing.status = 500;
    failing.times = -1;
    server->addFault(failing);
    signIn("alice", token);
    ASSERT_TRUE(saveRecord(*logger, "alice-edit"));
    ASSERT_TRUE(fileExists());
    logRecord(*logger, "alice-logout");
    logger->flush();  // the batch waits: the logout record stays buffered
    ASSERT_TRUE(waitForPost());
    server->clearFaults();

    signIn("alice", std::nullopt);
    signIn("boss", boss);
    for (const char* id : {"boss-edit-1", "boss-edit-2"}) ASSERT_TRUE(saveRecord(*logger, id));
    EXPECT_EQ(receivedByTokenUser(),
              (std::map<std::string, std::vector<std::string>>{{"boss", {"boss-edit-1", "boss-edit-2"}}}));
    for (const auto& batch : server->metricBatches()) EXPECT_EQ(batch.fields.at("userId"), "boss");

    signIn("boss", std::nullopt);
    const std::string again = logIn("alice");
    signIn("alice", again);
    ASSERT_TRUE(saveRecord(*logger, "alice-back"));
    const auto received = receivedByTokenUser();
    ASSERT_EQ(received.count("alice"), 1u);
    EXPECT_EQ(received.at("alice"), (std::vector<std::string>{"alice-edit", "alice-logout"}));
    EXPECT_EQ(server->metricBatches().back().fields.at("userId"), "alice");
}

// The logout ends the token before the last records are saved: they are
// not posted without one (the server would refuse them), and wait, beside
// the next login's, for their own login's return.
TEST_F(MetricUploadTest, TheRecordsWaitingAtALogoutReachTheServerUnderTheirLogin) {
    const std::string boss = logIn("boss");
    ASSERT_FALSE(boss.empty());
    auto logger = metricLogger();
    signIn("alice", token);
    logRecord(*logger, "alice-edit");
    signIn("alice", std::nullopt);
    ASSERT_TRUE(saveRecord(*logger, "alice-logout"));

    signIn("boss", boss);
    for (const char* id : {"boss-edit-1", "boss-edit-2"}) ASSERT_TRUE(saveRecord(*logger, id));
    signIn("boss", std::nullopt);

    const std::string again = logIn("alice");
    signIn("alice", again);
    ASSERT_TRUE(saveRecord(*logger, "alice-back"));
    EXPECT_EQ(receivedByTokenUser(),
              (std::map<std::string, std::vector<std::string>>{{"alice", {"alice-edit", "alice-logout"}},
                                                               {"boss", {"boss-edit-1", "boss-edit-2"}}}));
    for (const auto& r : server->requests()) {
        if (r.path == "/sendLog") {
            EXPECT_EQ(r.status, 200);
        }
    }
    EXPECT_FALSE(fileExists());
}

// A batch kept for alice moves in as the waiting batch at her return in one
// step: when that step cannot be made (the waiting batch's identity cannot
// be written) her records stay kept, and go out under her login later, the
// new batch after them.
TEST_F(MetricUploadTest, AKeptBatchThatCannotMoveInStaysKeptForItsLogin) {
    struct Case {
        const char* name;
        bool newBatch;  // the step comes with a new batch, else with a retry
    };
    const std::string identityFile = fnd::FileLocations::cachesDir() + "/uxLog.identity";
    for (const auto& c : std::vector<Case>{{"a retry", false}, {"a new batch", true}}) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("kept at ") + c.name;
        syncserver::FaultRule failing;
        failing.action = syncserver::FaultAction::Status;
        failing.path = "/sendLog";
        failing.status = 500;
        server->clearFaults();
        server->addFault(failing);
        signIn("alice", token);
        api->sendLogItemsToServer(fnd::Array{record("Order", id)});
        ASSERT_TRUE(waitForPost());
        ASSERT_TRUE(fileExists());
        server->clearFaults();
        signIn("bob", std::nullopt);
        api->sendLogItemsToServer();  // alice's batch is kept for her return
        ASSERT_TRUE(waitForPost());
        ASSERT_FALSE(fileExists());

        signIn("alice", token);
        ASSERT_TRUE(fnd::Files::createDirectory(identityFile + "/blocked", true, fnd::Files::kPrivateFolderMode));
        if (c.newBatch) {
            api->sendLogItemsToServer(fnd::Array{record("Order", "new")});
        } else {
            api->sendLogItemsToServer();
        }
        ASSERT_TRUE(waitForPost());
        ASSERT_TRUE(fnd::Files::remove(identityFile));
        EXPECT_TRUE(api->lastLogTransmissionFailed());
        const std::size_t before = server->metricBatches().size();
        api->sendLogItemsToServer();
        ASSERT_TRUE(waitForPost());
        const auto batches = server->metricBatches();
        std::vector<std::string> ids;
        for (std::size_t i = before; i < batches.size(); ++i) {
            EXPECT_EQ(batches[i].sessionUser, "alice");
            for (const auto& r : batches[i].records) ids.push_back(r["ArgumentId"].stringValue());
        }
        const std::vector<std::string> expected =
            c.newBatch ? std::vector<std::string>{id, "new"} : std::vector<std::string>{id};
        EXPECT_EQ(ids, expected);
        EXPECT_FALSE(api->lastLogTransmissionFailed());
    }
}

// A kill at any step that keeps a waiting batch for its login or moves a
// kept one back in, twice over, each followed by a new process over the
// same files: every record, those a previous release left included,
// reaches its own login's server once or stays kept once.
TEST_F(MetricUploadTest, AKillWhileABatchIsKeptOrMovedInLosesAndDoublesNoRecord) {
    struct Killed {};
    const std::string caches = fnd::FileLocations::cachesDir();
    const std::string kept = caches + "/uxLog.kept";
    const std::string boss = logIn("boss");
    ASSERT_FALSE(boss.empty());
    const auto write = [](const std::string& path, const std::string& text) {
        ASSERT_TRUE(fnd::Files::writeAtomic(path, text, fnd::Files::kPrivateMode)) << path;
    };
    const auto batchOf = [](const char* id) {
        return fnd::Json::write(fnd::Value(fnd::Array{record("Order", id)})).value_or("");
    };
    // As a previous release left them: boss's batch waits, alice's and
    // bob's are kept (one file per login).
    const auto previousRelease = [&] {
        ASSERT_TRUE(fnd::Files::createDirectory(kept, true, fnd::Files::kPrivateFolderMode));
        for (const auto& [user, id] : {std::pair{"alice", "a0"}, std::pair{"bob", "c0"}}) {
            signIn(user, std::nullopt);
            const std::string stem = kept + "/" + fnd::md5Hex(api->currentIdentity());
            write(stem + ".identity", api->currentIdentity());
            write(stem + ".log", batchOf(id));
        }
        signIn("boss", std::nullopt);
        write(caches + "/uxLog.identity", api->currentIdentity());
        write(TQMLoggingAPI::uxMetricsLogsFileName(), batchOf("s1"));
    };

    std::string killAt;
    int kills = 0;
    TQMLoggingAPI::setStepHookForTesting([&](const std::string& step) {
        if (step == killAt && kills < 2) {
            ++kills;
            throw Killed{};
        }
    });
    struct Unhook {
        ~Unhook() { TQMLoggingAPI::setStepHookForTesting(nullptr); }
    } unhook;
    for (const std::string step : {"", "kept identity written", "waiting batch kept",
                                   "waiting identity written", "kept batch moved in"}) {
        SCOPED_TRACE("killed at: " + step);
        api->resetForTesting();
        TQMLoggingAPI::setMetricsServerUrl(server->baseUrl());
        ASSERT_NO_FATAL_FAILURE(previousRelease());
        const std::size_t before = server->metricBatches().size();
        killAt = step;
        kills = 0;
        auto process = std::make_shared<TQMLoggingAPI>();
        // Each login sends what waits; a kill (here or in a post's
        // completion) is followed by a new process that sends again.
        for (const auto& [user, userToken] : std::vector<std::pair<std::string, std::optional<std::string>>>{
                 {"bob", std::nullopt}, {"alice", token}, {"boss", boss}}) {
            signIn(user, userToken);
            for (int start = 0;; ++start) {
                ASSERT_LT(start, 5);
                const int killsBefore = kills;
                try {
                    process->sendLogItemsToServer();
                } catch (const Killed&) {
                }
                ASSERT_TRUE(fnd::testing::runUntil([&] { return !process->isPostInFlight(); }, 60));
                if (kills == killsBefore) break;
                process = std::make_shared<TQMLoggingAPI>();
            }
        }
        EXPECT_EQ(kills, step.empty() ? 0 : 2);
        const auto batches = server->metricBatches();
        std::map<std::string, std::vector<std::string>> received;
        for (std::size_t i = before; i < batches.size(); ++i)
            for (const auto& r : batches[i].records)
                received[batches[i].sessionUser].push_back(r["ArgumentId"].stringValue());
        EXPECT_EQ(received,
                  (std::map<std::string, std::vector<std::string>>{{"alice", {"a0"}}, {"boss", {"s1"}}}));
        EXPECT_FALSE(fileExists());
        // Bob's record, never sent (he has no login here), is kept once.
        std::vector<std::string> keptIds;
        for (const auto& name : fnd::Files::list(kept).value_or(std::vector<std::string>{})) {
            const auto bytes = fnd::Files::readAll(kept + "/" + name);
            if (!name.ends_with(".log") || !bytes) continue;
            const fnd::Value batch = fnd::Json::parse(std::string(bytes->begin(), bytes->end()));
            for (const auto& r : batch.isArray() ? batch.array() : fnd::Array{})
                keptIds.push_back(r["ArgumentId"].stringValue());
        }
        EXPECT_EQ(keptIds, std::vector<std::string>{"c0"});
    }
}

// The bound on logins kept makes room with another login's batches, the
// oldest first, never with the signed-in login's, however old its own.
TEST_F(MetricUploadTest, TheBoundOnLoginsKeptNeverDropsTheSignedInLoginsRecords) {
    namespace fs = std::filesystem;
    const std::string caches = fnd::FileLocations::cachesDir();
    const std::string kept = caches + "/uxLog.kept";
    ASSERT_TRUE(fnd::Files::createDirectory(kept, true, fnd::Files::kPrivateFolderMode));
    const auto write = [](const std::string& path, const std::string& text) {
        ASSERT_TRUE(fnd::Files::writeAtomic(path, text, fnd::Files::kPrivateMode)) << path;
    };
    const auto batchOf = [](const std::string& id) {
        return fnd::Json::write(fnd::Value(fnd::Array{record("Order", id)})).value_or("");
    };
    // alice's batch kept first, then seven other logins', the eighth's waiting.
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const std::vector<std::string> others = {"u1", "u2", "u3", "u4", "u5", "u6", "u7"};
    std::vector<std::string> keptUsers = {"alice"};
    keptUsers.insert(keptUsers.end(), others.begin(), others.end());
    for (std::size_t i = 0; i < keptUsers.size(); ++i) {
        signIn(keptUsers[i], std::nullopt);
        const std::string stem = kept + "/" + fnd::md5Hex(api->currentIdentity());
        write(stem + ".identity", api->currentIdentity());
        write(stem + ".1.log", batchOf(keptUsers[i] + "-kept"));
        fs::last_write_time(stem + ".identity", start + std::chrono::minutes(i));
    }
    signIn("u8", std::nullopt);
    write(caches + "/uxLog.identity", api->currentIdentity());
    write(TQMLoggingAPI::uxMetricsLogsFileName(), batchOf("u8-waiting"));

    const auto keptLogins = [&] {
        std::set<std::string> users;
        for (const auto& name : fnd::Files::list(kept).value_or(std::vector<std::string>{})) {
            const auto bytes = fnd::Files::readAll(kept + "/" + name);
            if (name.ends_with(".identity") && bytes)
                users.insert(fnd::Json::parse(std::string(bytes->begin(), bytes->end()))["user"].stringValue());
        }
        return users;
    };
    // alice signs in: u8's batch is kept, the ninth login of the folder.
    signIn("alice", token);
    api->sendLogItemsToServer(fnd::Array{record("Order", "alice-new")});
    ASSERT_TRUE(waitForPost());
    EXPECT_EQ(receivedByTokenUser()["alice"], (std::vector<std::string>{"alice-kept", "alice-new"}));
    EXPECT_EQ(keptLogins(), (std::set<std::string>{"u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8"}));

    // A ninth other login past the bound: the oldest other goes.
    for (const std::string user : {"u9", "u10"}) {
        signIn(user, std::nullopt);
        api->sendLogItemsToServer(fnd::Array{record("Order", user + "-waiting")});
        ASSERT_TRUE(waitForPost());
    }
    EXPECT_EQ(keptLogins(), (std::set<std::string>{"u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9"}));
}

// A change of login while a post gets ready (here while it keeps another
// login's waiting batch) never sends the next login's records with the
// token of the one before.
TEST_F(MetricUploadTest, ALoginChangingWhileAPostGetsReadySendsNoRecordWithTheTokenBefore) {
    const std::string boss = logIn("boss");
    ASSERT_FALSE(boss.empty());
    syncserver::FaultRule failing;
    failing.action = syncserver::FaultAction::Status;
    failing.path = "/sendLog";
    failing.status = 500;
    server->addFault(failing);
    signIn("boss", boss);
    api->sendLogItemsToServer(fnd::Array{record("Order", "boss-1")});
    ASSERT_TRUE(waitForPost());
    server->clearFaults();
    signIn("carol", std::nullopt);
    api->sendLogItemsToServer(fnd::Array{record("Order", "carol-1")});  // boss's batch is kept
    ASSERT_TRUE(waitForPost());

    // alice's post starts; boss signs in as carol's batch is being kept.
    signIn("alice", token);
    TQMLoggingAPI::setStepHookForTesting([&](const std::string& step) {
        if (step == "waiting batch kept") signIn("boss", boss);
    });
    struct Unhook {
        ~Unhook() { TQMLoggingAPI::setStepHookForTesting(nullptr); }
    } unhook;
    api->sendLogItemsToServer();
    ASSERT_TRUE(waitForPost());
    TQMLoggingAPI::setStepHookForTesting(nullptr);
    api->sendLogItemsToServer();
    ASSERT_TRUE(waitForPost());
    EXPECT_EQ(receivedByTokenUser(), (std::map<std::string, std::vector<std::string>>{{"boss", {"boss-1"}}}));
}

// A kill before a login's first kept batch leaves its identity alone; it
// holds no record and is not a login that makes another's batches go.
TEST_F(MetricUploadTest, AnIdentityAKillLeftWithoutABatchTakesNoLoginsPlace) {
    namespace fs = std::filesystem;
    struct Killed {};
    const std::string kept = fnd::FileLocations::cachesDir() + "/uxLog.kept";
    ASSERT_TRUE(fnd::Files::createDirectory(kept, true, fnd::Files::kPrivateFolderMode));
    const auto identityOf = [&](const std::string& user) {
        signIn(user, std::nullopt);
        return api->currentIdentity();
    };
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 1; i <= 7; ++i) {
        const std::string identity = identityOf("u" + std::to_string(i));
        const std::string stem = kept + "/" + fnd::md5Hex(identity);
        ASSERT_TRUE(fnd::Files::writeAtomic(stem + ".identity", identity, fnd::Files::kPrivateMode));
        ASSERT_TRUE(fnd::Files::writeAtomic(
            stem + ".1.log", fnd::Json::write(fnd::Value(fnd::Array{record("Order", "u" + std::to_string(i))})).value_or(""),
            fnd::Files::kPrivateMode));
        fs::last_write_time(stem + ".identity", start + std::chrono::minutes(i));
    }
    signIn("carol", std::nullopt);
    TQMLoggingAPI::setStepHookForTesting([&](const std::string& step) {
        if (step == "kept identity written") throw Killed{};
    });
    struct Unhook {
        ~Unhook() { TQMLoggingAPI::setStepHookForTesting(nullptr); }
    } unhook;
    // Killed twice, each time followed by a new process over the same files.
    for (const std::string user : {"x1", "x2"}) {
        const std::string identity = identityOf(user);
        signIn("carol", std::nullopt);
        auto process = std::make_shared<TQMLoggingAPI>();
        EXPECT_THROW(process->sendLogItemsWrittenUnder(fnd::Array{record("Order", user)}, identity), Killed);
    }
    TQMLoggingAPI::setStepHookForTesting(nullptr);
    auto process = std::make_shared<TQMLoggingAPI>();
    const std::string z = identityOf("z");
    signIn("carol", std::nullopt);
    process->sendLogItemsWrittenUnder(fnd::Array{record("Order", "z")}, z);

    std::set<std::string> keptIds;
    for (const auto& name : fnd::Files::list(kept).value_or(std::vector<std::string>{})) {
        const auto bytes = fnd::Files::readAll(kept + "/" + name);
        if (!name.ends_with(".log") || !bytes) continue;
        const fnd::Value batch = fnd::Json::parse(std::string(bytes->begin(), bytes->end()));
        for (const auto& r : batch.isArray() ? batch.array() : fnd::Array{}) keptIds.insert(r["ArgumentId"].stringValue());
    }
    EXPECT_EQ(keptIds, (std::set<std::string>{"u1", "u2", "u3", "u4", "u5", "u6", "u7", "z"}));
}

TEST_F(MetricUploadTest, AFailedPostKeepsTheFileAndTheRetrySendsTheSameBatch) {
    syncserver::FaultRule failing;
    failing.action = syncserver::FaultAction::Status;
    failing.path = "/sendLog";
    failing.status = 500;
    server->addFault(failing);
    api->sendLogItemsToServer(fnd::Array{record("Order", "O-1")});
    ASSERT_TRUE(waitForPost());
    EXPECT_TRUE(fileExists());
    EXPECT_TRUE(api->lastLogTransmissionFailed());
    EXPECT_TRUE(server->metricBatches().empty());

    api->sendLogItemsToServer();
    ASSERT_TRUE(waitForPost());
    ASSERT_EQ(server->metricBatches().size(), 1u);
    EXPECT_EQ(server->metricBatches()[0].records[0]["ArgumentId"], fnd::Value("O-1"));
    EXPECT_FALSE(fileExists());
}

TEST_F(MetricUploadTest, RetriesDuringAStalledPostStartNoSecondPost) {
    syncserver::FaultRule stall;
    stall.action = syncserver::FaultAction::Stall;
    stall.path = "/sendLog";
    server->addFault(stall);
    api->sendLogItemsToServer(fnd::Array{record("Order", "O-1")});
    ASSERT_TRUE(fnd::testing::runUntil([&] { return sendLogRequests() == 1; }, 10));
    api->sendLogItemsToServer();
    api->sendLogItemsToServer();
    // A newer batch written meanwhile waits for the post in flight.
    api->sendLogItemsToServer(fnd::Array{record("Order", "O-2")});
    EXPECT_TRUE(api->isPostInFlight());
    server->releaseStalls();
    ASSERT_TRUE(fnd::testing::runUntil([&] { return server->metricBatches().size() == 2; }, 10));
    ASSERT_TRUE(waitForPost());
    EXPECT_EQ(sendLogRequests(), 2u);
    EXPECT_EQ(server->metricBatches()[1].records[0]["ArgumentId"], fnd::Value("O-2"));
    EXPECT_FALSE(fileExists());
}

// A metrics address in plain http to another machine gets no post: nothing
// is sent, the file stays and the refusal is logged once; once the address
// may carry the token, the kept batch goes out.
TEST_F(MetricUploadTest, PlainHttpElsewhereSendsNothingAndKeepsTheFile) {
    tq::resetCredentialRefusalsForTesting();
    auto recorder = net::testing::ScriptedTransport::install();
    recorder->answer("", net::testing::ScriptedAnswer::ok(""));
    const std::string elsewhere = "http://metrics.example.test:" + std::to_string(server->port());
    TQMLoggingAPI::setMetricsServerUrl(elsewhere);
    {
        tqtest::RecordedLog log(tq::kTQCLogFlagWarning);
        api->sendLogItemsToServer(fnd::Array{record("Order", "O-1")});
        api->sendLogItemsToServer();
        EXPECT_FALSE(api->isPostInFlight());
        EXPECT_EQ(recorder->requestCount(), 0u);
        EXPECT_TRUE(fileExists());
        EXPECT_EQ(log.count("Refusing to send credentials to " + elsewhere), 1u);
    }
    net::HttpClient::shared().setTransport(nullptr);

    TQMLoggingAPI::setMetricsServerUrl(server->baseUrl());
    api->sendLogItemsToServer();
    ASSERT_TRUE(waitForPost());
    ASSERT_EQ(server->metricBatches().size(), 1u);
    EXPECT_EQ(server->metricBatches()[0].records[0]["ArgumentId"], fnd::Value("O-1"));
    EXPECT_FALSE(fileExists());
}

// A new batch whose file cannot be written (its identity's place is taken)
// is dropped and says so in the log, without the token; nothing is posted
// and nothing waits. The next batch goes out alone once the file can be
// written.
TEST_F(MetricUploadTest, ANewBatchThatCannotBeWrittenIsDroppedAndLogged) {
    const std::string identityFile = fnd::FileLocations::cachesDir() + "/uxLog.identity";
    ASSERT_TRUE(fnd::Files::createDirectory(identityFile + "/blocked", true, fnd::Files::kPrivateFolderMode));
    {
        tqtest::VerboseLog log;
        api->sendLogItemsToServer(fnd::Array{record("Order", "O-1"), record("Order", "O-2")});
        EXPECT_FALSE(api->isPostInFlight());
        EXPECT_EQ(log.count("Usage metrics could not be written for upload; 2 dropped"), 1u);
        EXPECT_EQ(log.countContaining(token), 0u);
    }
    EXPECT_EQ(sendLogRequests(), 0u);
    EXPECT_FALSE(fileExists());
    EXPECT_FALSE(api->lastLogTransmissionFailed());

    ASSERT_TRUE(fnd::Files::remove(identityFile));
    api->sendLogItemsToServer(fnd::Array{record("Order", "O-3")});
    ASSERT_TRUE(waitForPost());
    EXPECT_EQ(receivedByTokenUser(), (std::map<std::string, std::vector<std::string>>{{"alice", {"O-3"}}}));
    EXPECT_FALSE(fileExists());
}

// A waiting batch the server can never take would be posted and refused at
// every save, and every later record of the login would queue behind it: it
// is dropped with a log line, and the records after it go out.
TEST_F(MetricUploadTest, AWaitingBatchTheServerCannotTakeIsDroppedAndTheNextRecordsGoOut) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uintmax_t size;  // grown to this many bytes (sparse) when not 0
    };
    const std::string whole = fnd::Json::write(fnd::Value(fnd::Array{record("Order", "whole")})).value_or("");
    const Case cases[] = {
        {"not a list", "{\"records\": []}", 0},
        {"cut short", whole.substr(0, whole.size() / 2), 0},
        {"more than may be read back", whole, fnd::Files::kMaxReadBackBytes + 1},
    };
    syncserver::FaultRule failing;
    failing.action = syncserver::FaultAction::Status;
    failing.path = "/sendLog";
    failing.status = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A batch of alice's waits (its post failed); its bytes are then the case's.
        server->addFault(failing);
        api->sendLogItemsToServer(fnd::Array{record("Order", "first")});
        ASSERT_TRUE(waitForPost());
        server->clearFaults();
        ASSERT_TRUE(fileExists());
        const std::string waiting = TQMLoggingAPI::uxMetricsLogsFileName();
        ASSERT_TRUE(fnd::Files::writeAtomic(waiting, std::string_view(c.bytes), fnd::Files::kPrivateMode));
        if (c.size != 0) std::filesystem::resize_file(waiting, c.size);

        const std::size_t before = server->metricBatches().size();
        tqtest::VerboseLog log;
        api->sendLogItemsToServer(fnd::Array{record("Order", std::string("after ") + c.name)});
        ASSERT_TRUE(waitForPost());
        EXPECT_EQ(log.countContaining("A waiting batch of usage metrics the server cannot take"), 1u);
        const auto batches = server->metricBatches();
        ASSERT_EQ(batches.size(), before + 1);
        ASSERT_EQ(batches.back().records.size(), 1u);
        EXPECT_EQ(batches.back().records[0]["ArgumentId"].stringValue(), std::string("after ") + c.name);
        EXPECT_FALSE(fileExists());
        EXPECT_FALSE(api->lastLogTransmissionFailed());
    }
}

// On a real file system that fills up: the next login's first save cannot
// keep the previous login's waiting batch for it (its identity file cannot
// be written). The batch, whole on disk, stays, and is kept at a later
// save; it goes out under its login when that login is back.
TEST_F(MetricUploadTest, AWaitingBatchThatCannotBeKeptOnAFullDiskStaysAndIsKeptLater) {
    const std::string caches = fnd::FileLocations::cachesDir();
    ASSERT_TRUE(fnd::Files::createDirectory(caches, true));
    if (::mount("tqtest", caches.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (not root)";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{caches};
    syncserver::FaultRule failing;
    failing.action = syncserver::FaultAction::Status;
    failing.path = "/sendLog";
    failing.status = 500;
    server->addFault(failing);
    signIn("alice", token);
    api->sendLogItemsToServer(fnd::Array{record("Order", "alice-1")});
    ASSERT_TRUE(waitForPost());
    server->clearFaults();
    ASSERT_TRUE(fileExists());

    // The disk fills up.
    const std::string filler = caches + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }
    const std::string bossToken = logIn("boss");
    ASSERT_FALSE(bossToken.empty());
    signIn("boss", bossToken);
    api->sendLogItemsToServer(fnd::Array{record("Order", "boss-1")});
    ASSERT_TRUE(waitForPost());
    EXPECT_TRUE(fileExists()) << "alice's batch, whole on disk, stays";

    // Room again: a later save keeps it for alice, and she sends it on her return.
    ASSERT_TRUE(fnd::Files::remove(filler));
    api->sendLogItemsToServer(fnd::Array{record("Order", "boss-2")});
    ASSERT_TRUE(waitForPost());
    signIn("alice", token);
    api->sendLogItemsToServer(fnd::Array{record("Order", "alice-2")});
    ASSERT_TRUE(waitForPost());
    const auto received = receivedByTokenUser();
    ASSERT_TRUE(received.count("alice"));
    EXPECT_EQ(received.at("alice"), (std::vector<std::string>{"alice-1", "alice-2"}));
}

// The next login's save cannot read the waiting batch's identity once (here
// a file past the size it may have; an I/O error alike): that is no batch of
// "no known login". It waits as it is, is kept for its login at a save that
// reads it, and goes out under that login.
TEST_F(MetricUploadTest, AWaitingBatchWhoseIdentityCannotBeReadOnceWaits) {
    syncserver::FaultRule failing;
    failing.action = syncserver::FaultAction::Status;
    failing.path = "/sendLog";
    failing.status = 500;
    server->addFault(failing);
    signIn("alice", token);
    api->sendLogItemsToServer(fnd::Array{record("Order", "alice-1")});
    ASSERT_TRUE(waitForPost());
    ASSERT_TRUE(fileExists());
    server->clearFaults();

    const std::string identity = fnd::FileLocations::cachesDir() + "/uxLog.identity";
    const auto size = std::filesystem::file_size(identity);
    std::filesystem::resize_file(identity, fnd::Files::kMaxReadBackBytes + 1);
    const std::string bossToken = logIn("boss");
    ASSERT_FALSE(bossToken.empty());
    signIn("boss", bossToken);
    api->sendLogItemsToServer(fnd::Array{record("Order", "boss-1")});
    ASSERT_TRUE(waitForPost());
    EXPECT_TRUE(fileExists()) << "alice's batch stays while its identity cannot be read";

    std::filesystem::resize_file(identity, size);
    api->sendLogItemsToServer(fnd::Array{record("Order", "boss-2")});
    ASSERT_TRUE(waitForPost());
    signIn("alice", token);
    api->sendLogItemsToServer(fnd::Array{record("Order", "alice-2")});
    ASSERT_TRUE(waitForPost());
    const auto received = receivedByTokenUser();
    ASSERT_TRUE(received.count("alice"));
    EXPECT_EQ(received.at("alice"), (std::vector<std::string>{"alice-1", "alice-2"}));
    ASSERT_TRUE(received.count("boss"));
    EXPECT_EQ(received.at("boss"), (std::vector<std::string>{"boss-1", "boss-2"}));
}

TEST_F(MetricUploadTest, AnUnknownTokenIsRefusedAndWithoutAServerBatchesAreDropped) {
    tq::TZCSyncController::sharedInstance().setLoginToken(std::string("not-a-token"));
    api->sendLogItemsToServer(fnd::Array{record("Order", "O-1")});
    ASSERT_TRUE(waitForPost());
    EXPECT_TRUE(server->metricBatches().empty());
    EXPECT_TRUE(fileExists());

    api->resetForTesting();
    tqtest::VerboseLog log;
    api->sendLogItemsToServer(fnd::Array{record("Order", "O-1"), record("Order", "O-2")});
    EXPECT_EQ(log.count("No metrics server configured; 2 usage metrics dropped"), 1u);
    EXPECT_FALSE(fileExists());
}

}  // namespace
