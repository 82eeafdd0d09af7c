/*
 * Drives LocationManager with injected fixes, failures and authorization answers, under a clock
 * that moves only by hand. An injected fix or failure waits on the main queue and reaches the
 * recording delegate when the test drains that queue, so the tests inject, drain and then look.
 * Authorization and the services switch belong to no single manager, so they are reset before and
 * after each test.
 */
#include "device/LocationManager.h"

#include <gtest/gtest.h>

#include "device/testing/LocationTesting.h"
#include "foundation/DispatchQueue.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"

namespace {

using dev::LocationManager;
using Status = LocationManager::AuthorizationStatus;

// Keeps what arrives in order of arrival. Whether a call came on the main queue is noted during
// the call, as it cannot be found out afterwards.
struct RecordingDelegate : dev::LocationManagerDelegate {
    struct Update {
        dev::Location location;
        std::optional<dev::Location> old;
        bool onMain;
    };
    std::vector<Update> updates;
    std::vector<fnd::Error> failures;
    void didUpdate(const dev::Location& location, const std::optional<dev::Location>& old) override {
        updates.push_back({location, old, fnd::DispatchQueue::main()->isCurrent()});
    }
    void didFail(const fnd::Error& error) override { failures.push_back(error); }
};

class LocationManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dev::testing::resetLocation();
        manager_ = LocationManager::make();
        delegate_ = std::make_shared<RecordingDelegate>();
        manager_->setDelegate(delegate_);
    }
    void TearDown() override {
        // Drained first, so that deliveries still queued run while the fixture's members exist and
        // before the simulated state is reset.
        fnd::testing::drainMainQueue();
        dev::testing::resetLocation();
    }

    // Built with the fixture, before SetUp makes the manager, and destroyed after it, since
    // members are destroyed in reverse order.
    fnd::testing::ScopedManualClock clock_{fnd::Date(1767571200)};
    std::shared_ptr<LocationManager> manager_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(LocationManagerTest, FixesReachTheDelegateOnTheMainQueueWithThePreviousFix) {
    manager_->requestWhenInUseAuthorization();
    EXPECT_EQ(LocationManager::authorizationStatus(), Status::WhenInUse);
    manager_->startMonitoringSignificantLocationChanges();

    dev::testing::injectLocation(52.52, 13.405);
    EXPECT_TRUE(delegate_->updates.empty()) << "delivered later, on the main queue";
    fnd::testing::drainMainQueue();
    // Moves the second fix's timestamp to 1767571200 + 60 = 1767571260, which tells the two fixes
    // apart by time.
    clock_->advance(60);
    dev::testing::injectLocation(48.8566, 2.3522);
    fnd::testing::drainMainQueue();

    ASSERT_EQ(delegate_->updates.size(), 2u);
    EXPECT_EQ(delegate_->updates[0].location, (dev::Location{52.52, 13.405, fnd::Date(1767571200), 5.0}));
    EXPECT_FALSE(delegate_->updates[0].old.has_value());
    EXPECT_TRUE(delegate_->updates[0].onMain);
    EXPECT_EQ(delegate_->updates[1].location.timestamp, fnd::Date(1767571260));
    ASSERT_TRUE(delegate_->updates[1].old.has_value());
    EXPECT_EQ(delegate_->updates[1].old->latitude, 52.52);
}

TEST_F(LocationManagerTest, NothingArrivesWhileStoppedDisabledOrUnauthorized) {
    // Each row has exactly one thing wrong, so each condition is shown to hold fixes back by
    // itself.
    struct Case {
        const char* name;
        bool enabled;
        Status status;
        bool started;
    } cases[] = {
        {"not started", true, Status::WhenInUse, false},
        {"services off", false, Status::WhenInUse, true},
        {"denied", true, Status::Denied, true},
        {"not asked", true, Status::NotDetermined, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dev::testing::setLocationServicesEnabled(c.enabled);
        dev::testing::setLocationAuthorization(c.status);
        if (c.started) manager_->startUpdatingLocation();
        dev::testing::injectLocation(1, 2);
        // Without the drain the list would be empty even if a fix had been queued, and the check
        // would prove nothing.
        fnd::testing::drainMainQueue();
        EXPECT_TRUE(delegate_->updates.empty());
        // All rows share one manager, so it is stopped before the next row; in the first row it
        // was not running.
        manager_->stopUpdatingLocation();
    }
    // Stopped after the fix was injected but before it was delivered.
    dev::testing::setLocationServicesEnabled(true);
    dev::testing::setLocationAuthorization(Status::WhenInUse);
    manager_->startUpdatingLocation();
    dev::testing::injectLocation(1, 2);
    manager_->stopUpdatingLocation();
    // Gives the queued fix its chance to arrive, so the empty list shows that stopping also
    // cancels deliveries under way.
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(delegate_->updates.empty());
}

TEST_F(LocationManagerTest, SettingsAnswersAndFailures) {
    EXPECT_EQ(manager_->desiredAccuracy(), LocationManager::kAccuracyBest);
    EXPECT_EQ(manager_->distanceFilter(), LocationManager::kDistanceFilterNone);
    manager_->setHeadingFilter(5);
    EXPECT_EQ(manager_->headingFilter(), 5);

    dev::testing::setLocationAuthorizationAnswer(Status::Denied);
    manager_->requestWhenInUseAuthorization();
    EXPECT_EQ(LocationManager::authorizationStatus(), Status::Denied);
    // The new answer has no effect: once the status is Denied, a further request does not change
    // it.
    dev::testing::setLocationAuthorizationAnswer(Status::WhenInUse);
    manager_->requestWhenInUseAuthorization();
    EXPECT_EQ(LocationManager::authorizationStatus(), Status::Denied) << "asked once only";

    // Authorization is still Denied here. That holds back fixes, as the test above shows, but a
    // failure still reaches the delegate.
    manager_->startUpdatingLocation();
    dev::testing::failLocation(fnd::Error("location", 1));
    fnd::testing::drainMainQueue();
    ASSERT_EQ(delegate_->failures.size(), 1u);
    EXPECT_EQ(delegate_->failures[0].code(), 1);
}

}  // namespace
