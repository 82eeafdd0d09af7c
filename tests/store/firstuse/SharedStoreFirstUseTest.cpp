// Runs in a process of its own (one CTest test per folder), so the call below
// is the first use of the shared store.
#include <gtest/gtest.h>

#include <memory>

#include "datamodel/StoreServices.h"
#include "datamodel/TQMUserServices.h"
#include "statements/TQMStatementServices.h"
#include "store/StoreStatementServices.h"
#include "store/TQMDataManager.h"

namespace {

TEST(SharedStoreFirstUseTest, KeepsTheServicesAHostInstalledBefore) {
    const auto hostStore = std::make_shared<tq::TQMDataManager>();
    const auto hostStatements = std::make_shared<tq::StoreStatementServices>(hostStore);
    tq::StoreServices::setShared(hostStore);
    tq::TQMUserServices::setShared(hostStore);
    tq::TQMStatementServices::setShared(hostStatements);

    const auto shared = tq::TQMDataManager::sharedInstance();
    ASSERT_NE(shared, hostStore);
    EXPECT_EQ(tq::StoreServices::shared(), hostStore);
    EXPECT_EQ(tq::TQMUserServices::shared(), hostStore);
    EXPECT_EQ(tq::TQMStatementServices::shared(), hostStatements);
    EXPECT_EQ(tq::TQMDataManager::installedOrSharedInstance(), hostStore);

    tq::StoreServices::setShared(nullptr);
    tq::TQMUserServices::setShared(nullptr);
    tq::TQMStatementServices::setShared(nullptr);
    EXPECT_EQ(tq::TQMDataManager::installedOrSharedInstance(), shared);
}

}  // namespace
