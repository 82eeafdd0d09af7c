#pragma once
// The test store's own manifests, recording the types each detail manifest
// was asked for.
#include <atomic>
#include <mutex>
#include <vector>

#include "store/ReconcileManifestSource.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"

namespace reconciletest {

class StoreManifestDouble : public tq::ReconcileManifestSource {
  public:
    explicit StoreManifestDouble(std::shared_ptr<tq::TQMDataManager> store) : store_(std::move(store)) {}

    std::string buildTypeSummaryManifest() override { return store_->buildTypeSummaryManifest(); }

    bool buildDetailManifest(const std::vector<std::string>& types, const std::string& filename) override {
        {
            std::lock_guard lock(mutex_);
            detailRequests_.push_back(types);
        }
        if (!cutDetailReads) return store_->buildDetailManifest(types, filename);
        storetest::ScopedReadTimeLimit limit(1e-6);
        return store_->buildDetailManifest(types, filename);
    }
    // The detail manifest's reads are cut at a time limit of nothing.
    std::atomic<bool> cutDetailReads{false};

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
