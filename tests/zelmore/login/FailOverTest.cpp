// Fail-over across real listeners: the routing table names a second address
// of the server; four failed requests in a row move the client there, and
// the next start reads the table from its cache when the routing server is
// down.
#include "LoginFixture.h"

namespace {

using logintest::LoginFixture;

class FailOverTest : public LoginFixture {
  protected:
    std::vector<std::string> extraAddresses() const override { return {"127.0.0.2"}; }

    void SetUp() override {
        LoginFixture::SetUp();
        if (HasFatalFailure()) return;
        syncserver::SyncServerOptions options;
        options.datasetFolder = datasetFolder();
        routing = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(routing->start(&error)) << error;
        syncserver::FaultRule table;
        table.method = "GET";
        table.path = "/127.0.0.1.json";
        table.times = -1;
        table.status = 200;
        // The second address listens on the same port, which the entry names.
        const std::string port = std::to_string(server->port());
        table.body = R"({"routingtable":[{"address":"127.0.0.2","port":)" + port + R"(},{"port":80}]})";
        routing->addFault(table);
        tq::TZCDisasterServerDefinition::setRoutingServerBaseUrl(routing->baseUrl());
        restartController();
    }
    void TearDown() override {
        tq::TZCDisasterServerDefinition::setRoutingServerBaseUrl(std::nullopt);
        LoginFixture::TearDown();
        routing.reset();
    }

    // A heartbeat started at once on the state thread, waited out.
    void heartbeat() {
        const std::size_t before = ended.count();
        controller().reachabilityChanged();
        ASSERT_TRUE(waitFor([&] { return ended.count() > before && stateThreadIdle(); }));
    }

    std::unique_ptr<syncserver::SyncServer> routing;
    fnd::testing::NotificationRecorder ended{"ZelmoreNetworkTestEnd"};
};

TEST_F(FailOverTest, FourthFailureMovesToTheNextHostAndTheCacheServesTheNextStart) {
    ASSERT_TRUE(waitFor([&] { return controller().serverHosts().size() == 2; }));
    EXPECT_EQ(controller().serverHosts(), (std::vector<std::string>{"http://127.0.0.1", "http://127.0.0.2"}));
    const auto routingRequest = routing->requests().front();
    EXPECT_EQ(routingRequest.path, "/127.0.0.1.json");
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    // The identity names the deployment, whichever host answers, at this
    // start and the next: its store set aside is found again.
    const std::string deployment = "http://127.0.0.1:" + std::to_string(server->port());
    EXPECT_EQ(controller().currentIdentity().server, deployment);

    // The primary goes down: new connections are refused, and those the
    // client keeps open are dropped.
    ASSERT_TRUE(server->setRefusing("127.0.0.1", true));
    syncserver::FaultRule down;
    down.listener = "127.0.0.1";
    down.action = syncserver::FaultAction::Drop;
    down.times = -1;
    server->addFault(down);
    for (int failure = 1; failure <= 3; ++failure) {
        ASSERT_NO_FATAL_FAILURE(heartbeat());
        EXPECT_EQ(controller().activeServer(), 0);
        EXPECT_EQ(controller().networkFailureCount(), failure);
    }
    ASSERT_NO_FATAL_FAILURE(heartbeat());
    EXPECT_EQ(controller().activeServer(), 1);
    EXPECT_EQ(controller().networkFailureCount(), 0);
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("zelmoreServerHost"),
              std::optional<std::string>("http://127.0.0.2"));
    EXPECT_EQ(controller().urlBase(), "http://127.0.0.2:" + std::to_string(server->port()));
    EXPECT_EQ(controller().currentIdentity().server, deployment);

    ASSERT_NO_FATAL_FAILURE(heartbeat());
    const auto last = answeredRequest("/tz/api/monitoring/heartbeats");
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->listener, "127.0.0.2");
    EXPECT_EQ(last->status, 200);

    // The next start, with the routing server down: the cached table.
    routing.reset();
    restartController();
    ASSERT_TRUE(waitFor([&] { return controller().serverHosts().size() == 2; }));
    EXPECT_EQ(controller().serverHosts(), (std::vector<std::string>{"http://127.0.0.2", "http://127.0.0.2"}));
    EXPECT_EQ(controller().currentIdentity().server, deployment);
    const std::string failed =
        "Failed To Download disaster recovery info too: " + tq::TZCDisasterServerDefinition::cacheFilePath();
    const auto lines = logs->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), failed), lines.end());
}

TEST_F(FailOverTest, AnErrorPageLeavesTheCachedTableInPlace) {
    ASSERT_TRUE(waitFor([&] { return controller().serverHosts().size() == 2; }));
    const std::string cached = logintest::readFile(tq::TZCDisasterServerDefinition::cacheFilePath());
    ASSERT_NE(cached.find("127.0.0.2"), std::string::npos);

    routing->clearFaults();  // the routing server now answers 404
    restartController();
    ASSERT_TRUE(waitFor([&] { return controller().serverHosts().size() == 2; }));
    EXPECT_EQ(logintest::readFile(tq::TZCDisasterServerDefinition::cacheFilePath()), cached);
}

}  // namespace
