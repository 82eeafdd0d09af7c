/*
 * Hands out one replaceable manifest source for the process, by default an adapter that passes
 * each call on to the shared data manager. One mutex guards the slot, and callers get their own
 * shared pointer, so a source in use survives its replacement.
 */
#include "store/ReconcileManifestSource.h"

#include <mutex>

#include "store/TQMDataManager.h"

namespace tq {
namespace {

// The shared store's own manifests.
class StoreManifestSource : public ReconcileManifestSource {
  public:
    std::string buildTypeSummaryManifest() override { return store()->buildTypeSummaryManifest(); }
    bool buildDetailManifest(const std::vector<std::string>& types, const std::string& filename) override {
        return store()->buildDetailManifest(types, filename);
    }
    void setReconcileMessageSink(MessageSink sink) override { store()->setReconcileMessageSink(std::move(sink)); }

  private:
    // Looked up for each call, so the adapter holds no reference to the data manager.
    static std::shared_ptr<TQMDataManager> store() { return TQMDataManager::sharedInstance(); }
};

std::mutex& manifestSourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ReconcileManifestSource>& manifestSourceSlot() {
    // Never destroyed: the sync threads reach it until the process ends.
    static auto& source = *new std::shared_ptr<ReconcileManifestSource>();
    return source;
}

}  // namespace

std::shared_ptr<ReconcileManifestSource> ReconcileManifestSource::shared() {
    std::lock_guard lock(manifestSourceMutex());
    auto& slot = manifestSourceSlot();
    // An empty slot means first use or a reset by setShared(nullptr); both get a new default
    // source.
    if (!slot) slot = std::make_shared<StoreManifestSource>();
    return slot;
}

void ReconcileManifestSource::setShared(std::shared_ptr<ReconcileManifestSource> source) {
    std::lock_guard lock(manifestSourceMutex());
    manifestSourceSlot() = std::move(source);
}

}  // namespace tq
