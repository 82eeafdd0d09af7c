/*
 * Keeps one process-wide set of slots behind a mutex; readers take a whole copy, writers edit it
 * in place.
 */
#include "statements/TQMFunctionRunnerRegistry.h"

#include <mutex>

namespace tq {

struct TQMFunctionRunnerRegistry::State {
    mutable std::mutex mutex;
    Slots slots;
};

TQMFunctionRunnerRegistry::TQMFunctionRunnerRegistry() : state_(std::make_shared<State>()) {}

TQMFunctionRunnerRegistry& TQMFunctionRunnerRegistry::shared() {
    // Never deleted, so calls made during static destruction still find it.
    static auto* registry = new TQMFunctionRunnerRegistry();
    return *registry;
}

TQMFunctionRunnerRegistry::Slots TQMFunctionRunnerRegistry::snapshot() const {
    std::lock_guard lock(state_->mutex);
    return state_->slots;
}

void TQMFunctionRunnerRegistry::update(const std::function<void(Slots& slots)>& change) {
    std::lock_guard lock(state_->mutex);
    // Runs with the non-recursive mutex held, so change must not call back into this registry.
    change(state_->slots);
}

void TQMFunctionRunnerRegistry::resetForTesting() {
    std::lock_guard lock(state_->mutex);
    state_->slots = Slots();
}

}  // namespace tq
