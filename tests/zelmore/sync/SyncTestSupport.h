#pragma once
// Shared by the sync suites: a store in a temporary folder, the controller's
// persisted state in a temporary defaults file, a host double for the
// request handlers and the sync threads, and a recorder of the sync log.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/SyncServices.h"
#include "foundation/FileLocations.h"
#include "foundation/SecretStore.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCStateHandler.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCSyncThreads.h"

namespace synctest {

// The client ids the shared store's word search finds for the text in a
// field of the type: the filter's ids, "" for none, "<none>" without a filter.
inline std::vector<std::string> foundByWords(const std::string& type, const std::string& text,
                                             const std::string& field) {
    auto filter = tq::TQMDataManager::sharedInstance()->wordLookupWithSearchText(text, type, {field});
    if (!filter) return {"<none>"};
    const auto& value = filter->queryFilterClauses().at(0)->filterArray().at(0)->value();
    if (!value.isArray()) return {value.string()};
    std::vector<std::string> out;
    for (const auto& v : value.array()) out.push_back(v.string());
    return out;
}
// The same in a field of Account.
inline std::vector<std::string> accountsFoundByWords(const std::string& text, const std::string& field) {
    return foundByWords("Account", text, field);
}

// The sync controller as the store, the handlers and the threads see it.
class Host : public tq::TZCStateHandlerHost, public tq::TZCSyncThreadsHost, public tq::SyncServices {
  public:
    std::string base;
    std::optional<std::string> token = std::string("token-1");
    bool reachable = true;
    bool requiresManifest = true;
    std::optional<std::string> community = std::string("Acme");
    std::map<std::string, std::string> endpoints;  // endpoint name -> address

    // Request handlers.
    std::optional<std::string> urlBase() const override { return base; }
    std::string connectionType() const override { return "Wifi"; }
    std::optional<std::string> loginToken() const override { return token; }
    void stateHandlerInitialized(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void stateHandlerDone(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void clearServerError() override {}
    void serverNetworkError(bool) override { record("network error"); }
    void logoutWithMessage(const std::optional<std::string>&) override { record("logout"); }

    // Threads.
    bool serverIsReachable() const override { return reachable; }
    bool manifestRequired() const override { return requiresManifest; }
    void actOnState() override { record("actOnState"); }
    void syncFailedWithMessage(const std::string& cause) override { record("sync failed: " + cause); }
    void registeringWithMessage(const std::string& message, bool, float progress) override {
        std::lock_guard lock(mutex_);
        progressMessages.push_back(message);
        progressValues.push_back(progress);
    }

    // Store.
    std::optional<std::string> communityName() const override { return community; }
    bool zelmoreHasSynced() const override {
        return tq::TZCSyncController::sharedInstance().zelmoreHasSynced();
    }
    std::optional<std::string> credentialedUserId() const override { return std::string("alice"); }
    std::optional<std::string> zelmoreUserName() const override { return std::string("alice"); }
    std::optional<std::string> nextValueBase36String(const std::string&) override { return std::nullopt; }
    std::optional<std::string> endPointForName(const std::string& name) const override {
        const auto found = endpoints.find(name);
        if (found == endpoints.end()) return std::nullopt;
        return found->second;
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return progressMessages;
    }
    std::vector<float> progress() const {
        std::lock_guard lock(mutex_);
        return progressValues;
    }

  private:
    void record(std::string e) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::string> progressMessages;
    std::vector<float> progressValues;
};

// Sync-log lines, in order; they arrive on the main queue.
class SyncLogRecorder : public tq::TZCSyncEventLoggerDelegate {
  public:
    void syncEventLoggerDidLogMessage(tq::TZCSyncEventLogger&, const std::string& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(message);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> linesContaining(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.find(part) != std::string::npos) out.push_back(line);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class SyncFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        fnd::FileLocations::setRoot(dir.path());
        fnd::UserDefaults::resetForTesting(dir.path() + "/prefs.defaults");
        fnd::SecretStore::resetForTesting(dir.path() + "/secrets/app.secrets");
        tq::SyncServices::setShared(host);
        threads = std::make_shared<tq::TZCSyncThreads>(host);
        store = std::make_shared<tq::TQMDataManager>();
        ASSERT_TRUE(store->openDatabaseWithName("Sync"));
        threads->setDataManager(store);
        tq::TZCSyncThreads::setShared(threads);
        tq::TZCStateHandler::setHost(host);
        tq::TZCSyncEventLogger::sharedInstance().setDelegate(syncLog);
        controller().setManifestSetupComplete(true);
    }
    void TearDown() override {
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        threads->stopThreadsForTesting();
        tq::TZCSyncEventLogger::sharedInstance().setDelegate({});
        tq::TZCStateHandler::setHost(nullptr);
        tq::TZCSyncThreads::setShared(nullptr);
        tq::SyncServices::setShared(nullptr);
        store->closeDatabase();
        fnd::FileLocations::resetForTesting();
    }

    static tq::TZCSyncController& controller() { return tq::TZCSyncController::sharedInstance(); }

    // Runs the main run loop until the predicate holds (real-time bound). The
    // bound only matters when the predicate never holds: a sanitizer build on
    // a busy two-core machine can take well over 20 s for a large reply.
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 90) {
        return fnd::testing::runUntil(predicate, seconds);
    }

    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    storetest::TempDir dir;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<SyncLogRecorder> syncLog = std::make_shared<SyncLogRecorder>();
    std::shared_ptr<tq::TZCSyncThreads> threads;
    std::shared_ptr<tq::TQMDataManager> store;
};

}  // namespace synctest
