// A sibling application hands items over while a login or a switch of user
// waits for the server: the names are the new identity's at once, the store
// only once the server has answered. The share waits, its pasteboard kept,
// and lands in the store of the identity it names once that store is in
// place.
#include <gtest/gtest.h>

#include "datamodel/TQMItem.h"
#include "device/Pasteboard.h"
#include "device/UrlOpener.h"
#include "foundation/Error.h"
#include "store/TQMDataSharingController.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace logintest {
namespace {

using Sharing = tq::TQMDataSharingController;

class SharedItemsIdentityTest : public SyncedDeviceFixture {
  protected:
    void SetUp() override {
        SyncedDeviceFixture::SetUp();
        if (HasFatalFailure()) return;
        dev::Pasteboard::setFolder((dir / "pasteboards").string());
        dev::UrlOpener::shared().resetForTesting();
        dev::UrlOpener::shared().registerScheme(Sharing::retrieveUniqueAppURLString("crm"));
    }
    void TearDown() override {
        dev::UrlOpener::shared().resetForTesting();
        dev::Pasteboard::resetForTesting();
        SyncedDeviceFixture::TearDown();
    }
    std::shared_ptr<tq::TQMDataManager> store() { return tq::TQMDataManager::sharedInstance(); }

    // The sibling, signed in under the names in force, hands over a new
    // order of `creator`'s.
    std::string shareNewOrder(const std::string& clientId, const std::string& creator) {
        auto order = store()->itemOfType("Order", "Order-1");
        if (!order) return {};
        order->header()->setValueForKey("clientId", fnd::Value(clientId));
        order->header()->setValueForKey("id", fnd::Value::null());
        order->header()->setValueForKey("createdBy", fnd::Value(creator));
        std::string url;
        Sharing::sendDataToApplicationWithParamDict(
            {}, {fnd::Value(order)}, "crm",
            [&url](const std::string& sent, bool, const std::optional<fnd::Error>&) { url = sent; });
        return url;
    }
    struct Received {
        std::size_t items = 0;
        long long errorCode = 0;
    };
    Received receive(const std::string& url) {
        Received received;
        Sharing::receivePasteboardDataURL(
            url, [&received](const fnd::Dictionary&, const fnd::Array& items, const std::optional<fnd::Error>& error) {
                received.items = items.size();
                if (error) received.errorCode = error->code();
            });
        return received;
    }
    void holdAtTheServer(const std::string& path) {
        syncserver::FaultRule stall;
        stall.path = path;
        stall.action = syncserver::FaultAction::Stall;
        server->addFault(stall);
    }
    // Ticks until the device registered after `registered`, the manager
    // acting as `actAs` when offered the choice.
    void tickUntilRegisteredAgain(int registered, const std::string& actAs) {
        const int choices = delegate->selectLoginAsUserCalls;
        bool chosen = false;
        for (int i = 0; i < 40 && delegate->registeredCalls == registered; ++i) {
            if (!chosen && delegate->selectLoginAsUserCalls > choices) {
                chosen = true;
                controller().loginAsUserSelected(actAs);
            }
            ASSERT_NO_FATAL_FAILURE(tickSettled());
        }
        ASSERT_TRUE(waitFor([&] { return delegate->registeredCalls > registered; }))
            << ::testing::PrintToString(requestPaths());
    }
};

TEST_F(SharedItemsIdentityTest, AShareWaitsWhileALoginOrASwitchWaitsForTheServerThenReachesItsUsersStore) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    const auto alicesMark = store()->storeOwner();

    // (a) Logged out; boss types his credentials, and his token is on its way.
    int registered = delegate->registeredCalls;
    const std::size_t prompts = delegate->promptCount();
    controller().logoutWithMessage(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > prompts && stateThreadIdle(); }));
    holdAtTheServer("/tz/api/oauth2/token");
    const std::size_t tokens = countRequests("/tz/api/oauth2/token");
    registerWithCount(5);
    delegate->promptsSnapshot().back().callback("boss", "boss-pw");
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/oauth2/token") > tokens; }));
    ASSERT_EQ(controller().zelmoreUserName(), std::optional<std::string>("boss"));
    const std::string bossesShare = shareNewOrder("Boss-Order", "boss");
    ASSERT_FALSE(bossesShare.empty());
    Received early = receive(bossesShare);
    EXPECT_EQ(early.items, 0u);
    EXPECT_EQ(early.errorCode, 800);
    EXPECT_EQ(store()->storeOwner(), alicesMark);
    EXPECT_FALSE(storedItem("Order", "Boss-Order")) << "in alice's store";

    server->releaseStalls();
    ASSERT_NO_FATAL_FAILURE(tickUntilRegisteredAgain(registered, "boss"));
    ASSERT_NE(store()->storeOwner(), alicesMark);
    // Taken again from the pasteboard kept: into boss's store.
    Received late = receive(bossesShare);
    EXPECT_EQ(late.errorCode, 0);
    EXPECT_EQ(late.items, 1u);
    EXPECT_TRUE(storedItem("Order", "Boss-Order"));
    const auto bossesMark = store()->storeOwner();

    // (b) Boss chooses to act as alice; the server's answer is on its way.
    holdAtTheServer("/tz/api/sync/3.1/switchUser");
    const std::size_t switches = countRequests("/tz/api/sync/3.1/switchUser");
    controller().loginAsUserSelected("alice");
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/sync/3.1/switchUser") > switches; }));
    ASSERT_EQ(controller().zelmoreUserName(), std::optional<std::string>("alice"));
    const std::string alicesShare = shareNewOrder("Alice-Order", "alice");
    ASSERT_FALSE(alicesShare.empty());
    early = receive(alicesShare);
    EXPECT_EQ(early.items, 0u);
    EXPECT_EQ(early.errorCode, 800);
    EXPECT_EQ(store()->storeOwner(), bossesMark);
    EXPECT_FALSE(storedItem("Order", "Alice-Order")) << "in boss's own store";

    registered = delegate->registeredCalls;
    registerWithCount(5);
    server->releaseStalls();
    ASSERT_NO_FATAL_FAILURE(tickUntilRegisteredAgain(registered, "alice"));
    ASSERT_NE(store()->storeOwner(), bossesMark);
    late = receive(alicesShare);
    EXPECT_EQ(late.errorCode, 0);
    EXPECT_EQ(late.items, 1u);
    EXPECT_TRUE(storedItem("Order", "Alice-Order"));
    // Boss's own store, set aside, never got it either.
    EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(tq::TZCSyncController::identityText(
                                         controller().currentIdentity())));
}

}  // namespace
}  // namespace logintest
