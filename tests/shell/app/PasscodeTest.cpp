// The device passcode lock over a stored "appDef" definition, on the manual clock.
#include "AppFixture.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataManager.h"
#include "store/frame/StoreFixture.h"
#include "ui/TextField.h"

namespace shellapp {
namespace {

// Checks when the host asks for the device passcode and what unlocks it. A test stores passcode
// settings with lock, calls validateDevicePasscode, which answers true when no prompt is needed,
// and answers a prompt through type. The passcode is the stored sign-in password, and the time of
// the last unlock is kept in the user defaults and measured against the fixture's clock. The
// prompt appears through the main queue, so settle comes before the login screen is read.
const char* kPasscodeDefinition = R"({"type":"Definition","category":"config","community":"acme","fields":[
  {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
  {"name":"definition","dataType":"string"}]})";

class PasscodeTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFatalFailure()) return;
        host->useWindow();
        auto store = tq::TQMDataManager::sharedInstance();
        // The store must know the Definition type before lock can make items of it.
        ASSERT_TRUE(storetest::registerSchemas(*store, {kPasscodeDefinition}));
        // Credentials stored: the sync controller would not ask by itself.
        controller().setZelmoreUserName(std::string("alice"));
        controller().setPersistedString(std::string("alice-pw"), "zelmorePassword");
        // If the controller asked for a login by itself, a login screen would not prove that the
        // passcode check had put it up.
        ASSERT_FALSE(controller().willRequestAuthenticationOnStartup());
    }
    // Each call stores a new definition with its own client id, PASSCODE1, then PASSCODE2. When a
    // test calls it twice, the later settings are the ones in force.
    void lock(const fnd::Dictionary& passcode) {
        auto store = tq::TQMDataManager::sharedInstance();
        auto item = store->itemInstanceForTypeName("Definition");
        item->header()->setClientId("PASSCODE" + std::to_string(++definitions));
        item->setValueForKey("defType", fnd::Value("appDef"));
        item->setValueForKey("type", fnd::Value("gadget"));
        item->setValueForKey("definition",
                             fnd::Value(fnd::Dictionary{{"devicePasscode", fnd::Value(passcode)}}));
        store->updateDefinitionItem(item);
    }
    // The user name typed is not the stored one, so the password alone decides. A failed assertion
    // leaves only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void type(const std::string& password) {
        auto* login = loginScreen();
        ASSERT_NE(login, nullptr);
        login->userNameField()->setText("someone else");
        login->passwordField()->setText(password);
        login->signIn();
    }
    int definitions = 0;
};

TEST_F(PasscodeTest, EveryActivationAsksWithoutGracePeriodAndTheRightPasswordUnlocks) {
    lock({{"enabled", fnd::Value(true)}});
    EXPECT_FALSE(host->validateDevicePasscode("Enter your passcode"));
    settle();
    auto* login = loginScreen();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->statusLabel()->text(), "Enter your passcode");
    EXPECT_FALSE(login->userNameField()->isEnabled());

    // Other letter case does not unlock; the prompt comes back after a main-queue turn.
    ASSERT_NO_FATAL_FAILURE(type("ALICE-PW"));
    EXPECT_FALSE(fnd::UserDefaults::standard().dateForKey("devicePasscodeValidatedAt").has_value());
    settle();
    ASSERT_NE(loginScreen(), nullptr);
    EXPECT_EQ(loginScreen()->statusLabel()->text(), "Incorrect passcode. Try again.");
    EXPECT_TRUE(loginScreen()->passwordField()->text().empty());

    ASSERT_NO_FATAL_FAILURE(type("alice-pw"));
    // The unlock time is written during the sign-in itself, so no settle is needed before reading
    // it.
    const auto unlocked = fnd::UserDefaults::standard().dateForKey("devicePasscodeValidatedAt");
    ASSERT_TRUE(unlocked.has_value());
    EXPECT_EQ(unlocked->timeIntervalSince1970(), clock->now().timeIntervalSince1970());
    EXPECT_EQ(controller().appDelegate(), std::static_pointer_cast<tq::TZCZelmoreApplicationDelegate>(host));
    // Without a grace period the next activation asks again.
    EXPECT_FALSE(host->validateDevicePasscode("Enter your passcode"));
}

TEST_F(PasscodeTest, GracePeriodCountsFromTheUnlockAndAFutureUnlockAsks) {
    lock({{"enabled", fnd::Value(true)}, {"gracePeriodSeconds", fnd::Value(300)}});
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject("devicePasscodeValidatedAt", fnd::Value(clock->now()));
    clock->advance(200);
    EXPECT_TRUE(host->validateDevicePasscode("Enter your passcode"));
    // Now 400 seconds have passed since the unlock, more than the 300 allowed. The successful
    // check at 200 did not renew the period, or only 200 seconds would count.
    clock->advance(200);
    EXPECT_FALSE(host->validateDevicePasscode("Enter your passcode"));
    // A stored time ahead of the clock (moved back) counts as expired.
    defaults.setObject("devicePasscodeValidatedAt", fnd::Value(clock->now().byAdding(100)));
    // The elapsed time is -100 seconds here, which a bare comparison with 300 would accept.
    EXPECT_FALSE(host->validateDevicePasscode("Enter your passcode"));
    settle();

    lock({{"enabled", fnd::Value(false)}});
    // With no unlock time stored, a true answer can come only from the lock being off.
    defaults.removeObjectForKey("devicePasscodeValidatedAt");
    EXPECT_TRUE(host->validateDevicePasscode("Enter your passcode"));
}

}  // namespace
}  // namespace shellapp
