// The user's rights as the store answers them from the roles a first sync
// delivers from the loopback sync server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "LoopbackFixture.h"
#include "datamodel/TQMItem.h"
#include "store/TQMDataManager.h"

namespace synctest {
namespace {

class RightsLoopbackTest : public LoopbackFixture {
  protected:
    void firstSync() {
        threads->requestSync();
        const std::string line = syncOnce();
        ASSERT_EQ(line.rfind("getItems {success", 0), 0u) << line;
        store->loadRolesFromDatabase();
        ASSERT_FALSE(store->userRolesDict().empty());
    }
};

class BossRightsLoopbackTest : public RightsLoopbackTest {
  protected:
    std::pair<std::string, std::string> credentials() const override { return {"boss", "boss-pw"}; }
};

TEST_F(RightsLoopbackTest, SalesRepRightsComeFromTheSyncedRole) {
    ASSERT_NO_FATAL_FAILURE(firstSync());
    EXPECT_EQ(store->permissionsForType("Order"), 1);
    EXPECT_EQ(store->permissionsForType("User"), 0);
    const auto fields = store->permissionsDictionaryForType("Order");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->at("total"), fnd::Value("r"));
    EXPECT_TRUE(store->hasPermissionForGadgetId("Visits"));
    EXPECT_FALSE(store->hasPermissionForGadgetId("LoginAsUser"));
    EXPECT_FALSE(store->isItemTypeIncluded("Role"));

    const auto readable = store->typesForPermission(false);
    for (const auto& [type, schema] : store->itemSchemas())
        EXPECT_NE(std::find(readable.begin(), readable.end(), type), readable.end()) << type;
    for (const char* type : {"MediaAbstract", "Activity"})
        EXPECT_NE(std::find(readable.begin(), readable.end(), type), readable.end()) << type;
}

// The rights the store answers only shape screens: the server checks every
// submitted change against the same roles and refuses what they forbid.
TEST_F(RightsLoopbackTest, TheServerRefusesWhatTheSalesRepMayOnlyRead) {
    ASSERT_NO_FATAL_FAILURE(firstSync());
    ASSERT_EQ(store->permissionsForType("User"), 0);
    auto user = store->itemOfType("User", "User-alice");
    ASSERT_TRUE(user);
    const fnd::Value name = user->valueForKey("name");
    user->setValueForKey("name", fnd::Value("Mallory"));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(user));  // the device does not stop it
    auto order = store->itemOfType("Order", "Order-1");
    ASSERT_TRUE(order);
    const fnd::Value total = order->valueForKey("total");
    order->setValueForKey("total", fnd::Value(1.0));  // a field the role only reads
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(order));

    const std::string line = submitTick();
    EXPECT_NE(line.find("reject:2"), std::string::npos) << line;
    std::map<std::string, std::string> reasons;
    for (const auto& t : server->transactions())
        if (!t.accepted) reasons[t.clientId] = t.reason;
    EXPECT_EQ(reasons["User-alice"], "PermissionDenied");
    EXPECT_EQ(reasons["Order-1"], "FieldPermissionDenied");
    EXPECT_EQ((*server->item("Acme", "User", "User-alice"))["data"]["name"], name);

    // The poll brings the server's versions back over the refused changes.
    EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    EXPECT_EQ(store->itemOfType("User", "User-alice")->valueForKey("name"), name);
    EXPECT_EQ(store->itemOfType("Order", "Order-1")->valueForKey("total"), total);
}

TEST_F(BossRightsLoopbackTest, ManagerWritesWhatTheSalesRepOnlyReads) {
    ASSERT_NO_FATAL_FAILURE(firstSync());
    EXPECT_TRUE(store->isItemTypeIncluded("Role"));
    EXPECT_EQ(store->permissionsForType("User"), 1);
    EXPECT_TRUE(store->hasPermissionForGadgetId("LoginAsUser"));
}

}  // namespace
}  // namespace synctest
