#include "zelmore/TZCPollTransactionsRESTHandler.h"

#include "foundation/Json.h"
#include "store/TQMDataManager.h"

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

void TZCPollTransactionsRESTHandler::createRequest(net::HttpRequest& request) {
    fnd::Array body;
    std::size_t count = 0;
    {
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
    const auto taken = eventsForItemDicts(batch);
    const bool failedBefore = storeFailed();
    TZCGetItemsRESTHandler::processItems(batch);
    // The verify events are opened while the submits they wait for still stand.
    openPendingVerifyEvents();
    settle(taken, !failedBefore && !storeFailed());
}

void TZCPollTransactionsRESTHandler::processItemDeletes(fnd::Array& batch) {
    const auto taken = eventsForItemDicts(batch);
    const bool failedBefore = storeFailed();
    TZCGetItemsRESTHandler::processItemDeletes(batch);
    settle(taken, !failedBefore && !storeFailed());
}

void TZCPollTransactionsRESTHandler::reopenEvents() {
    std::vector<TQMZelmoreEvent> rest;
    {
        std::lock_guard lock(eventsMutex_);
        rest = listOfEvents(events_);
        events_.clear();
    }
    if (!rest.empty()) store()->reopenEvents(rest);
}

void TZCPollTransactionsRESTHandler::finishProcessingCount(std::int32_t count, std::int32_t weight) {
    reopenEvents();
    TZCGetItemsRESTHandler::finishProcessingCount(count, weight);
}

void TZCPollTransactionsRESTHandler::droppedAsStale() {
    reopenEvents();
    TZCGetItemsRESTHandler::droppedAsStale();
}

void TZCPollTransactionsRESTHandler::requestFailedAsync(int status,
                                                        const std::optional<fnd::Error>& transportError) {
    reopenEvents();
    TZCGetItemsRESTHandler::requestFailedAsync(status, transportError);
}

}  // namespace tq
