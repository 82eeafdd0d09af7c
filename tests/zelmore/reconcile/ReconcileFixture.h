/*
 * Sets up and tears down the process-wide state that a reconciliation test needs, and records what
 * the controller reports. Setup starts the loopback base first, since the port, token and store
 * all come from it, then points the settings, controller and shared manifest source at them. The
 * recorder takes messages on whichever thread delivers them, so its state sits behind one mutex
 * and readers get copies.
 */
#pragma once
// The loopback server as the reconciliation's server: its address in the
// settings, the session's token and community "Acme" in the controller, the
// manifests read from the fixture's store.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "StoreManifestDouble.h"
#include "foundation/Thread.h"
#include "zelmore/TZCReconcileManifestController.h"
#include "zelmore/TZCReconcileManifestEventLogger.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace reconciletest {

constexpr const char* kSummaryWaitMessage = "Server is processing summary manifest - please wait.";

// The messages the screen would show, with whether each came on the main thread.
class MessageRecorder : public tq::TZCReconcileManifestEventLoggerDelegate {
  public:
    void reconcileManifestEventLoggerDidLogMessage(tq::TZCReconcileManifestEventLogger&,
                                                   const std::string& message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        // Sticky: one message off the main thread keeps this false, even after clear().
        allOnMain_ = allOnMain_ && fnd::Thread::isMainThread();
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::size_t count(const std::string& message) const {
        // Goes through messages(), which takes the lock itself; holding the non-recursive mutex
        // here as well would deadlock.
        const auto all = messages();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
    }
    bool allOnMain() const {
        std::lock_guard lock(mutex_);
        return allOnMain_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    bool allOnMain_ = true;
};

class ReconcileFixture : public synctest::LoopbackFixture {
  protected:
    void SetUp() override {
        LoopbackFixture::SetUp();
        // A fatal assertion in the base only returns from the base's SetUp, so without this check
        // the lines below could use a server or host that was never made.
        if (HasFatalFailure()) return;
        tq::TZCReconcileManifestController::resetForTesting();
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(server->port())));
        controller().setCommunityName(std::string("Acme"));
        controller().setLoginToken(host->token);
        manifests = std::make_shared<StoreManifestDouble>(store);
        tq::ReconcileManifestSource::setShared(manifests);
    }
    void TearDown() override {
        tq::TZCReconcileManifestController::resetForTesting();
        // Work already queued may still read the manifests or deliver messages, so it is waited
        // out before the source, token and base fixture go.
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        tq::ReconcileManifestSource::setShared(nullptr);
        controller().setLoginToken(std::nullopt);
        controller().setCommunityName(std::nullopt);
        LoopbackFixture::TearDown();
    }

    // Shared with the global source, so a test can set cutDetailReads or read the recorded
    // requests during an exchange.
    std::shared_ptr<StoreManifestDouble> manifests;
};

}  // namespace reconciletest
