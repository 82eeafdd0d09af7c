#pragma once
// A device logged in against the loopback server with the controller's data
// threads installed, ticked on the manual clock through its first sync.
#include <gtest/gtest.h>

#include <memory>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCSyncSocketHandler.h"
#include "zelmore/TZCSyncThreads.h"
#include "zelmore/login/LoginFixture.h"
#include "zelmore/sync/SyncTestSupport.h"

namespace logintest {

class SyncedDeviceFixture : public LoginFixture {
  protected:
    void SetUp() override {
        LoginFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::TZCSyncSocketHandler::resetForTesting();
        threads = tq::TZCSyncThreads::installInSyncController();
        tq::TZCSyncEventLogger::sharedInstance().setDelegate(syncLines);
    }
    void TearDown() override {
        tq::TZCSyncSocketHandler::resetForTesting();
        if (threads) threads->stopThreadsForTesting();
        fnd::testing::waitUntilIdle(10);
        tq::TZCSyncThreads::setShared(nullptr);
        tq::TZCSyncEventLogger::sharedInstance().setDelegate({});
        LoginFixture::TearDown();
    }
    bool dataIdle() {
        return threads->openRequestCount() == 0 && threads->openProcessingCount() == 0 &&
               fnd::DispatchQueue::outstandingBlocksForTesting() == 0;
    }
    // Every data thread has run the ticks the clock handed it, and what they
    // started (requests, their processing, queued blocks) has finished.
    bool dataThreadsSettled() {
        for (const auto& thread : {threads->getItemsThread(), threads->transactionThread(), threads->syncSocketThread()})
            if (!waitForRunLoop(thread)) return false;
        return waitFor([&] { return dataIdle() && stateThreadIdle(); });
    }
    // Logs in with a manifest of five items and ticks until the first sync
    // has completed the registration.
    void registerThroughFirstSync() {
        registerWithCount(5);
        ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
        for (int i = 0; i < 30 && delegate->registeredCalls == 0; ++i) {
            ASSERT_NO_FATAL_FAILURE(tick());
            ASSERT_TRUE(dataThreadsSettled());
        }
        // The last steps to "registered" hop between the state thread and the
        // store's write queue without the clock; a settled moment can fall
        // between two of them.
        ASSERT_TRUE(waitFor([&] { return delegate->registeredCalls > 0; }))
            << ::testing::PrintToString(requestPaths());
        ASSERT_EQ(delegate->registeredCalls, 1);
    }
    std::shared_ptr<tq::TQMItem> storedItem(const std::string& type, const std::string& clientId) {
        for (const auto& value : tq::TQMDataManager::sharedInstance()->allItemsOfType(type)) {
            auto item = value.objectAs<tq::TQMItem>();
            if (item->header()->clientId() == clientId) return item;
        }
        return nullptr;
    }

    std::shared_ptr<tq::TZCSyncThreads> threads;
    std::shared_ptr<synctest::SyncLogRecorder> syncLines = std::make_shared<synctest::SyncLogRecorder>();
};

}  // namespace logintest
