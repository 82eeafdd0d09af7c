#pragma once
// A device logged in against the loopback server with the controller's data
// threads installed, ticked on the manual clock through its first sync.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCStateHandler.h"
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
    // One tick, and the data threads settled after it.
    void tickSettled() {
        ASSERT_NO_FATAL_FAILURE(tick());
        ASSERT_TRUE(dataThreadsSettled());
    }

    // Logs out, then the next person types a name and password at the
    // prompt (and, a manager, chooses whom he acts as: himself unless
    // named), and the device goes on until it registered once more.
    void logoutAndLogIn(const std::string& user, const std::string& password, const std::string& actAs = {}) {
        const int registered = delegate->registeredCalls;
        const std::size_t prompts = delegate->promptCount();
        controller().logoutWithMessage(std::nullopt);
        ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > prompts && stateThreadIdle(); }));
        // Logged out, the device sends nothing, whatever it holds.
        const std::size_t sent = server->requests().size();
        for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
        std::size_t dataRequests = 0;
        const auto all = server->requests();
        for (std::size_t i = sent; i < all.size(); ++i)
            dataRequests += all[i].path != "/tz/api/monitoring/heartbeats";
        EXPECT_EQ(dataRequests, 0u) << "sent while logged out";
        ASSERT_NO_FATAL_FAILURE(logIn(user, password, registered, actAs));
    }
    void logIn(const std::string& user, const std::string& password, int registeredBefore,
               const std::string& actAs = {}) {
        registerWithCount(5);
        const int choices = delegate->selectLoginAsUserCalls;
        delegate->promptsSnapshot().back().callback(user, password);
        bool chosen = false;
        for (int i = 0; i < 40 && delegate->registeredCalls == registeredBefore; ++i) {
            // A manager is offered the users he may act as.
            if (!chosen && delegate->selectLoginAsUserCalls > choices) {
                chosen = true;
                controller().loginAsUserSelected(actAs.empty() ? user : actAs);
            }
            ASSERT_NO_FATAL_FAILURE(tickSettled());
        }
        ASSERT_TRUE(waitFor([&] { return delegate->registeredCalls > registeredBefore; }))
            << ::testing::PrintToString(requestPaths());
    }

    // A new process over the same files, up to the host's open of the
    // store: everything of the last one goes (its threads, its sync
    // services, the indexes it remembered), the host's delegate is a new
    // one, and `whileNotRunning` changes the files between the two processes
    // (the settings, as a user edits them) before the new one reads anything.
    void newProcessOverTheSameFiles(std::shared_ptr<RecordingDelegate> next = nullptr,
                                    const std::function<void()>& whileNotRunning = {}) {
        tq::TZCSyncSocketHandler::resetForTesting();
        controller().stopThreadsForTesting();
        if (threads) threads->stopThreadsForTesting();
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        tq::TZCSyncThreads::setShared(nullptr);
        auto& store = *tq::TQMDataManager::sharedInstance();
        store.closeDatabase();
        tq::TZCStateHandler::setHost(nullptr);
        tq::TZCLoginRequestHost::setShared(nullptr);
        tq::SyncServices::setShared(nullptr);
        store.forgetIndexesForTesting();
        if (whileNotRunning) {
            ASSERT_NO_FATAL_FAILURE(whileNotRunning());
        }
        restartController();
        delegate = next ? std::move(next) : std::make_shared<RecordingDelegate>();
        ASSERT_TRUE(store.openDatabaseWithName("Login"));
    }
    // The same new process started as a host starts it: the store opened,
    // the host's part before the start (`beforeTheStart`, with the new
    // delegate in place), the sync threads installed as the shell installs
    // them, and the controller started.
    void startAsAHostDoes(const std::function<void()>& beforeTheStart = {},
                          const std::function<void()>& whileNotRunning = {}) {
        ASSERT_NO_FATAL_FAILURE(newProcessOverTheSameFiles(nullptr, whileNotRunning));
        if (beforeTheStart) {
            ASSERT_NO_FATAL_FAILURE(beforeTheStart());
        }
        threads = tq::TZCSyncThreads::installInSyncController();
        controller().startWithDelegate(delegate);
    }
    // The host's start after its open: the sync threads installed as the
    // shell installs them, the controller started (then `afterTheStart`,
    // before any tick), ticked until registered.
    void startUntilRegistered(const std::function<void()>& afterTheStart = {}) {
        threads = tq::TZCSyncThreads::installInSyncController();
        controller().startWithDelegate(delegate);
        if (afterTheStart) {
            ASSERT_NO_FATAL_FAILURE(afterTheStart());
        }
        for (int i = 0; i < 30 && delegate->registeredCalls == 0; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
        ASSERT_TRUE(waitFor([&] { return delegate->registeredCalls > 0; }))
            << ::testing::PrintToString(requestPaths());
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
