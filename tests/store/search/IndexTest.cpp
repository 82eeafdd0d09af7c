/*
 * Checks how the store builds its table indexes: the full set derived from schemas, relationships
 * and list settings, the ones asked for one at a time, and the optimization run that includes
 * indexing. The tests compare the index names found in the database with names worked out by hand
 * from the fixture's data. Status callbacks collect text and fraction pairs, which show the
 * progress reported along the way.
 */
#include <algorithm>
#include <set>

#include "support/IndexChecks.h"
#include "support/IndexNames.h"
#include "SearchFixture.h"
#include "datamodel/TQMIndex.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Thread.h"

namespace {

using searchtest::SearchFixture;
using Strings = std::vector<std::string>;

class IndexTest : public SearchFixture {
  protected:
    std::set<std::string> indexNames() { return tqtest::storeIndexNames(*store); }
    static std::shared_ptr<tq::TQMIndex> index(const std::string& category, const std::string& type,
                                               const std::string& field) {
        return tq::TQMIndex::initWithCategory(category, type, {field});
    }
};

TEST_F(IndexTest, DerivedIndexesFollowSchemasRelationshipsAndListSettings) {
    std::vector<std::pair<std::string, float>> statuses;
    EXPECT_FALSE(store->createIndexesWithStatusBlock(
        [&](const std::string& text, float f) { statuses.emplace_back(text, f); }));  // the last one, Dimension's, fails
    std::set<std::string> expected = {"tqm_index_TQM_lists_type", "tqm_index_TQM_lists_listField"};
    for (const char* column : {"parent_id", "parent_type", "parent_fieldName"})
        expected.insert(std::string("tqm_index_block_Note_") + column);
    // A column is listed when it is a primary field, a side of a relationship or named in a list
    // setting. Account gets code as its key, region from regionContacts and name from its list
    // settings. Product's title and Appointment's subject play none of these parts, so they are
    // absent.
    const tqtest::TableIndexFields own = {
        {"sales_Account", {"code", "region", "name"}},
        {"sales_Contact", {"contactId", "accountCode", "region", "status", "lastName"}},
        {"sales_Appointment", {"apptId", "contactId"}},
        {"sales_Product", {"sku"}},
        {"sales_Edge", {}},
        {"config_Definition", {}},
    };
    tqtest::addTableIndexNames(expected, own);
    EXPECT_EQ(indexNames(), expected);
    // The relation path among Contact's "searchOn" entries fails on its own.
    EXPECT_EQ(statuses.size(), store->indexesToCreate().size());
    // Progress still ends at 1.0 although the last index fails.
    EXPECT_EQ(statuses.back().second, 1.0f);
    EXPECT_TRUE(tqtest::relationPathIndexTried(*store));

    tqtest::expectSecondIndexRunAddsNothing(*store, expected);
}

TEST_F(IndexTest, IndexesAskedForLaterWaitForTheFirstDownload) {
    store->addIndexToBeCreatedLater(index("sales", "Account", "name"));
    // Asking twice for the same index leaves one entry waiting.
    store->addIndexToBeCreatedLater(index("sales", "Account", "name"));
    EXPECT_EQ(store->indexesToCreate().size(), 1u);
    EXPECT_EQ(indexNames().count("tqm_index_sales_Account_name"), 0u);
    sync->synced = true;
    store->addIndexToBeCreatedLater(index("sales", "Contact", "status"));
    EXPECT_EQ(indexNames().count("tqm_index_sales_Contact_status"), 1u);
    // The Contact request after the sync builds its own index at once, but does not build the
    // Account index that was already waiting.
    EXPECT_EQ(indexNames().count("tqm_index_sales_Account_name"), 0u);

    // A "prepares" drops the table's indexes; the next screen that asks makes
    // its index again.
    store->prepareType("Contact");
    EXPECT_EQ(indexNames().count("tqm_index_sales_Contact_status"), 0u);
    store->addIndexToBeCreatedLater(index("sales", "Contact", "status"));
    EXPECT_EQ(indexNames().count("tqm_index_sales_Contact_status"), 1u);
}

TEST_F(IndexTest, OptimizationReportsItsStepsAndFinishesOnTheMainQueue) {
    std::vector<std::pair<std::string, float>> statuses;
    // Also ends the drain loop below, which runs until the completion block has been seen on the
    // main thread.
    bool completedOnMain = false;
    // Starts as true so that the later check passes only if the block ran and found the flag
    // already cleared.
    bool inProgressAtCompletion = true;
    store->setOptimizationInProgress(true);
    store->asyncWriteQueue()->async([&] {
        store->optimizeDataWithCompletedBlock(
            [&] {
                completedOnMain = fnd::Thread::isMainThread();
                inProgressAtCompletion = store->optimizationInProgress();
            },
            [&](const std::string& text, float f) { statuses.emplace_back(text, f); });
    });
    while (!completedOnMain) fnd::testing::drainMainQueue();
    EXPECT_FALSE(inProgressAtCompletion);
    // Must be fatal, because front() and back() on an empty vector are undefined.
    ASSERT_GE(statuses.size(), 6u);
    EXPECT_EQ(statuses.front(), (std::pair<std::string, float>("Indexing Data...", 0.0f)));
    EXPECT_EQ(statuses.back(), (std::pair<std::string, float>("Done!", 1.0f)));
    // The step texts in order; the sub-steps report between them.
    Strings texts;
    for (const auto& [text, f] : statuses) texts.push_back(text);
    EXPECT_EQ(tqtest::optimizationSteps(texts), tqtest::kOptimizationSteps);
    EXPECT_EQ(tqtest::registrationMetricCount(log->messages()), 1);
}

}  // namespace
