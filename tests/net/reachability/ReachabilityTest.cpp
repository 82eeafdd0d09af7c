// Configured reachability: the numbers callers compare, how each kind of
// monitor follows the setting, and the change notification.
#include <gtest/gtest.h>

#include "foundation/testing/NotificationRecorder.h"
#include "foundation/testing/RunLoopTesting.h"
#include "net/Reachability.h"
#include "net/testing/ReachabilityTesting.h"

namespace {

using net::Reachability;
using net::testing::setReachability;

// Sets the reachability state through setReachability and checks what existing monitors and their
// notifiers report about it. That state is static and shared by the monitors, so the fixture
// resets it before and after each test; otherwise the last state of one test would be the starting
// point of the next. Status is read straight from a monitor, but notifications arrive through the
// main queue, so a test drains that queue before it looks at the recorder.
class ReachabilityTest : public ::testing::Test {
  protected:
    void SetUp() override { Reachability::resetForTesting(); }
    void TearDown() override { Reachability::resetForTesting(); }
};

TEST_F(ReachabilityTest, StatusNumbersAreFixed) {
    EXPECT_EQ(Reachability::kNotReachable, 0);
    EXPECT_EQ(Reachability::kReachableViaWWAN, 1);
    EXPECT_EQ(Reachability::kReachableViaWiFi, 2);
}

TEST_F(ReachabilityTest, EachMonitorFollowsTheConfiguredState) {
    auto internet = Reachability::forInternetConnection();
    auto wifi = Reachability::forLocalWiFi();
    auto host = Reachability::withHostName("sync.example.test");
    auto other = Reachability::withHostName("other.example.test");

    struct Step {
        const char* what;
        std::function<void()> apply;
        Reachability::Status internet, wifi, host, other;
    };
    // The steps build on each other, so their order matters. "cellular" puts the device on 1,
    // which leaves the Wi-Fi monitor at 0 and both hosts at 1. "host down" then overrides one name
    // only: that host drops to 0 while the other stays at 1.
    const std::vector<Step> steps = {
        {"default", [] {}, Reachability::kReachableViaWiFi, Reachability::kReachableViaWiFi,
         Reachability::kReachableViaWiFi, Reachability::kReachableViaWiFi},
        {"cellular", [] { setReachability(Reachability::kReachableViaWWAN); },
         Reachability::kReachableViaWWAN, Reachability::kNotReachable, Reachability::kReachableViaWWAN,
         Reachability::kReachableViaWWAN},
        {"host down", [] { setReachability("sync.example.test", Reachability::kNotReachable); },
         Reachability::kReachableViaWWAN, Reachability::kNotReachable, Reachability::kNotReachable,
         Reachability::kReachableViaWWAN},
        {"offline", [] { setReachability(Reachability::kNotReachable); }, Reachability::kNotReachable,
         Reachability::kNotReachable, Reachability::kNotReachable, Reachability::kNotReachable},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        EXPECT_EQ(internet->status(), step.internet);
        EXPECT_EQ(wifi->status(), step.wifi);
        EXPECT_EQ(host->status(), step.host);
        EXPECT_EQ(other->status(), step.other);
        EXPECT_EQ(internet->isReachable(), step.internet != Reachability::kNotReachable);
    }
    EXPECT_EQ(host->hostName(), "sync.example.test");
}

TEST_F(ReachabilityTest, RunningNotifiersPostTheirOwnChangesOnTheStartingQueue) {
    fnd::testing::NotificationRecorder recorder(net::kReachabilityChangedNotification);
    auto internet = Reachability::forInternetConnection();
    auto host = Reachability::withHostName("sync.example.test");
    auto silent = Reachability::forInternetConnection();  // notifier never started
    ASSERT_TRUE(internet->startNotifier());
    ASSERT_TRUE(host->startNotifier());

    setReachability(Reachability::kReachableViaWiFi);  // no change: nothing posted
    setReachability(Reachability::kNotReachable);      // both move (the host follows the device)
    fnd::testing::drainMainQueue();
    auto records = recorder.records();
    // Three monitors saw the change from 2 to 0, but only the two with a started notifier post,
    // hence 2 and not 3.
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) EXPECT_TRUE(record.onMainThread);
    EXPECT_EQ(records[0].object.object().get(), internet.get());
    EXPECT_EQ(records[1].object.object().get(), host.get());

    recorder.clear();
    host->stopNotifier();
    // The host's status moves here as well; one record shows that stopping its notifier silences
    // it without touching the other.
    setReachability(Reachability::kReachableViaWWAN);
    fnd::testing::drainMainQueue();
    records = recorder.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].object.object().get(), internet.get());

    // A released monitor posts nothing more.
    recorder.clear();
    records.clear();  // the records held the monitor too
    internet.reset();
    // Going from 1 to 2 is a real change, so a count of zero comes from the release and not from
    // an unchanged state.
    setReachability(Reachability::kReachableViaWiFi);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(recorder.count(), 0u);
}

}  // namespace
