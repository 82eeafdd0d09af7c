// The heartbeat on the state thread: its response time measured on the
// manual clock, the ring of samples emptied by a change of reachability, a
// failure reported as no ping, and one network-test end per outcome.
#include "LoginFixture.h"

namespace {

using logintest::LoginFixture;

class HeartbeatReachabilityTest : public LoginFixture {
  protected:
    // Holds the next heartbeat at the server while the clock moves on by
    // `milliseconds`, then lets it answer. `start` sends the heartbeat.
    void heartbeatTaking(int milliseconds, const std::function<void()>& start) {
        syncserver::FaultRule stall;
        stall.path = "/tz/api/monitoring/heartbeats";
        stall.action = syncserver::FaultAction::Stall;
        server->addFault(stall);
        const std::size_t sent = countRequests("/tz/api/monitoring/heartbeats");
        const std::size_t before = ended.count();
        start();
        ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/monitoring/heartbeats") > sent; }));
        clock->advance(milliseconds / 1000.0);
        server->releaseStalls();
        ASSERT_TRUE(waitFor([&] { return ended.count() > before && stateThreadIdle(); }));
    }

    fnd::testing::NotificationRecorder ended{"ZelmoreNetworkTestEnd"};
};

TEST_F(HeartbeatReachabilityTest, ReachabilityChangeStartsAFreshAverage) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    ASSERT_EQ(ended.count(), 0u);

    // The first tick sends the first heartbeat.
    ASSERT_NO_FATAL_FAILURE(heartbeatTaking(250, [&] { clock->advance(1); }));
    EXPECT_EQ(controller().pingInMS(), 250);
    EXPECT_EQ(controller().pingDescription(), "Average");

    // A new connection: the ring is emptied and a heartbeat goes at once.
    ASSERT_NO_FATAL_FAILURE(
        heartbeatTaking(125, [&] { net::Reachability::configure(net::Reachability::kReachableViaWWAN); }));
    EXPECT_EQ(controller().pingInMS(), 125);
    EXPECT_EQ(controller().pingDescription(), "Good");

    syncserver::FaultRule broken;
    broken.path = "/tz/api/monitoring/heartbeats";
    broken.status = 500;
    server->addFault(broken);
    const std::size_t before = ended.count();
    controller().reachabilityChanged();
    ASSERT_TRUE(waitFor([&] { return ended.count() > before && stateThreadIdle(); }));
    EXPECT_EQ(controller().pingInMS(), 0);
    EXPECT_EQ(controller().pingDescription(), "Unavailable");

    fnd::testing::drainMainQueue();
    EXPECT_EQ(ended.count(), 3u);
    EXPECT_EQ(countRequests("/tz/api/monitoring/heartbeats"), 3u);
}

}  // namespace
