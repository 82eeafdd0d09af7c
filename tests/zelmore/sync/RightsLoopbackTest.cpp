// The user's rights as the store answers them from the roles a first sync
// delivers from the loopback sync server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LoopbackFixture.h"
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
    firstSync();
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

TEST_F(BossRightsLoopbackTest, ManagerWritesWhatTheSalesRepOnlyReads) {
    firstSync();
    EXPECT_TRUE(store->isItemTypeIncluded("Role"));
    EXPECT_EQ(store->permissionsForType("User"), 1);
    EXPECT_TRUE(store->hasPermissionForGadgetId("LoginAsUser"));
}

}  // namespace
}  // namespace synctest
