// The store's optimization installed as the sync controller's optimizer runs
// once after a real first download of the traversal dataset: it indexes what
// the synced schemas, relationships and list settings ask for, finishes on
// the main queue, and the relation reads then follow the synced data.
#include <gtest/gtest.h>

#include <set>

#include "support/IndexChecks.h"
#include "support/IndexNames.h"
#include "datamodel/TQMIndex.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "foundation/Thread.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace logintest {
namespace {

using Strings = std::vector<std::string>;

class OptimizationAfterFirstSyncTest : public SyncedDeviceFixture {
  protected:
    std::string datasetFolder() override { return std::string(TQ_FIXTURES_DIR) + "/syncserver/traversal"; }

    void SetUp() override {
        SyncedDeviceFixture::SetUp();
        if (HasFatalFailure()) return;
        // The shared store outlives a test: what an earlier run asked for
        // would be made with this run's first sync.
        tq::TQMDataManager::sharedInstance()->forgetIndexesForTesting();
    }

    void installStoreOptimizer() {
        controller().setOptimizer([this](tq::TZCSyncController::StatusBlock status, std::function<void()> done) {
            auto store = tq::TQMDataManager::sharedInstance();
            store->optimizeDataWithCompletedBlock(
                [this, store, done] {
                    completedOnMain = fnd::Thread::isMainThread();
                    inProgressAtCompletion = store->optimizationInProgress();
                    if (done) done();
                },
                [this, status](const std::string& text, float f) {
                    {
                        std::lock_guard<std::mutex> lock(statusMutex);
                        statuses.push_back(text);
                    }
                    if (status) status(text, f);
                });
        });
    }

    std::set<std::string> indexNames() {
        return tqtest::storeIndexNames(*tq::TQMDataManager::sharedInstance());
    }

    std::mutex statusMutex;
    Strings statuses;
    std::atomic<bool> completedOnMain{false};
    std::atomic<bool> inProgressAtCompletion{true};
};

// The indexes the dataset asks for: each table's header columns (the parent
// columns for blocks), primary, dimension and relationship fields, and
// "searchOn" entries that name a field. Written out rather than derived, so a
// wrong rule in the store cannot hide behind the same rule here.
std::set<std::string> expectedIndexes() {
    std::set<std::string> out = {"tqm_index_TQM_lists_type", "tqm_index_TQM_lists_listField"};
    for (const char* column : {"parent_id", "parent_type", "parent_fieldName"}) {
        out.insert(std::string("tqm_index_block_Note_") + column);
        out.insert(std::string("tqm_index_block_OrderLine_") + column);
    }
    const tqtest::TableIndexFields own = {
        {"sales_Account", {"code", "territory", "name", "city"}},
        {"sales_Contact", {"contactId", "accountCode", "territory", "status", "lastName"}},
        {"sales_Appointment", {"apptId", "contactId"}},
        {"sales_Product", {"sku"}},
        {"sales_Edge", {}},
        {"main_Order", {"orderNo"}},
        {"config_User", {"userId"}},
        {"config_Role", {"name"}},
        {"config_AppDef", {"gadgetId"}},
        {"config_Definition", {}},
        {"config_Community", {"name"}},
        {"config_SchemaHeader", {}},
        {"config_SystemUser", {}},
    };
    tqtest::addTableIndexNames(out, own);
    return out;
}

TEST_F(OptimizationAfterFirstSyncTest, FirstSyncRunsTheStoresOptimizationOnce) {
    auto store = tq::TQMDataManager::sharedInstance();
    installStoreOptimizer();
    store->addIndexToBeCreatedLater(tq::TQMIndex::initWithCategory(std::string("sales"), "Product", {"title"}));
    EXPECT_EQ(indexNames().count("tqm_index_sales_Product_title"), 0u) << "nothing is created before the first sync";

    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    EXPECT_TRUE(completedOnMain);
    EXPECT_FALSE(inProgressAtCompletion);
    EXPECT_TRUE(controller().optimizeComplete());

    {
        std::lock_guard<std::mutex> lock(statusMutex);
        EXPECT_EQ(tqtest::optimizationSteps(statuses), tqtest::kOptimizationSteps);
    }
    EXPECT_EQ(tqtest::registrationMetricCount(logs->messages()), 1);

    // The index asked for early was created with the others.
    auto expected = expectedIndexes();
    expected.insert("tqm_index_sales_Product_title");
    EXPECT_EQ(indexNames(), expected);
    // Contact's relation path among its "searchOn" entries was tried and failed alone.
    EXPECT_TRUE(tqtest::relationPathIndexTried(*store));

    // A second run adds nothing; an index asked for now appears at once.
    tqtest::expectSecondIndexRunAddsNothing(*store, expected);
    store->addIndexToBeCreatedLater(tq::TQMIndex::initWithCategory(std::string("sales"), "Appointment", {"subject"}));
    EXPECT_EQ(indexNames().count("tqm_index_sales_Appointment_subject"), 1u);
}

TEST_F(OptimizationAfterFirstSyncTest, RelationsFollowTheSyncedData) {
    installStoreOptimizer();
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    auto store = tq::TQMDataManager::sharedInstance();
    auto ids = [](const std::shared_ptr<tq::TQMSearchResultsStatic>& results) {
        Strings out;
        if (results)
            for (const auto& v : results->allItems()) out.push_back(v.objectAs<tq::TQMItem>()->header()->clientId());
        return out;
    };
    auto account = storedItem("Account", "A1");
    ASSERT_TRUE(account);
    // Contact's list settings: sectioned by status, then ordered by last name.
    EXPECT_EQ(ids(store->itemsWithRelationNamed("accountContacts", account)), (Strings{"C2", "C1"}));
    // The two-step path is one statement reaching the contacts' appointments.
    EXPECT_EQ(ids(store->itemsWithRelationNamed("accountContacts.contactAppointments", account)),
              (Strings{"M1", "M2"}));
    auto contact = storedItem("Contact", "C3");
    ASSERT_TRUE(contact);
    EXPECT_EQ(ids(store->itemsWithRelationNamed("account", contact)), (Strings{"A'2"}));
    // A block path from an account whose client id holds a quote.
    auto quoted = storedItem("Account", "A'2");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(ids(store->itemsWithRelationNamed("noteContacts", quoted)), (Strings{"C3"}));
}

TEST_F(OptimizationAfterFirstSyncTest, ChainedStepsKeepTheLastStepThatFollowsAFind) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    auto store = tq::TQMDataManager::sharedInstance();
    auto account = storedItem("Account", "A1");
    ASSERT_TRUE(account);
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"accountContacts->openContacts", {"C1"}},     // found, so the next step's items replace them
        {"noteContacts->accountContacts", {"C2", "C1"}},  // nothing found, the next step stands as read
        {"noteContacts->territoryContacts->openContacts", {"C1"}},
    };
    for (const auto& [name, expected] : cases) {
        Strings got;
        if (auto results = store->itemsWithRelationNamed(name, account))
            for (const auto& v : results->allItems()) got.push_back(v.objectAs<tq::TQMItem>()->header()->clientId());
        EXPECT_EQ(got, expected) << name;
    }
}

using synctest::accountsFoundByWords;

void expectAccountsFoundByTheirWords() {
    EXPECT_EQ(accountsFoundByWords("blue", "name"), (Strings{"A1"}));
    EXPECT_EQ(accountsFoundByWords("blue", "city"), (Strings{"A'2"}));
    EXPECT_EQ(accountsFoundByWords("park", "name"), (Strings{"A'2"}));
}

// With the word index kept, the first download writes no words: the
// optimization that ends it builds them from the stored rows.
TEST_F(OptimizationAfterFirstSyncTest, TheOptimizationBuildsTheFirstDownloadsWords) {
    delegate->wordLookup = true;
    installStoreOptimizer();
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    expectAccountsFoundByTheirWords();
}

// A host that installs no optimizer gets the store's own: the words are
// there once registered, and a next open keeps them.
TEST_F(OptimizationAfterFirstSyncTest, WithoutAnOptimizerOfTheHostsTheStoresOwnBuildsTheWords) {
    delegate->wordLookup = true;
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    expectAccountsFoundByTheirWords();
    auto store = tq::TQMDataManager::sharedInstance();
    EXPECT_FALSE(store->optimizationInProgress());
    ASSERT_TRUE(store->openDatabaseWithName(store->dbName()));
    expectAccountsFoundByTheirWords();
}

}  // namespace
}  // namespace logintest
