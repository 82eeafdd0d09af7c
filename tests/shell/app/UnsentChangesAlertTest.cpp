// Local changes the store discards before they were sent reach the user as
// an alert that says whose they were and how many.
#include "AppFixture.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCSyncController.h"

namespace shellapp {
namespace {

class UnsentChangesAlertTest : public AppFixture {};

TEST_F(UnsentChangesAlertTest, AStoreTheBoundDeletesIsShownWithWhoseChangesWereLost) {
    host->useWindow();
    host->installServicesWithoutLaunch();
    auto store = tq::TQMDataManager::sharedInstance();
    const auto owner = [](std::size_t i) {
        return tq::TZCSyncController::identityText(
            {"http://127.0.0.1", "boss", i == 0 ? "alice" : "user" + std::to_string(i), "Acme"});
    };
    // One more store set aside than are kept, each with an unsent change;
    // boss's login as alice is the first.
    const std::size_t stores = tq::TQMDataManager::kMaxStoresSetAside + 1;
    ASSERT_TRUE(store->setStoreOwner(owner(0)));
    store->openSubmitEvent("Order-9", "Order", "Delete");
    for (std::size_t i = 0; i < stores; ++i) {
        store->openSubmitEvent("Order-" + std::to_string(i), "Order", "Save");
        ASSERT_EQ(store->changeStoreOwner(owner(i), owner(i + 1)), std::nullopt);
        // Set aside in this order, whatever the file clock's resolution.
        std::error_code error;
        fs::last_write_time(store->storeSetAsidePath(owner(i)),
                            fs::file_time_type::clock::now() - std::chrono::hours(stores - i), error);
        ASSERT_FALSE(error);
    }
    settle();
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    auto alert = ui::Alert::visibleAlerts()[0];
    EXPECT_EQ(alert->title(), "Unsent Changes Deleted");
    EXPECT_EQ(alert->message(),
              "2 changes made on this device as alice (logged in by boss) in acme had not been sent to the server. "
              "They were deleted and are lost.");
    ui::Alert::resetForTesting();

    // A store whose owner and changes could not be read is still told of.
    fnd::NotificationCenter::defaultCenter().postOnMain(
        tq::TQMDataManager::kUnsentChangesDiscardedNotification,
        fnd::Value(fnd::Dictionary{{"clientIds", fnd::Value(fnd::Array{})}}));
    settle();
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->message(),
              "Changes made on this device by an earlier login had not been sent to the server. They were deleted "
              "and are lost.");
    ui::Alert::resetForTesting();

    // A store set aside for a user's kept filters says so.
    struct Case {
        fnd::Array clientIds, filterKeys;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{},
         {fnd::Value("Customer_filter")},
         "1 filter kept on this device as alice (logged in by boss) in acme was deleted and is lost."},
        {{fnd::Value("Order-1")},
         {fnd::Value("Customer_filter"), fnd::Value("Order_filter")},
         "1 change made on this device as alice (logged in by boss) in acme had not been sent to the server, "
         "and 2 "
         "filters had been kept on this device for that login. They were deleted and are lost."},
    };
    for (const auto& c : cases) {
        fnd::NotificationCenter::defaultCenter().postOnMain(
            tq::TQMDataManager::kUnsentChangesDiscardedNotification,
            fnd::Value(fnd::Dictionary{{"owner", fnd::Value(owner(0))},
                                       {"clientIds", fnd::Value(c.clientIds)},
                                       {"filterKeys", fnd::Value(c.filterKeys)}}));
        settle();
        ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
        EXPECT_EQ(ui::Alert::visibleAlerts()[0]->message(), c.message);
        ui::Alert::resetForTesting();
    }
}

}  // namespace
}  // namespace shellapp
