// The shell's own launch, twice over the same folder: the first logs in and
// syncs, the process ends, and the next opens the store before it starts the
// sync controller. Both main screens stand on the same store: the user's
// rights, the gadgets the role gives, the definitions, and the host's indexes.
#include "datamodel/SyncServices.h"
#include "datamodel/TQMIndex.h"
#include "shell/app/AppFixture.h"
#include "store/TQMDataManager.h"
#include "support/IndexChecks.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCStateHandler.h"

namespace shellapp {
namespace {

class RelaunchTest : public AppFixture {
  protected:
    std::shared_ptr<tq::TQMIndex> hostIndex(const std::string& field) {
        return tq::TQMIndex::initWithCategory(std::string("main"), "Order", {field});
    }

    // The process ends: its threads, its services and what it remembered go.
    void endProcess() {
        stopLaunchThreads();
        auto store = tq::TQMDataManager::sharedInstance();
        store->closeDatabase();
        store->forgetIndexesForTesting();
        tq::TZCStateHandler::setHost(nullptr);
        tq::TZCLoginRequestHost::setShared(nullptr);
        tq::SyncServices::setShared(nullptr);
        tq::TQMStatementServices::setShared(previousStatementServices);
        tq::TQCGadgetController::resetForTesting();
        ui::Application::shared().resetForTesting();
        ui::resetRootViewControllersForTesting();
        restartController();
    }

    void expectTheUsersStore(const std::vector<std::string>& indexes) {
        auto store = tq::TQMDataManager::sharedInstance();
        // alice works as Sales: Order writeable, the rest read only; her
        // role gives the Orders gadget and not LoginAsUser.
        EXPECT_EQ(store->permissionsForType("Order"), 1);
        EXPECT_EQ(store->permissionsForType("Product"), 0);
        EXPECT_TRUE(store->hasPermissionForGadgetId("Orders"));
        EXPECT_FALSE(store->hasPermissionForGadgetId("LoginAsUser"));
        const auto cellDefs = store->definitionsByNameForDefinitionType("cellDef");
        ASSERT_TRUE(cellDefs.has_value());
        EXPECT_EQ(cellDefs->count("Order"), 1u);
        EXPECT_EQ(store->itemSchemaByNameForItemType("Role")->tableName(), "Acme_config_Role");
        const auto names = tqtest::storeIndexNames(*store);
        for (const auto& index : indexes) EXPECT_EQ(names.count(index), 1u) << index;
    }
};

TEST_F(RelaunchTest, TheNextLaunchHoldsTheStoreTheFirstOneLeft) {
    registerWithCount(5);
    host->indexes = {hostIndex("qty")};
    ASSERT_TRUE(ui::Application::shared().launch(host));
    ASSERT_NO_FATAL_FAILURE(syncUntilMainScreen());
    {
        SCOPED_TRACE("the first main screen");
        expectTheUsersStore({"tqm_index_main_Order_qty"});
    }

    endProcess();
    auto next = std::make_shared<TestHost>();
    next->indexes = {hostIndex("qty"), hostIndex("total")};
    host = next;
    ASSERT_TRUE(ui::Application::shared().launch(host));
    ASSERT_NO_FATAL_FAILURE(syncUntilMainScreen());
    {
        SCOPED_TRACE("the next launch's main screen");
        expectTheUsersStore({"tqm_index_main_Order_qty", "tqm_index_main_Order_total"});
    }
}

}  // namespace
}  // namespace shellapp
