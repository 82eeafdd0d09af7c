// Several people on one device, one after another, with the real controller,
// its data threads and the loopback server on a manual clock: what the next
// login sees, what the server records and from whom, what the previous
// login finds when it comes back, and which push sockets are open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "datamodel/TQMItem.h"
#include "store/sqlite/SqlDatabase.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "store/TQMDataSharingController.h"
#include "store/TQMZelmoreEvent.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCSyncSocketHandler.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace logintest {
namespace {

class LoginIdentityTest : public SyncedDeviceFixture {
  protected:
    std::shared_ptr<tq::TQMDataManager> store() { return tq::TQMDataManager::sharedInstance(); }

    // A committed local change of one Order's quantity: one submit event.
    void editOrder(const std::string& id, int qty) {
        auto item = store()->itemOfType("Order", id);
        ASSERT_TRUE(item) << id;
        item->setValueForKey("qty", fnd::Value(qty));
        ASSERT_TRUE(store()->transactCreateOrUpdateWithItem(item));
        ASSERT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
    }
    int storedQty(const std::string& id) {
        auto item = store()->itemOfType("Order", id);
        return item ? static_cast<int>(item->valueForKey("qty").intValue()) : -1;
    }

    // Every submitted transaction of the item, as "<user>" each.
    std::vector<std::string> submittersOf(const std::string& clientId) {
        std::vector<std::string> users;
        for (const auto& t : server->transactions())
            if (t.clientId == clientId && t.accepted) users.push_back(t.user);
        return users;
    }
    // The effective user of every session with an open push socket.
    std::vector<std::string> pushSocketUsers() {
        std::vector<std::string> users;
        for (std::int64_t id = 1; id < 64; ++id)
            if (auto session = server->session(id); session && server->openPushSocketCount(id) > 0)
                users.push_back(session->effectiveUser);
        return users;
    }
    // Ticks until the push socket of the login in force is open.
    bool socketOpenFor(const std::string& user) {
        for (int i = 0; i < 40; ++i) {
            if (pushSocketUsers() == std::vector<std::string>{user}) return true;
            tickSettled();
            if (::testing::Test::HasFatalFailure()) return false;
        }
        return false;
    }
    std::size_t storesSetAside() {
        const std::string folder = store()->storesSetAsideFolder();
        std::size_t n = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) n += entry.path().extension() == ".sqlite";
        return n;
    }
};

TEST_F(LoginIdentityTest, AnotherUserNeitherSeesNorSendsThePreviousUsersDataWhichWaitsForItsOwner) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_TRUE(socketOpenFor("alice"));
    ASSERT_NO_FATAL_FAILURE(editOrder("Order-1", 7));
    const std::size_t setups = countRequests("/tz/api/sync/3.1/setupManifest");
    const std::size_t tokenInfos = countRequests("/tz/api/oauth2/tokenInfo");

    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("boss", "boss-pw"));
    // One logout, however many requests were refused meanwhile.
    EXPECT_EQ(delegate->loggedOutCalls, 1);
    // Boss registered on his own: token information, properties, manifest.
    EXPECT_EQ(countRequests("/tz/api/sync/3.1/setupManifest"), setups + 1);
    EXPECT_EQ(countRequests("/tz/api/oauth2/tokenInfo"), tokenInfos + 1);
    EXPECT_EQ(lastRequest("/tz/api/oauth2/setProperties")->formField("community"),
              std::optional<std::string>("Acme"));
    // Alice's change is not his: not shown, not sent as him, not in his store.
    EXPECT_EQ(storedQty("Order-1"), 2);
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    EXPECT_TRUE(submittersOf("Order-1").empty());
    // Alice's socket closed at her logout; boss has his own.
    EXPECT_TRUE(socketOpenFor("boss"));
    if (HasFatalFailure()) return;
    // Her store waits, readable by her alone.
    EXPECT_EQ(storesSetAside(), 1u);
    EXPECT_EQ(fs::status(store()->storesSetAsideFolder()).permissions() & fs::perms::all, fs::perms::owner_all);

    // Alice comes back: her store and her change with her, sent as her.
    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("alice", "alice-pw"));
    EXPECT_EQ(storedQty("Order-1"), 7);
    for (int i = 0; i < 40 && submittersOf("Order-1").empty(); ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    EXPECT_EQ(submittersOf("Order-1"), std::vector<std::string>{"alice"});
    EXPECT_EQ(server->item("Acme", "Order", "Order-1").value()["data"]["qty"].intValue(), 7);
    EXPECT_TRUE(socketOpenFor("alice"));
    if (HasFatalFailure()) return;
    // Boss left nothing unsent: his store was not kept.
    EXPECT_EQ(storesSetAside(), 0u);
}

TEST_F(LoginIdentityTest, TheSameUserInAnyCaseKeepsStoreChangesSyncStateAndRecordedLoss) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(editOrder("Order-1", 9));
    threads->recordReceivedItemsLost(std::set<std::string>{"Order"});
    ASSERT_TRUE(threads->receivedItemsLost());
    const std::size_t setups = countRequests("/tz/api/sync/3.1/setupManifest");
    const std::uint64_t generation = tq::TZCLoginFence::current();

    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("ALICE", "alice-pw"));
    EXPECT_GT(tq::TZCLoginFence::current(), generation) << "the logout fences what was asked before it";
    EXPECT_EQ(countRequests("/tz/api/sync/3.1/setupManifest"), setups) << "offline first: nothing starts over";
    EXPECT_TRUE(controller().zelmoreHasSynced());
    EXPECT_TRUE(threads->receivedItemsLost()) << "a loss is forgotten only with its identity's store";
    EXPECT_EQ(storedQty("Order-1"), 9);
    EXPECT_EQ(storesSetAside(), 0u);
    for (int i = 0; i < 40 && submittersOf("Order-1").empty(); ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    ASSERT_EQ(submittersOf("Order-1").size(), 1u);
    EXPECT_TRUE(tq::TQMDataSharingController::isSignedInName(submittersOf("Order-1").front(), "alice"));
}

TEST_F(LoginIdentityTest, ARefusalOfAnEarlierLoginsRequestLogsNobodyOut) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(editOrder("Order-1", 4));
    // Alice's submit hangs at the server while she logs out and boss logs in.
    syncserver::FaultRule stall;
    stall.path = "/tz/api/transactions/submit";
    stall.action = syncserver::FaultAction::Stall;
    server->addFault(stall);
    // The submit a tick starts reaches the server a moment later.
    for (int i = 0; i < 10 && countRequests("/tz/api/transactions/submit") == 0; ++i) {
        ASSERT_NO_FATAL_FAILURE(tick());
        ASSERT_TRUE(waitForRunLoop(threads->transactionThread()));
        waitFor([&] { return countRequests("/tz/api/transactions/submit") > 0; }, 5);
    }
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/transactions/submit") == 1; }));
    const int registered = delegate->registeredCalls;
    controller().logoutWithMessage(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > 0 && stateThreadIdle(); }));
    // Her token is refused from now on: her late answer is a 401.
    server->revokeAllTokens();
    ASSERT_NO_FATAL_FAILURE(logIn("boss", "boss-pw", registered));
    const auto bossToken = controller().loginToken();
    server->releaseStalls();
    ASSERT_TRUE(waitFor([&] { return answeredRequest("/tz/api/transactions/submit")->status != 0; }));
    ASSERT_TRUE(dataThreadsSettled());
    EXPECT_EQ(controller().loginToken(), bossToken);
    EXPECT_EQ(delegate->loggedOutCalls, 1);
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
}

// Boss's login would take alice's store, which cannot be set aside (the place
// for it is taken). The login is refused with the reason, once: alice's store,
// mark and change stay, the process lives, and nothing is tried again until
// someone logs in. Alice then finds and sends her change.
TEST_F(LoginIdentityTest, ALoginWhoseStoreCannotBeSetAsideIsRefusedAndTheOwnerKeepsEverything) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(editOrder("Order-1", 7));
    const auto mark = store()->storeOwner();
    ASSERT_TRUE(mark.has_value());
    const std::string blocked = store()->storeSetAsidePath(*mark);
    fs::create_directories(blocked + "/taken");
    std::ofstream(blocked + "/taken/file") << "x";

    const int registered = delegate->registeredCalls;
    controller().logoutWithMessage(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > 0 && stateThreadIdle(); }));
    const std::size_t prompts = delegate->promptCount();
    const std::size_t tokens = countRequests("/tz/api/oauth2/token");
    delegate->promptsSnapshot().back().callback("boss", "boss-pw");
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > prompts && stateThreadIdle(); }));
    const std::string message = delegate->promptsSnapshot().back().message;
    EXPECT_NE(message.find("could not be set aside: "), std::string::npos) << message;
    EXPECT_EQ(countRequests("/tz/api/oauth2/token"), tokens + 1);
    EXPECT_FALSE(controller().tokenValid());
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("alice")) << "nothing acts as boss";
    EXPECT_EQ(store()->storeOwner(), mark);
    EXPECT_EQ(storedQty("Order-1"), 7);
    // Refused once: no new token, no new prompt, nothing sent as boss.
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    EXPECT_EQ(countRequests("/tz/api/oauth2/token"), tokens + 1);
    EXPECT_EQ(delegate->promptCount(), prompts + 1);
    EXPECT_TRUE(submittersOf("Order-1").empty());

    fs::remove_all(blocked);
    ASSERT_NO_FATAL_FAILURE(logIn("alice", "alice-pw", registered));
    EXPECT_EQ(store()->storeOwner(), mark);
    for (int i = 0; i < 40 && submittersOf("Order-1").empty(); ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    EXPECT_EQ(submittersOf("Order-1"), std::vector<std::string>{"alice"});
}

// "straße" and "strasse" are two accounts at the server, with two passwords:
// on the device too they are two people, with two stores.
class LoginIdentityFoldedNamesTest : public LoginIdentityTest {
  protected:
    std::string datasetFolder() override {
        return minimalDatasetWith([](const fs::path&) {}, R"({
  "clientId": "TarvexQuorvelin", "globalCommunity": "system",
  "communities": [{"name": "Acme", "description": "Acme test community"}],
  "users": [
    {"userId": "alice", "password": "alice-pw", "firstName": "Alice", "lastName": "Able",
     "primaryEmail": "alice@example.test", "communities": {"Acme": ["SalesRep"]}},
    {"userId": "straße", "password": "eszett-pw", "firstName": "S", "lastName": "Eszett",
     "primaryEmail": "eszett@example.test", "communities": {"Acme": ["SalesRep"]}},
    {"userId": "strasse", "password": "double-s-pw", "firstName": "S", "lastName": "Double",
     "primaryEmail": "double@example.test", "communities": {"Acme": ["SalesRep"]}}],
  "settings": {"tokenLifetimeSeconds": 0, "badPasswordStatus": 401, "manifestPollsBeforeRegistered": 1,
               "sendPrepare": true}
})");
    }
};

TEST_F(LoginIdentityFoldedNamesTest, NamesThatFoldAlikeAreTwoPeopleWithTwoStores) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("straße", "eszett-pw"));
    ASSERT_NO_FATAL_FAILURE(editOrder("Order-1", 8));
    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("strasse", "double-s-pw"));
    // Her change is neither shown to him nor sent as his.
    EXPECT_EQ(storedQty("Order-1"), 2);
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    EXPECT_TRUE(submittersOf("Order-1").empty());
    EXPECT_EQ(storesSetAside(), 1u);

    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("straße", "eszett-pw"));
    EXPECT_EQ(storedQty("Order-1"), 8);
    for (int i = 0; i < 40 && submittersOf("Order-1").empty(); ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    EXPECT_EQ(submittersOf("Order-1"), std::vector<std::string>{"straße"});
}

// The store of a login-as comes back with its change when the manager
// chooses the same user again: the new delivery's truncation leaves the
// change, which reaches the server as that user, once.
TEST_F(LoginIdentityTest, AChangeKeptForALoginAsIsSentAsThatUserWhenItComesBack) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("boss", "boss-pw", "alice"));
    ASSERT_EQ(controller().credentialedUserId(), std::optional<std::string>("boss"));
    ASSERT_NO_FATAL_FAILURE(editOrder("Order-1", 6));
    auto orderTruncations = [&] {
        const auto lines = logs->lines();
        return std::count(lines.begin(), lines.end(), "truncating type Order");
    };
    const auto truncations = orderTruncations();

    // Logged out before the change went; boss comes back as alice.
    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("boss", "boss-pw", "alice"));
    EXPECT_GT(orderTruncations(), truncations) << "the new delivery starts with a truncation";
    EXPECT_EQ(storedQty("Order-1"), 6);
    for (int i = 0; i < 40 && submittersOf("Order-1").empty(); ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    EXPECT_EQ(submittersOf("Order-1"), std::vector<std::string>{"alice"});
    EXPECT_EQ(server->item("Acme", "Order", "Order-1").value()["data"]["qty"].intValue(), 6);
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
    EXPECT_EQ(storedQty("Order-1"), 6);
}

// Boss, as himself, has a change not yet sent and picks alice: the server
// takes the switch at once and its answer is held. Until the answer is
// applied nothing goes out, whatever the ticks; boss's change waits in his
// store set aside and goes out as boss when he comes back.
TEST_F(LoginIdentityTest, AChangeWaitingWhileTheSessionSwitchesGoesOutOnlyAsItsMaker) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("boss", "boss-pw"));
    ASSERT_EQ(controller().zelmoreUserName(), std::optional<std::string>("boss"));
    ASSERT_NO_FATAL_FAILURE(editOrder("Order-1", 7));

    syncserver::FaultRule held;
    held.path = "/tz/api/sync/3.1/switchUser";
    held.action = syncserver::FaultAction::Stall;
    server->addFault(held);
    const std::size_t switches = countRequests("/tz/api/sync/3.1/switchUser");
    controller().loginAsUserSelected("alice");
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/sync/3.1/switchUser") > switches; }));
    // The data threads tick while the answer is held (the state thread
    // waits for it).
    for (int i = 0; i < 3; ++i) {
        clock->advance(1);
        ASSERT_TRUE(waitForRunLoop(threads->transactionThread()));
        ASSERT_TRUE(waitFor([&] { return threads->openRequestCount() == 0; }));
    }
    EXPECT_EQ(submittersOf("Order-1"), std::vector<std::string>{}) << "sent while the session switched";

    // The answer returns: the store in place is alice's, boss's change waits in his.
    const int registered = delegate->registeredCalls;
    registerWithCount(5);
    server->releaseStalls();
    for (int i = 0; i < 40 && delegate->registeredCalls == registered; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    ASSERT_GT(delegate->registeredCalls, registered) << ::testing::PrintToString(requestPaths());
    ASSERT_EQ(controller().zelmoreUserName(), std::optional<std::string>("alice"));
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    EXPECT_EQ(submittersOf("Order-1"), std::vector<std::string>{});

    // Boss comes back to himself: his change goes out as his.
    const int before = delegate->registeredCalls;
    const int choices = delegate->selectLoginAsUserCalls;
    registerWithCount(5);
    controller().switchLoginAsUser();
    bool chosen = false;
    // Until the change has gone out and the host has heard the new
    // registration (its call may come a tick after the send).
    for (int i = 0; i < 40 && (submittersOf("Order-1").empty() || delegate->registeredCalls == before); ++i) {
        if (!chosen && delegate->selectLoginAsUserCalls > choices) {
            chosen = true;
            controller().loginAsUserSelected("boss");
        }
        ASSERT_NO_FATAL_FAILURE(tickSettled());
    }
    EXPECT_GT(delegate->registeredCalls, before);
    EXPECT_EQ(submittersOf("Order-1"), std::vector<std::string>{"boss"});
    EXPECT_EQ(storedQty("Order-1"), 7);
}

// Boss's change is already on its way, its answer held by the server, when
// he picks alice: the Switch User waits for that answer, so the server takes
// the change under boss's session and the switch only after it.
TEST_F(LoginIdentityTest, ASwitchAskedWhileAChangeIsInFlightWaitsForItsAnswer) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("boss", "boss-pw"));
    ASSERT_NO_FATAL_FAILURE(editOrder("Order-1", 7));

    syncserver::FaultRule held;
    held.path = "/tz/api/transactions/submit";
    held.action = syncserver::FaultAction::Stall;
    server->addFault(held);
    const std::size_t submits = countRequests("/tz/api/transactions/submit");
    clock->advance(1);
    ASSERT_TRUE(waitForRunLoop(threads->transactionThread()));
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/transactions/submit") > submits; }));

    const std::size_t switches = countRequests("/tz/api/sync/3.1/switchUser");
    registerWithCount(5);
    controller().loginAsUserSelected("alice");
    ASSERT_TRUE(waitForRunLoop(controller().thread()));
    for (int i = 0; i < 3; ++i) {
        clock->advance(1);
        ASSERT_TRUE(waitForRunLoop(threads->transactionThread()));
        ASSERT_TRUE(waitForRunLoop(controller().thread()));
    }
    EXPECT_EQ(countRequests("/tz/api/sync/3.1/switchUser"), switches) << "switched while a change was in flight";

    // The change's answer comes back: then, and only then, the switch goes.
    const int registered = delegate->registeredCalls;
    server->releaseStalls();
    for (int i = 0; i < 40 && delegate->registeredCalls == registered; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    ASSERT_GT(delegate->registeredCalls, registered) << ::testing::PrintToString(requestPaths());
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("alice"));
    EXPECT_EQ(submittersOf("Order-1"), std::vector<std::string>{"boss"});
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
}

// "émile" and "Émile" are two accounts (names compare by ASCII case only),
// though the previous release's key of one, every letter lowered, is byte for
// byte today's key of the other. Émile never takes émile's store: not in
// place, and not when a third user's login set it aside in between; émile
// finds her change each time she comes back.
class LoginIdentityCapitalsTest : public LoginIdentityTest {
  protected:
    std::string datasetFolder() override {
        return minimalDatasetWith([](const fs::path&) {}, R"({
  "clientId": "TarvexQuorvelin", "globalCommunity": "system",
  "communities": [{"name": "Acme", "description": "Acme test community"}],
  "users": [
    {"userId": "alice", "password": "alice-pw", "firstName": "Alice", "lastName": "Able",
     "primaryEmail": "alice@example.test", "communities": {"Acme": ["SalesRep"]}},
    {"userId": "\u00e9mile", "password": "small-pw", "firstName": "E", "lastName": "Small",
     "primaryEmail": "small@example.test", "communities": {"Acme": ["SalesRep"]}},
    {"userId": "\u00c9mile", "password": "capital-pw", "firstName": "E", "lastName": "Capital",
     "primaryEmail": "capital@example.test", "communities": {"Acme": ["SalesRep"]}}],
  "settings": {"tokenLifetimeSeconds": 0, "badPasswordStatus": 401, "manifestPollsBeforeRegistered": 1,
               "sendPrepare": true}
})");
    }
};

TEST_F(LoginIdentityCapitalsTest, ANameWithACapitalBeyondAsciiNeverTakesTheSmallLettersStore) {
    const std::string small = "\u00e9mile", capital = "\u00c9mile";
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn(small, "small-pw"));
    const auto smallMark = store()->storeOwner();
    std::vector<std::string> sentAsHer;

    for (const char* between : {"", "alice"}) {
        SCOPED_TRACE(std::string("logged in between: ") + between);
        const int qty = 8 + static_cast<int>(sentAsHer.size());
        const int atServer = storedQty("Order-1");
        ASSERT_NO_FATAL_FAILURE(editOrder("Order-1", qty));
        if (*between) {
            ASSERT_NO_FATAL_FAILURE(logoutAndLogIn(between, "alice-pw"));
        }
        ASSERT_NO_FATAL_FAILURE(logoutAndLogIn(capital, "capital-pw"));
        EXPECT_NE(store()->storeOwner(), smallMark);
        EXPECT_EQ(storedQty("Order-1"), atServer) << "her change is not his";
        EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
        EXPECT_TRUE(store()->storeSetAsideHasUnsentChanges(*smallMark)) << "her store waits for her";
        for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
        EXPECT_EQ(submittersOf("Order-1"), sentAsHer) << "nothing sent as him";

        // She comes back: her store, her change, sent as her.
        ASSERT_NO_FATAL_FAILURE(logoutAndLogIn(small, "small-pw"));
        EXPECT_EQ(store()->storeOwner(), smallMark);
        EXPECT_EQ(storedQty("Order-1"), qty);
        sentAsHer.push_back(small);
        for (int i = 0; i < 40 && submittersOf("Order-1") != sentAsHer; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
        EXPECT_EQ(submittersOf("Order-1"), sentAsHer);
    }
}

// Logged in at one server, the user points the settings at another while the
// app is not running. A token and a password go to the server they were
// given for only: the start ends the login before any request, the store of
// the first server waits with its change, and the user logs in at the second
// one with its own password. Back at the first server, the same holds the
// other way, and the change kept there is sent there.
class LoginIdentityTwoServersTest : public LoginIdentityTest {
  protected:
    std::map<std::string, std::string> bundleDefaults() const override { return {}; }
    void SetUp() override {
        LoginIdentityTest::SetUp();
        if (HasFatalFailure()) return;
        const fs::path folder = dir / "second";
        fs::copy(std::string(TQ_FIXTURES_DIR) + "/syncserver/minimal", folder, fs::copy_options::recursive);
        std::string json = readFile(folder / "server.json");
        const std::string password = R"("password": "alice-pw")";
        json.replace(json.find(password), password.size(), R"("password": "second-pw")");
        std::ofstream(folder / "server.json") << json;
        syncserver::SyncServerOptions options;
        options.datasetFolder = folder.string();
        second = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(second->start(&error)) << error;
    }
    void TearDown() override {
        second.reset();
        LoginIdentityTest::TearDown();
    }
    void pointSettingsAt(const syncserver::SyncServer& target) {
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(target.port())));
        ASSERT_TRUE(defaults.synchronize());
    }
    // What reached `target` from `from` on that bore a token or a password.
    std::vector<std::string> credentialsSent(const syncserver::SyncServer& target, std::size_t from) {
        std::vector<std::string> sent;
        const auto records = target.requests();
        for (std::size_t i = from; i < records.size(); ++i) {
            if (!records[i].header("Authorization").empty())
                sent.push_back(records[i].path + " " + records[i].header("Authorization"));
            if (const auto password = records[i].formField("password"))
                sent.push_back(records[i].path + " password " + *password);
        }
        return sent;
    }
    std::unique_ptr<syncserver::SyncServer> second;
};

TEST_F(LoginIdentityTwoServersTest, ATokenAndAPasswordGoOnlyToTheServerTheyWereGivenFor) {
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > 0 && stateThreadIdle(); }));
    ASSERT_NO_FATAL_FAILURE(logIn("alice", "alice-pw", 0));
    ASSERT_NO_FATAL_FAILURE(editOrder("Order-1", 7));

    // To the second server: nothing goes there until she types its password.
    ASSERT_NO_FATAL_FAILURE(startAsAHostDoes({}, [&] { pointSettingsAt(*second); }));
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    EXPECT_EQ(credentialsSent(*second, 0), std::vector<std::string>{});
    EXPECT_FALSE(controller().tokenValid());
    EXPECT_EQ(controller().persistedStringForKey("zelmorePassword"), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > 0 && stateThreadIdle(); }));
    ASSERT_NO_FATAL_FAILURE(logIn("alice", "second-pw", 0));
    EXPECT_EQ(storedQty("Order-1"), 2) << "the first server's store is not the second's";
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
    EXPECT_EQ(storesSetAside(), 1u);

    // Back to the first server: the second one's token and password stay
    // away from it, and her change is back and sent there.
    const std::size_t before = server->requests().size();
    ASSERT_NO_FATAL_FAILURE(startAsAHostDoes({}, [&] { pointSettingsAt(*server); }));
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    EXPECT_EQ(credentialsSent(*server, before), std::vector<std::string>{});
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > 0 && stateThreadIdle(); }));
    ASSERT_NO_FATAL_FAILURE(logIn("alice", "alice-pw", 0));
    EXPECT_EQ(storedQty("Order-1"), 7);
    for (int i = 0; i < 40 && submittersOf("Order-1").empty(); ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    EXPECT_EQ(submittersOf("Order-1"), std::vector<std::string>{"alice"});
    EXPECT_TRUE(second->transactions().empty());
}

// Alice's store in place has sent all; another store of hers waits with a
// change, so a start gives it its turn. The process dies once the store in
// place is set aside, and the settings name boss before the next start. That
// start brings her waiting store back as hers (the identity the turn went
// to), and ends her login, which the names no longer match: nothing goes out
// with her token under boss's names.
TEST_F(LoginIdentityTest, ATurnCutShortThenAnotherNameLeavesHerStoreHersAndEndsHerLogin) {
    struct Killed {};
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    const auto mark = store()->storeOwner();
    ASSERT_TRUE(mark.has_value());
    ASSERT_NO_FATAL_FAILURE(editOrder("Order-1", 7));
    // Her other store, with the change, waits; the one in place sends it.
    const std::string waiting = store()->storeSetAsidePath(*mark);
    store()->writerQueue()->inDatabase(
        [](tq::SqlDatabase& db) { db.executeStatementToEnd("PRAGMA wal_checkpoint(TRUNCATE)"); });
    fs::create_directories(store()->storesSetAsideFolder());
    fs::permissions(store()->storesSetAsideFolder(), fs::perms::owner_all);
    fs::copy_file(store()->databasePath(), waiting);
    fs::permissions(waiting, fs::perms::owner_read | fs::perms::owner_write);
    for (int i = 0; i < 40 && submittersOf("Order-1").empty(); ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
    ASSERT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
    ASSERT_TRUE(store()->storeSetAsideHasUnsentChanges(*mark));

    EXPECT_THROW(startAsAHostDoes([] {
                     tq::TQMDataManager::setOwnerChangeStepHookForTesting([](const std::string& step) {
                         if (step == "setAside") throw Killed{};
                     });
                 }),
                 Killed);
    tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
    const std::size_t before = server->requests().size();
    ASSERT_NO_FATAL_FAILURE(startAsAHostDoes({}, [] {
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreUserName", fnd::Value("boss"));
        ASSERT_TRUE(defaults.synchronize());
    }));
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());

    EXPECT_EQ(store()->storeOwner(), mark);
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1) << "her waiting change is back";
    EXPECT_FALSE(controller().tokenValid());
    const auto records = server->requests();
    for (std::size_t i = before; i < records.size(); ++i)
        EXPECT_EQ(records[i].header("Authorization"), "") << records[i].path;
}

}  // namespace
}  // namespace logintest
