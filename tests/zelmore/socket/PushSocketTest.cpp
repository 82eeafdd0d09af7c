// The push socket end to end: a device logged in and synced through the
// real client on a manual clock, the loopback server pushing its changes
// over the WebSocket, and the store receiving them without a getItems.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include "foundation/Json.h"
#include "net/testing/ScriptedWebSocket.h"
#include "support/ProcessCounts.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCSyncSocketFrames.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace logintest {
namespace {

class PushSocketTest : public SyncedDeviceFixture {
  protected:
    // Runs push-socket checks until the socket is open at both ends. The
    // data threads settle first: a socket check the last tick of the first
    // sync started on the socket thread would otherwise race this one and
    // replace its socket.
    void openSocket() {
        ASSERT_TRUE(dataThreadsSettled());
        for (int i = 0; i < 5 && server->openPushSocketCount() == 0; ++i) {
            threads->syncSocketRunloopIteration();
            waitFor([&] {
                auto socket = tq::TZCSyncSocketHandler::sharedInstance()->socket();
                return socket && socket->isOpen() && server->openPushSocketCount() == 1;
            }, 5);
        }
        ASSERT_EQ(server->openPushSocketCount(), 1u);
        // The server counts the socket once it has answered the upgrade; the
        // client sees it open only when that answer arrives, which on a busy
        // machine can be after the wait above gave up. Checking the
        // connection before then would replace the socket.
        ASSERT_TRUE(waitFor([&] {
            auto socket = tq::TZCSyncSocketHandler::sharedInstance()->socket();
            return socket && socket->isOpen();
        }));
        EXPECT_TRUE(tq::TZCSyncSocketHandler::sharedInstance()->verifyConnection());
    }
    // Waits until the main queue delivered the frames and the batches ran.
    bool settle() { return waitFor([&] { return dataIdle(); }); }

    std::shared_ptr<tq::TQMItem> storedOrder(const std::string& clientId) { return storedItem("Order", clientId); }
    std::string firstOrderClientId() {
        return server->items("Acme", "Order").front()["headers"]["clientId"].stringValue();
    }
    std::size_t upgrades() {
        std::size_t n = 0;
        for (const auto& record : server->requests()) n += record.path.rfind("/1.0/sync.gz/", 0) == 0;
        return n;
    }
    std::size_t getItemsRequests() { return countRequests("/tz/api/sync/3.1/getItems"); }
    fnd::Value serverOrder(const std::string& clientId) { return *server->item("Acme", "Order", clientId); }
    fnd::Value changedOrder(const std::string& clientId, int qty) {
        fnd::Value item = serverOrder(clientId);
        fnd::Value data = item["data"];
        data.set("qty", qty);
        item.set("data", data);
        return item;
    }
};

TEST_F(PushSocketTest, AServerChangeReachesTheStoreThroughTheSocket) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(openSocket());
    const std::string clientId = firstOrderClientId();
    const std::size_t syncs = getItemsRequests();

    ASSERT_TRUE(server->putItem("Acme", changedOrder(clientId, 42)));
    ASSERT_TRUE(waitFor([&] {
        auto order = storedOrder(clientId);
        return order && order->valueForKey("qty").intValue() == 42;
    }));
    ASSERT_TRUE(waitFor([&] { return !syncLines->linesContaining("Sync Socket").empty(); }));
    ASSERT_TRUE(settle());
    auto order = storedOrder(clientId);
    EXPECT_EQ(order->header()->syncStatus(), "3");
    const std::string revision = serverOrder(clientId)["headers"]["revisionId"].stringValue();
    EXPECT_EQ(order->valueForHeaderField("revisionId").stringValue(), revision);
    // The pushed revision is queued for verification like a downloaded one.
    auto verify = tq::TQMDataManager::sharedInstance()->executeSelectWithArgs(
        "SELECT count(*) FROM zelmore_events WHERE eventType = 2 AND clientId = ? AND revisionId = ?",
        {fnd::Value(clientId), fnd::Value(revision)});
    ASSERT_TRUE(verify.next());
    EXPECT_EQ(verify.longLongForColumn(0), 1);
    verify.close();
    EXPECT_FALSE(syncLines->linesContaining("Sync Socket {success 0} items:1").empty())
        << ::testing::PrintToString(syncLines->lines());

    // A deletion removes the row and writes one line that counts it.
    syncLines->clear();
    ASSERT_TRUE(server->deleteItem("Acme", "Order", clientId));
    ASSERT_TRUE(waitFor([&] { return storedOrder(clientId) == nullptr; }));
    ASSERT_TRUE(waitFor([&] { return !syncLines->linesContaining("Sync Socket").empty(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(syncLines->linesContaining("Sync Socket").size(), 1u);
    EXPECT_EQ(syncLines->linesContaining("Sync Socket {success 0} deletes:1").size(), 1u);

    // A schema pushed ahead of its items makes the table first.
    const std::string schema =
        R"({"schema": {"type": "Visit", "name": "Visit", "category": "main", "fields": [{"name": "place", "dataType": "string"}]}})";
    const std::string visit =
        R"({"item": {"headers": {"type": "Visit", "id": "Visit-1", "clientId": "V-1", "revisionId": "r1"},)"
        R"( "data": {"place": "Oslo"}}})";
    ASSERT_EQ(server->pushFrame("[" + schema + "," + visit + R"(,{"eom": true}])"), 1u);
    ASSERT_TRUE(waitFor([&] {
        return tq::TQMDataManager::sharedInstance()->allItemsOfType("Visit").size() == 1;
    }));

    EXPECT_EQ(getItemsRequests(), syncs) << "nothing came by getItems";
    EXPECT_EQ(server->openPushSocketCount(), 1u);
}

// Frames as the server can send them: each row pushes one change to qty.
TEST_F(PushSocketTest, FramesApplyAlikeAndBadFramesChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(openSocket());
    const std::string clientId = firstOrderClientId();

    struct Case {
        const char* name;
        syncserver::PushSettings settings;
        bool applies;
    };
    syncserver::PushSettings gzip, zlib, plainBinary, nonUtf8;
    gzip.gzipFrames = true;
    zlib.zlibFrames = true;
    plainBinary.uncompressedBinary = true;
    nonUtf8.inflatesToNonUtf8 = true;
    const Case cases[] = {{"text", {}, true},
                          {"gzip", gzip, true},
                          {"zlib", zlib, true},
                          {"binary not compressed", plainBinary, false},
                          {"inflates to non-UTF-8", nonUtf8, false}};
    int qty = 100;
    int applied = 0;
    auto successLines = [&] { return syncLines->linesContaining("Sync Socket {success 0}").size(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->setPushSettings(c.settings);
        const int before = storedOrder(clientId)->valueForKey("qty").intValue();
        const std::size_t start = successLines();
        ASSERT_TRUE(server->putItem("Acme", changedOrder(clientId, ++qty)));
        // A text "eom" behind it tells when the frame before has been handled:
        // each handled "eom" writes one success line.
        server->setPushSettings({});
        ASSERT_EQ(server->pushFrame(R"({"eom": true})"), 1u);
        ASSERT_TRUE(waitFor([&] { return successLines() >= start + (c.applies ? 2 : 1); }));
        ASSERT_TRUE(settle());
        const int now = storedOrder(clientId)->valueForKey("qty").intValue();
        EXPECT_EQ(now, c.applies ? qty : before);
        applied = now;
        EXPECT_EQ(server->openPushSocketCount(), 1u) << "the socket stays open";
    }

    // An unparsable frame and an array holding a string change nothing.
    const std::size_t start = successLines();
    ASSERT_EQ(server->pushFrame("[{\"item\": "), 1u);
    ASSERT_EQ(server->pushFrame(R"([{"deleteItem": {"headers": {"type": "Order", "clientId": ")" + clientId +
                                R"("}}}, "x", {"eom": true}])"),
              1u);
    ASSERT_EQ(server->pushFrame(R"({"eom": true})"), 1u);
    ASSERT_TRUE(waitFor([&] { return successLines() == start + 1; }));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(storedOrder(clientId));
    EXPECT_EQ(storedOrder(clientId)->valueForKey("qty").intValue(), applied);

    // Items in one frame and the "eom" in the next apply only with the "eom".
    fnd::Value item = changedOrder(clientId, 7);
    ASSERT_EQ(server->pushFrame("[{\"item\": " + fnd::Json::write(item).value_or("") + "}]"), 1u);
    auto handler = tq::TZCSyncSocketHandler::sharedInstance()->handler();
    ASSERT_TRUE(waitFor([&] { return handler->pendingCount() == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(storedOrder(clientId)->valueForKey("qty").intValue(), applied);
    ASSERT_EQ(server->pushFrame(R"({"eom": true})"), 1u);
    ASSERT_TRUE(waitFor([&] { return storedOrder(clientId)->valueForKey("qty").intValue() == 7; }));
}

// Changes to one item pushed back to back, each a frame of its own with its
// "eom", all of one server second: the store ends on the server's latest,
// whether the frames pile up while the main thread is busy or arrive while
// it is free to handle each at once.
TEST_F(PushSocketTest, ABurstOfChangesToOneItemEndsOnTheServersLatest) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(openSocket());
    const std::string clientId = firstOrderClientId();
    constexpr int kChanges = 30;
    const auto putBurst = [&](int from) {
        for (int qty = from + 1; qty <= from + kChanges; ++qty)
            if (!server->putItem("Acme", changedOrder(clientId, qty))) return false;
        return true;
    };
    struct Case {
        const char* name;
        bool mainBusy;
    };
    int from = 2000;
    for (const Case c : {Case{"main thread busy", true}, Case{"main thread free", false}}) {
        SCOPED_TRACE(c.name);
        const int latest = from + kChanges;
        if (c.mainBusy) {
            // Nothing runs the main queue while the server pushes.
            ASSERT_TRUE(putBurst(from));
        } else {
            std::atomic<int> put{-1};
            std::thread pusher([&] { put = putBurst(from) ? 1 : 0; });
            const bool done = waitFor([&] { return put.load() >= 0; });
            pusher.join();
            ASSERT_TRUE(done);
            ASSERT_EQ(put.load(), 1);
        }
        // The last frame's "eom" writes the burst's last success line.
        ASSERT_TRUE(waitFor([&] {
            return syncLines->linesContaining("Sync Socket {success 0}").size() >=
                   static_cast<std::size_t>(kChanges);
        }));
        ASSERT_TRUE(settle());
        const fnd::Value onServer = serverOrder(clientId);
        ASSERT_EQ(onServer["data"]["qty"].intValue(), latest);
        auto order = storedOrder(clientId);
        ASSERT_TRUE(order);
        EXPECT_EQ(order->valueForKey("qty").intValue(), latest);
        EXPECT_EQ(order->valueForHeaderField("revisionId").stringValue(),
                  onServer["headers"]["revisionId"].stringValue());
        syncLines->clear();
        from = latest;
    }

    // A deletion pushed right behind a change goes too, though the change's
    // message is written after the deletion's was taken.
    ASSERT_TRUE(putBurst(from));
    ASSERT_TRUE(server->deleteItem("Acme", "Order", clientId));
    ASSERT_TRUE(waitFor([&] {
        return syncLines->linesContaining("Sync Socket {success 0}").size() >=
               static_cast<std::size_t>(kChanges + 1);
    }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(storedOrder(clientId), nullptr);
}

// Items an earlier login's socket left waiting for their "eom" are that
// login's: a socket opened under the next one does not apply them.
TEST_F(PushSocketTest, ItemsOfAnEarlierLoginWaitingForTheirEomAreNotAppliedUnderTheNext) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(openSocket());
    const std::string clientId = firstOrderClientId();
    const int before = storedOrder(clientId)->valueForKey("qty").intValue();
    ASSERT_EQ(server->pushFrame("[{\"item\": " + fnd::Json::write(changedOrder(clientId, before + 5)).value_or("") +
                                "}]"),
              1u);
    auto earlier = tq::TZCSyncSocketHandler::sharedInstance()->handler();
    ASSERT_TRUE(waitFor([&] { return earlier->pendingCount() == 1; }));

    // Another identity takes over: the generation rises and the socket closes.
    tq::TZCLoginFence::raiseWaitingForData();
    tq::TZCSyncSocketHandler::sharedInstance()->closeSocket();
    ASSERT_TRUE(waitFor([&] { return server->openPushSocketCount() == 0; }));
    ASSERT_NO_FATAL_FAILURE(openSocket());
    auto successLines = [&] { return syncLines->linesContaining("Sync Socket {success 0}").size(); };
    const std::size_t start = successLines();
    ASSERT_EQ(server->pushFrame(R"({"eom": true})"), 1u);
    ASSERT_TRUE(waitFor([&] { return successLines() > start; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(storedOrder(clientId)->valueForKey("qty").intValue(), before);
}

// Items pushed on a socket that drops before their "eom" are that socket's:
// a sync meanwhile brings the back office's newer copy, and the next
// socket's first "eom" does not put the pushed one over it. The pushed copy
// tells a later server time than any other, so only its being dropped
// keeps it out.
TEST_F(PushSocketTest, ItemsOfASocketCutBeforeTheirEomAreNotAppliedOnTheNext) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(openSocket());
    const std::string clientId = firstOrderClientId();
    fnd::Value pushed = changedOrder(clientId, 111);
    fnd::Value headers = pushed["headers"];
    headers.set("updatedAt", "2099-01-01T00:00:00Z");
    pushed.set("headers", headers);
    ASSERT_EQ(server->pushFrame("[{\"item\": " + fnd::Json::write(pushed).value_or("") + "}]"), 1u);
    auto earlier = tq::TZCSyncSocketHandler::sharedInstance()->handler();
    ASSERT_TRUE(waitFor([&] { return earlier->pendingCount() == 1; }));

    server->closePushSockets();
    ASSERT_TRUE(waitFor([&] {
        auto socket = tq::TZCSyncSocketHandler::sharedInstance()->socket();
        return server->openPushSocketCount() == 0 && socket && !socket->isOpen();
    }));
    ASSERT_TRUE(server->putItem("Acme", changedOrder(clientId, 222)));
    const std::size_t syncs = getItemsRequests();
    threads->requestSync();
    threads->getItemsRunloopIteration();
    ASSERT_TRUE(waitFor([&] { return getItemsRequests() > syncs && dataIdle(); }));
    ASSERT_TRUE(settle());
    ASSERT_EQ(storedOrder(clientId)->valueForKey("qty").intValue(), 222);

    ASSERT_NO_FATAL_FAILURE(openSocket());
    auto successLines = [&] { return syncLines->linesContaining("Sync Socket {success 0}").size(); };
    const std::size_t start = successLines();
    ASSERT_EQ(server->pushFrame(R"({"eom": true})"), 1u);
    ASSERT_TRUE(waitFor([&] { return successLines() > start; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(storedOrder(clientId)->valueForKey("qty").intValue(), 222);
    EXPECT_EQ(serverOrder(clientId)["data"]["qty"].intValue(), 222);
}

// A compressed frame that inflates past the limit is dropped while it
// inflates, with one log line; the socket stays open and the next frame is
// handled as usual.
TEST_F(PushSocketTest, AFrameThatInflatesPastTheLimitIsDroppedAndTheNextOneApplies) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(openSocket());
    const std::string clientId = firstOrderClientId();
    const int before = storedOrder(clientId)->valueForKey("qty").intValue();
    auto successLines = [&] { return syncLines->linesContaining("Sync Socket {success 0}").size(); };
    auto pastLimitLines = [&] {
        std::size_t n = 0;
        for (const auto& line : logs->lines()) n += line.find("inflates past") != std::string::npos;
        return n;
    };
    auto itemFrame = [&](int qty) {
        return "[{\"item\": " + fnd::Json::write(changedOrder(clientId, qty)).value_or("") + "},";
    };
    const std::size_t start = successLines();

    // Valid JSON all along: only its size stands in its way.
    std::string bomb = itemFrame(555);
    bomb.append(tq::TZCSyncSocketFrames::kMaxInflatedFrameBytes, ' ');
    bomb += R"({"eom": true}])";
    syncserver::PushSettings gzip;
    gzip.gzipFrames = true;
    server->setPushSettings(gzip);
    ASSERT_EQ(server->pushFrame(bomb), 1u);
    ASSERT_TRUE(waitFor([&] { return pastLimitLines() == 1; }));

    ASSERT_EQ(server->pushFrame(itemFrame(556) + R"({"eom": true}])"), 1u);
    ASSERT_TRUE(waitFor([&] { return storedOrder(clientId)->valueForKey("qty").intValue() == 556; }));
    ASSERT_TRUE(waitFor([&] { return successLines() >= start + 1; }));
    ASSERT_TRUE(settle());
    EXPECT_NE(before, 556);
    EXPECT_EQ(successLines(), start + 1) << "only the good frame was handled";
    EXPECT_EQ(pastLimitLines(), 1u);
    EXPECT_EQ(server->openPushSocketCount(), 1u) << "the socket stays open";
    server->setPushSettings({});
}

TEST_F(PushSocketTest, RefusedUpgradesAreRetriedOnTheBackOffAndAClosedSocketReopens) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    threads->stopThreadsForTesting();
    // Start from a connected socket, so the back-off counts from zero whatever
    // the push-socket thread did before it stopped; then the server drops it.
    ASSERT_NO_FATAL_FAILURE(openSocket());
    EXPECT_EQ(threads->syncSocketRunloopIteration(), 1);
    server->closePushSockets();
    ASSERT_TRUE(waitFor([&] {
        auto socket = tq::TZCSyncSocketHandler::sharedInstance()->socket();
        return !socket || !socket->isOpen();
    }));
    syncserver::FaultRule refuse;
    refuse.path = "/1.0/sync.gz/";
    refuse.pathPrefix = true;
    refuse.status = 401;
    refuse.times = 3;
    server->addFault(refuse);
    server->clearRequests();

    // Each failed check waits one second longer; the server hears each try.
    // A check while the last try is still connecting leaves it be, so each
    // check here comes after the refusal of the one before.
    std::vector<double> intervals;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitFor([&] {
            auto socket = tq::TZCSyncSocketHandler::sharedInstance()->socket();
            return !socket || !socket->isConnecting();
        }));
        intervals.push_back(threads->syncSocketRunloopIteration());
        ASSERT_TRUE(waitFor([&] { return upgrades() >= std::size_t(i + 1); }));
    }
    EXPECT_EQ(intervals, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(upgrades(), 3u) << "one try per check, never more";
    ASSERT_NO_FATAL_FAILURE(openSocket());
    EXPECT_EQ(threads->syncSocketRunloopIteration(), 1);

    // The server drops the socket: the next check opens a new one; a change
    // made meanwhile comes with the next sync, a later one by the socket.
    const std::string clientId = firstOrderClientId();
    server->closePushSockets();
    ASSERT_TRUE(waitFor([&] { return !tq::TZCSyncSocketHandler::sharedInstance()->socket()->isOpen(); }));
    ASSERT_TRUE(server->putItem("Acme", changedOrder(clientId, 11)));
    ASSERT_NO_FATAL_FAILURE(openSocket());
    ASSERT_TRUE(server->putItem("Acme", changedOrder(clientId, 12)));
    ASSERT_TRUE(waitFor([&] { return storedOrder(clientId)->valueForKey("qty").intValue() == 12; }));

    // No token anywhere in the logs.
    const std::string token = controller().loginToken().value_or("");
    ASSERT_FALSE(token.empty());
    for (const auto& line : syncLines->lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
    for (const auto& line : logs->lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
    for (const auto& record : server->requests()) {
        EXPECT_EQ(record.path.find(token), std::string::npos);
        EXPECT_EQ(fnd::Json::write(record.toRedactedValue()).value_or("").find(token), std::string::npos);
    }
}

// A socket still connecting is left to finish: a check while its upgrade is
// slower than the tick keeps it rather than throwing it away. Once it has
// ended, the next check opens a new one.
TEST_F(PushSocketTest, AConnectingSocketIsLeftToFinishAndAnEndedOneReplaced) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    threads->stopThreadsForTesting();
    ASSERT_TRUE(dataThreadsSettled());
    net::testing::ScriptedWebSockets sockets;
    sockets.holdNextOpen();
    tq::TZCSyncSocketHandler::resetForTesting();  // no socket the first sync opened
    auto handler = tq::TZCSyncSocketHandler::sharedInstance();
    EXPECT_FALSE(handler->verifyConnection());
    ASSERT_EQ(sockets.sockets().size(), 1u);
    for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(handler->verifyConnection());
    EXPECT_EQ(sockets.sockets().size(), 1u) << "the connecting socket was replaced";
    EXPECT_FALSE(sockets.last()->wasReleased());

    sockets.last()->completeOpen();
    ASSERT_TRUE(waitFor([&] { return handler->socket() && handler->socket()->isOpen(); }));
    EXPECT_TRUE(handler->verifyConnection());
    sockets.last()->injectClose(1006, "gone", false);
    ASSERT_TRUE(waitFor([&] { return !handler->socket()->isOpen(); }));
    EXPECT_TRUE(handler->verifyConnection());  // a scripted socket opens at once
    EXPECT_EQ(sockets.sockets().size(), 2u);
    EXPECT_TRUE(sockets.sockets().front()->wasReleased());
}

// The socket goes to the host and port the REST traffic uses; only the scheme
// of the address differs.
TEST_F(PushSocketTest, TheSocketGoesToTheServersOwnHostAndPort) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(openSocket());
    const std::string hostAndPort = "127.0.0.1:" + std::to_string(server->port());
    EXPECT_EQ(controller().urlBase(), "http://" + hostAndPort);
    EXPECT_EQ(controller().relayBase(), "ws://" + hostAndPort);
    std::size_t seen = 0;
    for (const auto& record : server->requests()) {
        if (record.path.rfind("/1.0/sync.gz/", 0) != 0) continue;
        ++seen;
        EXPECT_EQ(record.listener, "127.0.0.1");
        EXPECT_EQ(record.header("Host"), hostAndPort);
    }
    EXPECT_EQ(seen, 1u);
}

TEST_F(PushSocketTest, NoUpgradeBeforeTheFirstSyncOrWithoutAToken) {
    threads->syncSocketRunloopIteration();
    EXPECT_EQ(threads->syncSocketNotConnectedCount(), 0) << "no check before the first sync";
    EXPECT_FALSE(tq::TZCSyncSocketHandler::sharedInstance()->socket());
    EXPECT_FALSE(tq::TZCSyncSocketHandler::sharedInstance()->verifyConnection()) << "no token, no socket";
    EXPECT_FALSE(tq::TZCSyncSocketHandler::sharedInstance()->socket());
    for (const auto& record : server->requests()) EXPECT_NE(record.path.rfind("/1.0/sync.gz/", 0), 0u);
}

// A server that goes away for a while and comes back on the same port with
// what it knew (its sessions among it), as a restarted one does.
class ServerAwayTest : public PushSocketTest {
  protected:
    void SetUp() override {
        PushSocketTest::SetUp();
        if (HasFatalFailure()) return;
        // Nothing has reached the first server yet: one that keeps its data
        // in a folder of the test's own takes its place.
        port = server->port();
        server.reset();
        ASSERT_NO_FATAL_FAILURE(serverBack(false));
    }
    void serverBack(bool keepData) {
        syncserver::SyncServerOptions options;
        options.port = port;
        options.datasetFolder = datasetFolder();
        options.dataFolder = (dir / "server").string();
        options.keepData = keepData;
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
    }
    // Seconds of the manual clock, each one waited out on the state thread
    // and on every data thread. Answers how many push sockets were made.
    int run(int seconds) {
        auto handler = tq::TZCSyncSocketHandler::sharedInstance();
        std::set<const net::WebSocket*> sockets;
        for (int i = 0; i < seconds; ++i) {
            tick();
            if (HasFatalFailure()) break;
            EXPECT_TRUE(dataThreadsSettled());
            // Each check's socket has ended (refused at once) before the next.
            EXPECT_TRUE(waitFor([&] { return !handler->socket() || !handler->socket()->isConnecting(); }));
            if (auto socket = handler->socket()) sockets.insert(socket.get());
        }
        return static_cast<int>(sockets.size());
    }
    // Waits, within a bound, until neither count is above `limit`.
    ::testing::AssertionResult settlesAtMost(const tqtest::ProcessCounts& limit, const char* when) {
        tqtest::ProcessCounts now;
        if (waitFor([&] {
                now = tqtest::ProcessCounts::now();
                return now.notAbove(limit);
            }, 30))
            return ::testing::AssertionSuccess() << when << ": " << now.threads << " threads, " << now.descriptors
                                                 << " descriptors";
        return ::testing::AssertionFailure() << when << ": threads " << limit.threads << " -> " << now.threads
                                             << ", descriptors " << limit.descriptors << " -> " << now.descriptors;
    }

    std::uint16_t port = 0;
};

// Every check while the server is away makes a socket that fails: a device
// left without its server for hours must not keep what each one made.
TEST_F(ServerAwayTest, ThreadsAndDescriptorsStayFlatWhileTheServerIsAwayAndBack) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(openSocket());
    std::optional<tqtest::ProcessCounts> away, back;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        server.reset();
        // The first checks make whatever the process makes once for them.
        ASSERT_NO_FATAL_FAILURE(run(5));
        if (!away) away = tqtest::ProcessCounts::now();
        const int failed = run(180);  // backs off to a check every 19 s or so
        if (HasFatalFailure()) return;
        // Enough failed sockets that one kept would show in the counts; how
        // many the back-off makes depends on how fast each attempt fails.
        EXPECT_GE(failed, 5);
        const auto result = settlesAtMost(*away, "away");
        EXPECT_TRUE(result);
        std::cout << "[ info     ] " << failed << " sockets failed; " << result.message() << "\n";

        ASSERT_NO_FATAL_FAILURE(serverBack(true));
        ASSERT_NO_FATAL_FAILURE(run(40));  // the back-off's last wait, at most 30 s, runs out
        ASSERT_TRUE(waitFor([&] {
            auto socket = tq::TZCSyncSocketHandler::sharedInstance()->socket();
            return socket && socket->isOpen() && server->openPushSocketCount() == 1;
        }));
        ASSERT_TRUE(dataThreadsSettled());
        if (!back) back = tqtest::ProcessCounts::now();
        const auto backResult = settlesAtMost(*back, "back");
        EXPECT_TRUE(backResult);
        std::cout << "[ info     ] " << backResult.message() << "\n";
    }
}

}  // namespace
}  // namespace logintest
