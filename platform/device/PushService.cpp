/*
 * Keeps the registration state and carries answers and payloads from the host to the receiver. A
 * registration is marked pending, and the first token or failure takes that mark and is posted to
 * the main queue. Payloads need no registration; each gets a slot in a shared result list that its
 * completion fills later. The mutex guards all this state but is released before the receiver is
 * called, so the receiver may call the service again.
 */
#include "device/PushService.h"

#include "foundation/DispatchQueue.h"

namespace dev {

PushService& PushService::shared() {
    static PushService service;
    return service;
}

void PushService::setReceiver(std::weak_ptr<PushReceiver> receiver) {
    std::lock_guard lock(mutex_);
    receiver_ = std::move(receiver);
}

std::shared_ptr<PushReceiver> PushService::receiver() const {
    std::lock_guard lock(mutex_);
    // Gives null once the receiver is gone; otherwise the returned pointer keeps it alive during
    // the call.
    return receiver_.lock();
}

void PushService::registerTypes(int types) {
    std::lock_guard lock(mutex_);
    types_ = types;
}

int PushService::registeredTypes() const {
    std::lock_guard lock(mutex_);
    return types_;
}

void PushService::registerForRemoteNotifications() {
    std::lock_guard lock(mutex_);
    pending_ = true;
}

bool PushService::isRegistrationPending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

bool PushService::deliverToken(const fnd::Data& token) {
    {
        std::lock_guard lock(mutex_);
        if (!pending_) return false;
        // Checked and cleared under one lock, so of two answers racing for one registration a
        // single one is delivered.
        pending_ = false;
    }
    fnd::DispatchQueue::main()->async([this, token] {
        // Looked up when the block runs, so a receiver replaced after posting gets the token in
        // place of the earlier one.
        if (auto r = receiver()) r->didRegister(token);
    });
    return true;
}

bool PushService::failRegistration(const fnd::Error& error) {
    {
        std::lock_guard lock(mutex_);
        if (!pending_) return false;
        pending_ = false;
    }
    fnd::DispatchQueue::main()->async([this, error] {
        if (auto r = receiver()) r->didFailToRegister(error);
    });
    return true;
}

void PushService::deliverPayload(const fnd::Value& payload, AppState state) {
    std::shared_ptr<std::vector<std::optional<FetchResult>>> results;
    std::size_t index;
    {
        std::lock_guard lock(mutex_);
        results = results_;
        // The slot is taken before posting, which keeps delivery order: after two earlier payloads
        // the index is 2.
        index = results->size();
        results->push_back(std::nullopt);
    }
    fnd::DispatchQueue::main()->async([this, payload, state, results, index] {
        auto r = receiver();
        // With no receiver the payload is dropped and its slot stays empty.
        if (!r) return;
        // The first answer counts; a second call of the completion changes nothing.
        r->didReceiveRemoteNotification(payload, state, [this, results, index](FetchResult result) {
            std::lock_guard lock(mutex_);
            if (!(*results)[index]) (*results)[index] = result;
        });
    });
}

std::vector<std::optional<FetchResult>> PushService::fetchResultsForTesting() const {
    std::lock_guard lock(mutex_);
    return *results_;
}

void PushService::resetForTesting() {
    std::lock_guard lock(mutex_);
    receiver_.reset();
    types_ = 0;
    pending_ = false;
    // A new list, not a cleared one: a late completion still writes to its index in the old list,
    // which it keeps alive.
    results_ = std::make_shared<std::vector<std::optional<FetchResult>>>();
}

}  // namespace dev
