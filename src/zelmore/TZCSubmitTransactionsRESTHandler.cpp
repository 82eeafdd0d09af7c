#include "zelmore/TZCSubmitTransactionsRESTHandler.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "foundation/Json.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCSyncThreads.h"

namespace tq {
namespace {

constexpr const char* kInProgress = "TransactionInProgressForItem";
constexpr const char* kUnreadableEvents = "The changes waiting to be sent could not be read";

fnd::Data toData(const std::string& text) {
    return fnd::Data(text.begin(), text.end());
}

// What goes on the wire for one submit event's item.
fnd::Value wireItem(const TQMZelmoreEvent& event, const std::shared_ptr<TQMItem>& item) {
    if (event.submitAction.value_or("") == "Delete") {
        fnd::Dictionary headers{
            {"type", fnd::Value(event.itemType.value_or(item ? item->header()->type() : ""))},
            {"clientId", fnd::Value(event.clientId.value_or(""))},
            {"action", fnd::Value("Delete")}};
        // The deletion's own revision: the server tells it from an earlier
        // deletion of the same id (and its resend from a new deletion).
        if (event.revisionId) headers.emplace("revisionId", fnd::Value(*event.revisionId));
        return fnd::Value(
            fnd::Dictionary{{"headers", fnd::Value(headers)}, {"data", fnd::Value(fnd::Dictionary{})}});
    }
    return item ? item->toJSONSeralizableObject() : fnd::Value();
}

std::string transactionIdOf(const fnd::Value& confirmation) {
    std::string id = confirmation["transactionId"].stringValue();
    return id.empty() ? std::string("unknown") : id;
}

}  // namespace

std::shared_ptr<TQMDataManager> TZCSubmitTransactionsRESTHandler::store() const {
    return TZCSyncThreads::sharedDataManager();
}

bool TZCSubmitTransactionsRESTHandler::setParameter(const std::string& key, const fnd::Value& value) {
    if (key == "changesFetchedFor") {
        auto& fetched = fetchedFor_.emplace();
        if (value.isDictionary())
            for (const auto& [clientId, eventId] : value.dictionary())
                fetched[clientId] = static_cast<std::int32_t>(eventId.integerValue());
        return true;
    }
    return TZCRestStateHandler::setParameter(key, value);
}

void TZCSubmitTransactionsRESTHandler::createRequest(net::HttpRequest& request) {
    request.setUrl(urlBase() + "/tz/api/transactions/submit");
    auto dataManager = store();
    events_ = dataManager->attemptEventsOfType(TQMZelmoreEvent::kSubmit, std::nullopt,
                                               fetchedFor_ ? &*fetchedFor_ : nullptr);
    std::vector<std::string> unreadable;
    itemsById_ = dataManager->itemsByIdForSubmitEvents(events_, &unreadable);
    if (!unreadable.empty()) {
        // Changes whose items could not be read are not sent now, nor marked
        // sent: they go back to wait for the next submit.
        std::vector<TQMZelmoreEvent> heldBack;
        for (const auto& clientId : unreadable) {
            auto it = events_.find(clientId);
            if (it == events_.end()) continue;
            heldBack.push_back(it->second);
            events_.erase(it);
        }
        dataManager->reopenEvents(heldBack);
        heldBack_ = static_cast<int>(heldBack.size());
        TQLog("The items of %d changes waiting to be sent could not be read; they are sent later", heldBack_);
    }
    fnd::Array body;
    for (const auto& [clientId, event] : events_) {
        auto it = itemsById_.find(clientId);
        auto item = it == itemsById_.end() ? nullptr : it->second;
        fnd::Value json = wireItem(event, item);
        if (json.isNil()) continue;
        body.push_back(std::move(json));
    }
    request.setJsonBody(toData(fnd::Json::write(fnd::Value(body)).value_or("[]")), true);
    std::weak_ptr<TZCStateHandler> weakSelf = shared_from_this();
    request.onResponseHeaders([this, weakSelf](const net::HttpResponse& response) {
        if (weakSelf.lock()) statusLine_ = response.statusLine;
    });
    markSent(listOfEvents(events_), 1);
    TZCSyncEventLogger::sharedInstance().logMessage("Submit Transactions {request " +
                                                    std::to_string(callNumber()) + "} " +
                                                    std::to_string(body.size()) + " transactions");
}

void TZCSubmitTransactionsRESTHandler::markSent(const std::vector<TQMZelmoreEvent>& events, std::int32_t status) {
    // The status alone, on rows whose submit event is still this one: an
    // edit or a delete made since the items were read stands.
    for (const auto& event : events) {
        auto it = itemsById_.find(event.clientId.value_or(""));
        if (it != itemsById_.end() && it->second) it->second->setHeaderValue(fnd::Value(std::to_string(status)), "syncStatus");
    }
    if (!store()->setSyncStatusOfSubmittedRows(events, std::to_string(status)))
        TQLog("Could not record the sync status %d of the items sent", static_cast<int>(status));
}

void TZCSubmitTransactionsRESTHandler::processRESTResponse(const fnd::Data& data) {
    const fnd::Value reply =
        fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!reply.isArray()) {
        // Not an answer about our items at all: retry them rather than take
        // every one as rejected and fetch the server's copy over the change.
        failWithDescription(kTZCContentErrorMessage, kTZCErrorContent);
        requestFailedAsync(200, std::nullopt);
        return;
    }
    Confirmations confirmations;
    for (const auto& confirmation : reply.array()) {
        if (!confirmation.isDictionary()) continue;
        confirmations.insert_or_assign(confirmation["clientId"].stringValue(), confirmation);
    }
    processEvents(true, confirmations, "");
}

void TZCSubmitTransactionsRESTHandler::droppedAsStale() {
    if (!processed_) {
        processed_ = true;
        // Events taken from a store opened before are left alone by the store.
        store()->reopenEvents(listOfEvents(events_));
    }
    TZCRestStateHandler::droppedAsStale();
}

void TZCSubmitTransactionsRESTHandler::requestFailedAsync(int status,
                                                          const std::optional<fnd::Error>& transportError) {
    std::string line = statusLine_;
    if (line.empty()) line = transportErrorText(transportError);
    processEvents(false, std::nullopt, line);
    TZCRestStateHandler::requestFailedAsync(status, transportError);
}

bool TZCSubmitTransactionsRESTHandler::processEvents(bool success,
                                                     const std::optional<Confirmations>& confirmations,
                                                     const std::string& statusLine) {
    if (processed_) return true;
    processed_ = true;
    auto dataManager = store();
    const auto standing = dataManager->incompleteEventsOfTypeOrFailure(TQMZelmoreEvent::kSubmit);
    if (!standing) {
        // Without the events still standing no answer can be matched to its
        // change: none is taken as delivered, rejected or replaced. Each goes
        // back to open and is sent again; the store matches each by its id,
        // so one a newer change replaced meanwhile is left as it is.
        const auto taken = listOfEvents(events_);
        markSent(taken, 0);
        dataManager->reopenEvents(taken);
        TQLog("%@; the %d changes of this request will be sent again", kUnreadableEvents,
              static_cast<int>(taken.size()));
        std::string line = "Submit Transactions {fail " + std::to_string(callNumber()) + " " + kUnreadableEvents + "}";
        const std::size_t again = taken.size() + static_cast<std::size_t>(heldBack_);
        if (again > 0) line += " retry:" + std::to_string(again);
        TZCSyncEventLogger::sharedInstance().logMessage(line);
        return false;
    }
    const TQMZelmoreEvents& current = *standing;
    // The changes held back unread at the request count as retried.
    int accepts = 0, retries = heldBack_, rejects = 0, drops = 0;
    // A reply tells of each change sent what the server did with it (a
    // confirmation left out is a rejection): each is settled once its event
    // is done with, the items the server took with what was sent.
    std::vector<std::pair<TQMZelmoreEvent, std::shared_ptr<TQMItem>>> settled;
    for (const auto& [clientId, event] : events_) {
        fnd::Value confirmation;
        if (confirmations) {
            auto it = confirmations->find(clientId);
            if (it != confirmations->end()) confirmation = it->second;
        }
        auto found = itemsById_.find(clientId);
        const std::shared_ptr<TQMItem> item = found == itemsById_.end() ? nullptr : found->second;
        const bool accepted = success && confirmation["accepted"].boolValue();
        if (success) settled.emplace_back(event, accepted ? item : nullptr);
        const std::string action = event.submitAction.value_or("");
        const bool isDelete = action == "Delete";

        auto now = current.find(clientId);
        if (!item || now == current.end() || now->second.eventId != event.eventId) {
            TQLog(
                "Transaction is not the most current, will not record item as delivered. event = %@ "
                "confirmation = %@ item = %@",
                event.eventId, confirmation, item ? fnd::Value(item->description()) : fnd::Value());
            ++drops;
            continue;
        }
        // The submit event stands for the server's answer still to fetch: it
        // goes only together with the receive event that fetches it. When
        // that cannot be written it stays pending, is opened again with the
        // stuck ones and sent once more.
        const auto closeEvent = [&dataManager](const TQMZelmoreEvent& submit, const std::string& transactionId,
                                               bool acceptedChange) {
            if (dataManager->completeSubmitEventOpeningReceiveEvent(submit, transactionId, acceptedChange)) return;
            TQLog("Could not record the server's transaction for event %@; the change will be sent again",
                  submit.eventId);
        };
        if (accepted) {
            // Marked while the event is there to match: an edit made after
            // it is left as it is.
            markSent({event}, 2);
            if (action != "Save" && !isDelete) {
                closeEvent(event, transactionIdOf(confirmation), true);
            } else {
                dataManager->completeEvents({event});
            }
            ++accepts;
            continue;
        }
        markSent({event}, 0);
        if (success && confirmation["deliveryReason"].stringValue() != kInProgress) {
            // The item's values are the user's data: the log names the event.
            TQLog("Transaction was permanently rejected! event = %@ reason = %@", event.eventId,
                  confirmation["deliveryReason"]);
            closeEvent(event, transactionIdOf(confirmation), false);
            ++rejects;
        } else {
            dataManager->reopenEvents({event});
            ++retries;
        }
    }
    for (const auto& [event, item] : settled)
        if (!dataManager->settleSentChange(event, item))
            TQLog("Could not record the answer to event %@; copies of its item wait for the next", event.eventId);
    std::string line = "Submit Transactions {" + std::string(success ? "success" : "fail") + " " +
                       std::to_string(callNumber()) + " " + (success ? std::string() : statusLine) + "}";
    if (accepts > 0) line += " accept:" + std::to_string(accepts);
    if (retries > 0) line += " retry:" + std::to_string(retries);
    if (rejects > 0) line += " reject:" + std::to_string(rejects);
    if (drops > 0) line += " drop:" + std::to_string(drops);
    TZCSyncEventLogger::sharedInstance().logMessage(line);
    return true;
}

}  // namespace tq
