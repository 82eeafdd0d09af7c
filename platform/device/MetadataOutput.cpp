/*
 * Filters codes by the asked types and passes the rest to a delegate on its own queue. The types
 * and the queue are read when codes arrive, the delegate when the posted task runs. No types are
 * asked for at first, so nothing is delivered until setMetadataTypes, and a queue must be set too.
 */
#include "device/MetadataOutput.h"

#include <algorithm>

namespace dev {

std::shared_ptr<MetadataOutput> MetadataOutput::make() { return std::shared_ptr<MetadataOutput>(new MetadataOutput()); }

void MetadataOutput::setDelegate(std::weak_ptr<MetadataOutputDelegate> delegate, fnd::ExecutorPtr queue) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

std::vector<std::string> MetadataOutput::availableTypes() {
    return {MachineReadableCode::kTypeQR, MachineReadableCode::kTypeEAN13};
}

std::vector<std::string> MetadataOutput::metadataTypes() const {
    std::lock_guard lock(mutex_);
    return types_;
}

// Replaces the earlier list, keeping order and duplicates: asking for "QR" and "Other" leaves
// "QR".
void MetadataOutput::setMetadataTypes(const std::vector<std::string>& types) {
    auto available = availableTypes();
    std::vector<std::string> kept;
    for (const auto& type : types) {
        if (std::find(available.begin(), available.end(), type) != available.end()) kept.push_back(type);
    }
    std::lock_guard lock(mutex_);
    types_ = std::move(kept);
}

void MetadataOutput::attach(std::weak_ptr<CaptureSession> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

void MetadataOutput::deliver(const std::vector<MachineReadableCode>& codes) {
    std::vector<MachineReadableCode> wanted;
    fnd::ExecutorPtr queue;
    {
        std::lock_guard lock(mutex_);
        for (const auto& code : codes) {
            if (std::find(types_.begin(), types_.end(), code.type) != types_.end()) wanted.push_back(code);
        }
        queue = queue_;
    }
    // The delegate is never called with an empty list.
    if (wanted.empty() || !queue) return;
    // The weak reference lets the output be destroyed while the task waits; the codes are then
    // dropped.
    queue->post([weak = weak_from_this(), wanted] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<MetadataOutputDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            delegate = self->delegate_.lock();
        }
        // The lock is released first, so the delegate may change the types or delegate from inside
        // the call.
        if (delegate) delegate->didOutput(wanted);
    });
}

}  // namespace dev
