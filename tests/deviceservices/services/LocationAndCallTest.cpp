/*
 * Checks that location fixes injected into the device layer reach the store's location service,
 * that search boxes get the right corners, and that phone numbers turn into URLs for a calling
 * application. Nothing real is located or dialled: fixes come from the testing hooks, and the
 * opener keeps a list of what was opened for the tests to read. The location manager, the device's
 * location state and the opener are shared by the whole process, so the fixture resets them before
 * and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deviceservices/TQCCallManager.h"
#include "deviceservices/TQCLocationManager.h"
#include "device/UrlOpener.h"
#include "device/testing/LocationTesting.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/model/LocationServices.h"

namespace {

class LocationAndCallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dev::testing::resetLocation();
        tq::TQCLocationManager::resetForTesting();
        dev::UrlOpener::shared().resetForTesting();
    }
    void TearDown() override {
        tq::TQCLocationManager::resetForTesting();
        dev::testing::resetLocation();
        dev::UrlOpener::shared().resetForTesting();
    }
};

TEST_F(LocationAndCallTest, AnInjectedFixBecomesTheStoresCurrentLocation) {
    auto manager = tq::TQCLocationManager::sharedInstance();
    auto services = tq::LocationServices::shared();
    // Both accessors must give one object, or fixes taken by the manager would not be seen through
    // the store's interface. The cast compares them as the same base pointer.
    ASSERT_EQ(services.get(), static_cast<tq::LocationServices*>(manager.get()));
    EXPECT_FALSE(services->currentLocation().has_value());

    EXPECT_TRUE(manager->startLocationServices());
    EXPECT_TRUE(manager->locationManager()->isMonitoringSignificantChanges());
    dev::testing::injectLocation(52.5, 13.4);
    // The fix is delivered through the run loop, so the test polls for it instead of reading it
    // straight after the injection.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return services->currentLocation().has_value(); }));
    EXPECT_EQ(*services->currentLocation(), std::make_pair(52.5, 13.4));

    // The last fix stays after watching stops; with services off ending answers NO.
    EXPECT_TRUE(manager->endLocationServices());
    EXPECT_FALSE(manager->locationManager()->isMonitoringSignificantChanges());
    EXPECT_EQ(*services->currentLocation(), std::make_pair(52.5, 13.4));
    dev::testing::setLocationServicesEnabled(false);
    EXPECT_FALSE(manager->endLocationServices());
}

TEST_F(LocationAndCallTest, SearchBoxCornersLieAwayFromTheCentreByHalfTheWidth) {
    dev::Location topLeft, bottomRight;
    // At the equator a width of 69.11 covers one degree each way, so the corners lie half a degree
    // from (0, 10): latitudes 0.5 and -0.5, longitudes 9.5 and 10.5.
    tq::TQCLocationManager::searchGridTopLeft(topLeft, bottomRight, dev::Location{0, 10, {}, 5}, 69.11f);
    EXPECT_NEAR(topLeft.latitude, 0.5, 1e-6);
    EXPECT_NEAR(topLeft.longitude, 9.5, 1e-6);
    EXPECT_NEAR(bottomRight.latitude, -0.5, 1e-6);
    EXPECT_NEAR(bottomRight.longitude, 10.5, 1e-6);

    // South of the equator (and west of Greenwich) the halves are negated.
    tq::TQCLocationManager::searchGridTopLeft(topLeft, bottomRight, dev::Location{-60, -20, {}, 5}, 69.11f);
    // The half degree changes sign with the hemisphere: -60 + (-0.5) = -60.5, so the top left is
    // here the southern corner.
    EXPECT_NEAR(topLeft.latitude, -60.5, 1e-5);  // away from the equator
    EXPECT_NEAR(bottomRight.latitude, -59.5, 1e-5);
    // 1 / cos(60 degrees) = 2 degrees of longitude, halved and negated.
    EXPECT_NEAR(topLeft.longitude, -19.0, 1e-4);
    // The half width of one degree is negated too: -20 - (-1) = -19 and -20 + (-1) = -21, which
    // puts the top left to the east.
    EXPECT_NEAR(bottomRight.longitude, -21.0, 1e-4);
}

TEST_F(LocationAndCallTest, CallsGoToTheFirstCallingApplicationForWellFormedNumbers) {
    auto& opener = dev::UrlOpener::shared();
    auto& calls = tq::TQCCallManager::sharedInstance();
    // Nothing registered: nothing opens.
    calls.directCallWithNumber(std::string("+1 (555) 010-2000"));
    opener.registerScheme("facetime");
    // The scheme is registered by now, so only the number itself can be the reason that nothing
    // opens.
    for (const char* bad : {"", "555-CALL", "123#"}) calls.directCallWithNumber(std::string(bad));
    calls.directCallWithNumber(std::nullopt);
    EXPECT_TRUE(opener.opened().empty());

    calls.directCallWithNumber(std::string("+1 (555) 010-2000"));
    ASSERT_EQ(opener.opened().size(), 1u);
    // Spaces are escaped as %20, while the plus sign, brackets and hyphen go through unchanged.
    EXPECT_EQ(opener.opened()[0].url, "facetime:+1%20(555)%20010-2000");

    // This scheme is registered second and still wins over facetime, so being registered first
    // does not decide the choice.
    opener.registerScheme("flare-call");
    calls.directCallWithNumber(std::string("5550100"));
    ASSERT_EQ(opener.opened().size(), 2u);
    EXPECT_EQ(opener.opened()[1].url, "flare-call:5550100");
}

}  // namespace
