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

// The back office turns the role's lists malformed and back; each version
// synced down reads as itself at once and after the roles are read again.
TEST_F(RightsLoopbackTest, ARoleListSyncedDownMalformedNarrowsAndAValidOneReadsRight) {
    ASSERT_NO_FATAL_FAILURE(firstSync());
    ASSERT_EQ(store->userRolesDict().size(), 1u);
    const std::string role = store->userRolesDict().begin()->first;
    // A JSON value of any kind, a scalar too.
    const auto jsonValue = [](const std::string& text) { return fnd::Json::parse("[" + text + "]")[0]; };
    struct Step {
        const char* includeGadgets;
        const char* excludeItemTypes;
        bool orders, visits;
        int orderRights;
    };
    const std::vector<Step> steps = {
        {R"(["Visits"])", R"([])", false, true, 1},
        {R"(42)", R"([])", false, false, 1},
        {R"(["Visits"])", R"({"Order": true})", false, true, 2},
        {R"([{"id": "Orders"}, "Visits"])", R"("Order")", false, false, 2},
        {R"("[\"Orders\"]")", R"([])", true, false, 1},
        {R"("[\"Orders\", {}]")", R"(null)", false, false, 1},
        {R"(["Orders", "Visits"])", R"([])", true, true, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.includeGadgets) + " / " + s.excludeItemTypes);
        ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync("Role", role,
                                                      {{"includeGadgets", jsonValue(s.includeGadgets)},
                                                       {"excludeItemTypes", jsonValue(s.excludeItemTypes)}}));
        for (const char* from : {"as synced", "read again"}) {
            SCOPED_TRACE(from);
            EXPECT_EQ(store->hasPermissionForGadgetId("Orders"), s.orders);
            EXPECT_EQ(store->hasPermissionForGadgetId("Visits"), s.visits);
            EXPECT_EQ(store->permissionsForType("Order"), s.orderRights);
            store->loadRolesFromDatabase();
        }
    }
}

TEST_F(BossRightsLoopbackTest, ManagerWritesWhatTheSalesRepOnlyReads) {
    ASSERT_NO_FATAL_FAILURE(firstSync());
    EXPECT_TRUE(store->isItemTypeIncluded("Role"));
    EXPECT_EQ(store->permissionsForType("User"), 1);
    EXPECT_TRUE(store->hasPermissionForGadgetId("LoginAsUser"));
}

}  // namespace
}  // namespace synctest
