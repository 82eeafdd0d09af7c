/*
 * Posts pairs of client id and transaction id, taken either from the store's open receive events
 * or from a given list of client ids, and has the base class stream and apply the answer in
 * batches. A batch first moves its events out of the waiting set, is then applied, and last
 * settles them by whether the store failed. What still waits at the end, after a stale drop or
 * after a failure is reopened. When copies are fetched, the returned ids are gathered too and
 * reported once. Parameters must be set before the request is created, since the mode and the list
 * are read without the lock.
 */
#include "zelmore/TZCPollTransactionsRESTHandler.h"

#include "foundation/Json.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCSyncThreads.h"

namespace tq {

TZCPollTransactionsRESTHandler::TZCPollTransactionsRESTHandler() {
    setMethod("poll");
    setApiPath("transactions");
    setTrack(false);
    setSetPostParams(false);
}

TQMZelmoreEvents TZCPollTransactionsRESTHandler::events() const {
    std::lock_guard lock(eventsMutex_);
    return events_;
}

bool TZCPollTransactionsRESTHandler::setParameter(const std::string& key, const fnd::Value& value) {
    if (key == "serverCopiesOf") {
        // Set even when the array yields no string: the request then posts an empty list and still
        // takes no events from the store.
        fetchesCopies_ = true;
        for (const auto& clientId : value.array())
            if (clientId.isString()) copiesOf_.push_back(clientId.string());
        return true;
    }
    return TZCGetItemsRESTHandler::setParameter(key, value);
}

void TZCPollTransactionsRESTHandler::copiesFetched(bool stored) {
    // The exchange lets the first caller through and turns later ones away, so a finish followed
    // by a failure reports only the first outcome.
    if (!fetchesCopies_ || fetchTold_.exchange(true)) return;
    std::vector<std::string> cameBack;
    {
        // The ids are copied out so that the lock is free again before the sync threads are
        // called.
        std::lock_guard lock(eventsMutex_);
        cameBack.assign(copiesCameBack_.begin(), copiesCameBack_.end());
    }
    if (auto threads = startedBy()) threads->serverCopiesFetched(cameBack, stored);
}

void TZCPollTransactionsRESTHandler::noteCopiesCameBack(const fnd::Array& dicts) {
    if (!fetchesCopies_) return;
    std::lock_guard lock(eventsMutex_);
    for (const auto& dict : dicts) {
        const fnd::Value& headers = dict["headers"];
        std::string clientId = headers["clientId"].stringValue();
        // The same fallback as in eventsForItemDicts, so both name an item alike. The set keeps an
        // id once, however many batches carry it.
        if (clientId.empty()) clientId = headers["id"].stringValue();
        copiesCameBack_.insert(std::move(clientId));
    }
}

void TZCPollTransactionsRESTHandler::createRequest(net::HttpRequest& request) {
    fnd::Array body;
    std::size_t count = 0;
    // Returns before the store is asked, so events_ stays unfilled and later batches find nothing
    // to settle. For the ids a and b the body holds two entries, both with the transaction id
    // "unknown".
    if (fetchesCopies_) {
        // The server answers an unknown transaction with the item as it
        // holds it now.
        for (const auto& clientId : copiesOf_)
            body.push_back(fnd::Value(
                fnd::Dictionary{{"clientId", fnd::Value(clientId)}, {"transactionId", fnd::Value("unknown")}}));
        const std::string text = fnd::Json::write(fnd::Value(body)).value_or("[]");
        request.setJsonBody(fnd::Data(text.begin(), text.end()), false);
        setSyncReason("Server copies of " + std::to_string(copiesOf_.size()) + " changes before sending");
        TZCGetItemsRESTHandler::createRequest(request);
        return;
    }
    {
        // The set is filled and the body built under one lock, so the posted list and the waiting
        // events agree. An event without a transaction id is posted with an empty one.
        std::lock_guard lock(eventsMutex_);
        events_ = store()->attemptEventsOfType(TQMZelmoreEvent::kReceive);
        for (const auto& [clientId, event] : events_) {
            body.push_back(
                fnd::Value(fnd::Dictionary{{"clientId", fnd::Value(clientId)},
                                           {"transactionId", fnd::Value(event.transactionId.value_or(""))}}));
        }
        count = events_.size();
    }
    const std::string text = fnd::Json::write(fnd::Value(body)).value_or("[]");
    request.setJsonBody(fnd::Data(text.begin(), text.end()), false);
    setSyncReason("Receive " + std::to_string(count) + " items");
    TZCGetItemsRESTHandler::createRequest(request);
}

std::vector<TQMZelmoreEvent> TZCPollTransactionsRESTHandler::eventsForItemDicts(const fnd::Array& dicts) {
    std::vector<TQMZelmoreEvent> taken;
    std::lock_guard lock(eventsMutex_);
    for (const auto& dict : dicts) {
        const fnd::Value& headers = dict["headers"];
        std::string clientId = headers["clientId"].stringValue();
        if (clientId.empty()) clientId = headers["id"].stringValue();
        auto it = events_.find(clientId);
        // Passes over items that no event waits for, also a second item of the same id, as the
        // first erased the event. With a and b waiting, the items a, a, c give a, and b goes on
        // waiting.
        if (it == events_.end()) continue;
        taken.push_back(it->second);
        events_.erase(it);
    }
    return taken;
}

void TZCPollTransactionsRESTHandler::settle(const std::vector<TQMZelmoreEvent>& taken, bool applied) {
    if (taken.empty()) return;
    // A result that could not be applied is fetched again.
    if (applied)
        store()->completeEvents(taken);
    else
        store()->reopenEvents(taken);
}

void TZCPollTransactionsRESTHandler::processItems(fnd::Array& batch) {
    // Events and ids are read off first, because the base class gets the batch by a reference it
    // may change.
    const auto taken = eventsForItemDicts(batch);
    noteCopiesCameBack(batch);
    // Failure is sampled on both sides of the base call: the events are completed only if the
    // store had not failed before the batch and did not fail during it.
    const bool failedBefore = storeFailed();
    TZCGetItemsRESTHandler::processItems(batch);
    // The verify events are opened while the submits they wait for still stand.
    openPendingVerifyEvents();
    settle(taken, !failedBefore && !storeFailed());
}

void TZCPollTransactionsRESTHandler::processItemDeletes(fnd::Array& batch) {
    // The same order as in processItems, but deletes open no verify events.
    const auto taken = eventsForItemDicts(batch);
    noteCopiesCameBack(batch);
    const bool failedBefore = storeFailed();
    TZCGetItemsRESTHandler::processItemDeletes(batch);
    settle(taken, !failedBefore && !storeFailed());
}

void TZCPollTransactionsRESTHandler::reopenEvents() {
    std::vector<TQMZelmoreEvent> rest;
    {
        std::lock_guard lock(eventsMutex_);
        // Copied and cleared in one locked step, so an event is handed back once; a second call
        // finds the set empty and leaves the store alone. The store is called after the lock is
        // released.
        rest = listOfEvents(events_);
        events_.clear();
    }
    if (!rest.empty()) store()->reopenEvents(rest);
}

void TZCPollTransactionsRESTHandler::finishProcessingCount(std::int32_t count, std::int32_t weight) {
    reopenEvents();
    // Read before the base class finishes, so nothing done there changes the reported outcome; the
    // sync threads are told only afterwards.
    const bool stored = !storeFailed();
    TZCGetItemsRESTHandler::finishProcessingCount(count, weight);
    copiesFetched(stored);
}

void TZCPollTransactionsRESTHandler::droppedAsStale() {
    reopenEvents();
    copiesFetched(false);
    TZCGetItemsRESTHandler::droppedAsStale();
}

void TZCPollTransactionsRESTHandler::requestFailedAsync(int status,
                                                        const std::optional<fnd::Error>& transportError) {
    reopenEvents();
    copiesFetched(false);
    TZCGetItemsRESTHandler::requestFailedAsync(status, transportError);
}

}  // namespace tq
