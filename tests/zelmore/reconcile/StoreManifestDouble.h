#pragma once
// The test store's own manifests, recording the types each detail manifest
// was asked for.
#include <mutex>
#include <vector>

#include "store/ReconcileManifestSource.h"
#include "store/TQMDataManager.h"

namespace reconciletest {

class StoreManifestDouble : public tq::ReconcileManifestSource {
  public:
    explicit StoreManifestDouble(std::shared_ptr<tq::TQMDataManager> store) : store_(std::move(store)) {}

    std::string buildTypeSummaryManifest() override { return store_->buildTypeSummaryManifest(); }

    void buildDetailManifest(const std::vector<std::string>& types, const std::string& filename) override {
        {
            std::lock_guard lock(mutex_);
            detailRequests_.push_back(types);
        }
        store_->buildDetailManifest(types, filename);
    }

    void setReconcileMessageSink(MessageSink sink) override { store_->setReconcileMessageSink(std::move(sink)); }

    std::vector<std::vector<std::string>> detailRequestsSnapshot() {
        std::lock_guard lock(mutex_);
        return detailRequests_;
    }

  private:
    std::shared_ptr<tq::TQMDataManager> store_;
    std::mutex mutex_;
    std::vector<std::vector<std::string>> detailRequests_;
};

}  // namespace reconciletest
