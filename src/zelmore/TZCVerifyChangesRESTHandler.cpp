/*
 * Sends a batch of the store's verify events to the server and settles them by the outcome.
 * Building the request takes the events and keeps them in a member; a reply, a stale drop or a
 * failure then either completes them or reopens them in the store. A shared flag lets the first of
 * these outcomes settle the batch and keeps later ones from touching it.
 */
#include "zelmore/TZCVerifyChangesRESTHandler.h"

#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCSyncThreads.h"

namespace tq {

void TZCVerifyChangesRESTHandler::createRequest(net::HttpRequest& request) {
    request.setUrl(urlBase() + "/tz/api/sync/3.1/verifyChanges");
    auto store = TZCSyncThreads::sharedDataManager();
    // Kept for the later outcomes, which must settle exactly the events sent here, at most
    // kMaxEventsPerRequest of them.
    events_ = store->attemptEventsOfType(TQMZelmoreEvent::kVerify, kMaxEventsPerRequest);
    fnd::Array body;
    for (const auto& [clientId, event] : events_) {
        // A missing revision and an empty one are sent alike: an event with id "7" and no revision
        // goes out with "id" "7" and "revisionId" "Any".
        const std::string revision = event.revisionId.value_or("");
        body.push_back(
            fnd::Value(fnd::Dictionary{{"type", fnd::Value(event.itemType.value_or(""))},
                                       {"id", fnd::Value(event.itemId.value_or(""))},
                                       {"revisionId", fnd::Value(revision.empty() ? "Any" : revision)}}));
    }
    const std::string text = fnd::Json::write(fnd::Value(body)).value_or("[]");
    request.setJsonBody(fnd::Data(text.begin(), text.end()), true);
    // Held weakly, so the callback stored in the request does not keep the handler alive.
    std::weak_ptr<TZCStateHandler> weakSelf = shared_from_this();
    request.onResponseHeaders([this, weakSelf](const net::HttpResponse& response) {
        if (weakSelf.lock()) statusLine_ = response.statusLine;
    });
    TZCSyncEventLogger::sharedInstance().logMessage("Verify Changes {request " +
                                                    std::to_string(callNumber()) + "} " +
                                                    std::to_string(body.size()) + " items");
}

void TZCVerifyChangesRESTHandler::processRESTResponse(const fnd::Data& data) {
    if (concluded_) return;
    // Set before the store is called, so a failure or drop reported afterwards cannot reopen
    // events this reply completed.
    concluded_ = true;
    const fnd::Value reply =
        fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    const bool willProcess = reply["willProcess"].boolValue();
    // An answer alone does not finish the events: they are completed only if the server says it
    // will process them, otherwise they are reopened like those of a failed request.
    if (willProcess)
        TZCSyncThreads::sharedDataManager()->completeEvents(listOfEvents(events_));
    else
        TZCSyncThreads::sharedDataManager()->reopenEvents(listOfEvents(events_));
    TZCSyncEventLogger::sharedInstance().logMessage("Verify Changes {response " +
                                                    std::to_string(callNumber()) +
                                                    "} accepted: " + (willProcess ? "Yes" : "No"));
}

// No verdict is taken from a stale request, so its events are reopened, unless an earlier outcome
// has settled them.
void TZCVerifyChangesRESTHandler::droppedAsStale() {
    if (!concluded_) {
        concluded_ = true;
        auto store = TZCSyncThreads::sharedDataManager();
        // Events taken from a store opened before are left alone by the store.
        store->reopenEvents(listOfEvents(events_));
    }
    TZCRestStateHandler::droppedAsStale();
}

void TZCVerifyChangesRESTHandler::requestFailedAsync(int status,
                                                     const std::optional<fnd::Error>& transportError) {
    if (!concluded_) {
        concluded_ = true;
        TZCSyncThreads::sharedDataManager()->reopenEvents(listOfEvents(events_));
        // The status line is empty when no response headers arrived; the transport's error text
        // then gives the log its reason.
        std::string line = statusLine_;
        if (line.empty()) line = transportErrorText(transportError);
        TZCSyncEventLogger::sharedInstance().logMessage("Verify Changes {failed " +
                                                        std::to_string(callNumber()) + "} " + line);
    }
    // Outside the check, so the base class hears of the failure even when the batch was already
    // settled.
    TZCRestStateHandler::requestFailedAsync(status, transportError);
}

}  // namespace tq
