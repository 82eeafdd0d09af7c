// Joins the data threads to the sync controller: the controller's state
// machine starts them when the download phase begins and its state tick
// ends with the verification, while the flags and persisted state stay the
// controller's.
#include "foundation/Clock.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncSocketHandler.h"
#include "zelmore/TZCSyncThreads.h"
#include "zelmore/TZCZelmoreApplicationDelegate.h"

namespace tq {
namespace {

class ControllerThreadsHost : public TZCSyncThreadsHost {
  public:
    TZCSyncController& c = TZCSyncController::sharedInstance();

    std::optional<std::string> loginToken() const override { return c.loginToken(); }
    bool serverIsReachable() const override { return c.serverIsReachable(); }
    bool manifestRequired() const override { return c.manifestRequired(); }
    void actOnState() override { c.actOnState(); }
    void registeringWithMessage(const std::string& message, bool syncingData, float progress) override {
        if (auto delegate = c.appDelegate()) delegate->registeringWithMessage(message, syncingData, progress);
    }
    void getItemsThreadStarted(fnd::Date when) override { c.setGetItemsStartTime(when); }
    bool syncRequested() const override { return c.syncRequested(); }
    void setSyncRequested(bool v) override { c.setSyncRequested(v); }
    // Persisted with the controller's other sync state: a restart still asks
    // for the lost items, and a reset (which drops the store) forgets them.
    bool receivedItemsLost() const override { return c.receivedItemsLost(); }
    bool setReceivedItemsLost(bool v) override { return c.setReceivedItemsLost(v); }
    std::optional<fnd::Dictionary> lostItemsRepairSchedule() const override { return c.lostItemsRepairSchedule(); }
    bool setLostItemsRepairSchedule(const std::optional<fnd::Dictionary>& v) override {
        return c.setLostItemsRepairSchedule(v);
    }
    // Only the first download has a screen that shows the sync's state.
    void syncFailedWithMessage(const std::string& cause) override {
        if (c.zelmoreHasSynced()) return;
        if (auto delegate = c.appDelegate()) {
            const auto progress = c.initialSyncProgress(c.getItemsStartTime(), fnd::Clock::current().now());
            delegate->registeringWithMessage(cause, true, progress.progress);
        }
    }
};

}  // namespace

std::shared_ptr<TZCSyncThreads> TZCSyncThreads::installInSyncController() {
    auto threads = std::make_shared<TZCSyncThreads>(std::make_shared<ControllerThreadsHost>());
    setShared(threads);
    std::weak_ptr<TZCSyncThreads> weak = threads;
    auto& controller = TZCSyncController::sharedInstance();
    TZCSyncController::DataThreadHooks hooks;
    hooks.getItemsThreadIsExecuting = [weak] {
        auto t = weak.lock();
        auto thread = t ? t->getItemsThread() : nullptr;
        return thread && thread->isExecuting();
    };
    hooks.startDataThreads = [weak] {
        if (auto t = weak.lock()) t->startSyncThreads();
    };
    controller.setDataThreadHooks(std::move(hooks));
    controller.setStateTickTask([weak] {
        if (auto t = weak.lock()) t->verifyIfDue();
    });
    threads->setConnectionVerifier([] { return TZCSyncSocketHandler::sharedInstance()->verifyConnection(); });
    return threads;
}

}  // namespace tq
