#include "store/ReconcileManifestSource.h"

#include <fstream>
#include <mutex>

namespace tq {
namespace {

// Answers as a store without item types would.
class NoTypesManifestSource : public ReconcileManifestSource {
  public:
    std::string buildTypeSummaryManifest() override { return "{}"; }
    void buildDetailManifest(const std::vector<std::string>&, const std::string& filename) override {
        std::ofstream(filename, std::ios::binary | std::ios::trunc) << "{}";
    }
    void setReconcileMessageSink(MessageSink) override {}
};

std::mutex& manifestSourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ReconcileManifestSource>& manifestSourceSlot() {
    static std::shared_ptr<ReconcileManifestSource> source;
    return source;
}

}  // namespace

std::shared_ptr<ReconcileManifestSource> ReconcileManifestSource::shared() {
    std::lock_guard lock(manifestSourceMutex());
    auto& slot = manifestSourceSlot();
    if (!slot) slot = std::make_shared<NoTypesManifestSource>();
    return slot;
}

void ReconcileManifestSource::setShared(std::shared_ptr<ReconcileManifestSource> source) {
    std::lock_guard lock(manifestSourceMutex());
    manifestSourceSlot() = std::move(source);
}

}  // namespace tq
