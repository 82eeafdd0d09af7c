#pragma once
// Sends the user's changes to the server: takes the open submit events, posts
// their items gzip-compressed to "<urlBase>/tz/api/transactions/submit" and
// applies the server's confirmation of each item (accept, reject, retry, or
// drop when a newer change replaced the event meanwhile).
//
// An answer that is not a JSON array counts as a failed request: the events
// are reopened and sent again, nothing is taken as rejected.
//
// Each item goes whole as the store holds it; the wire names no base and
// the server keeps the last write. So that what is sent is the user's change
// onto what the server holds at that moment, fetched or not, the sync
// threads start this handler only after the server's current copies of the
// items changed over a server copy were fetched and the changes applied
// onto them (TZCSyncThreads::transactionsRunloopIteration). An item whose
// earlier send awaits its answer is not fetched for: its change goes again
// as it was sent (TQMDataManager::openChangesOverServerCopies).
//
// A change is sent as what it is: "Update" once the server holds the item,
// also before its server id came (TQMDataManager::openSubmitEvent). A
// deletion carries its event's own "revisionId", so the server tells it
// apart from an earlier deletion of the same id and its resend from a new
// deletion.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/TQMZelmoreEvent.h"
#include "zelmore/TZCRestStateHandler.h"

namespace tq {

class TQMDataManager;
class TQMItem;

class TZCSubmitTransactionsRESTHandler : public TZCRestStateHandler {
  public:
    using Confirmations = std::map<std::string, fnd::Value>;  // client id -> confirmation object

    std::string className() const override { return "TZCSubmitTransactionsRESTHandler"; }

    // Sets the sync status of the items sent for the events (not the
    // deletions), in the store only on rows whose submit event is still the
    // one sent (TQMDataManager::setSyncStatusOfSubmittedRows): nothing else
    // of a row is written, so an edit or delete made meanwhile stands.
    void markSent(const std::vector<TQMZelmoreEvent>& events, std::int32_t status);
    // Applies the outcome to every event taken for this request. statusLine
    // is written to the sync log of a failed request. False when the submit
    // events still standing could not be read: then no outcome is applied,
    // every event taken is opened again (its items' sync status 0) to be sent
    // once more, and the sync log has a "fail" line with the reason, never
    // "success". True once the events were processed (or had been before).
    bool processEvents(bool success, const std::optional<Confirmations>& confirmations,
                       const std::string& statusLine);

    const TQMZelmoreEvents& events() const { return events_; }
    // "changesFetchedFor" (a dictionary client id -> submit event id, from
    // TZCSyncThreads::changesFetchedFor): a change made over a server copy
    // goes only once fetched for at its event
    // (TQMDataManager::attemptEventsOfType); without it every change goes.
    bool setParameter(const std::string& key, const fnd::Value& value) override;

  protected:
    bool appliesData() const override { return true; }
    // The events taken go back to open unless the store was replaced since
    // (its open reopens them then).
    void droppedAsStale() override;
    // Not sent while whose session the token is changes (TZCSessionChange):
    // the changes wait, their events open, for the next tick.
    bool submitsChanges() const override { return true; }
    // Sends the open submit events' items. A change whose item cannot be
    // read now (the read failed or was cut) is neither sent nor marked sent:
    // its event is opened again at once and counted as a retry in the sync
    // log line, so it goes with a later submit.
    void createRequest(net::HttpRequest& request) override;
    void processRESTResponse(const fnd::Data& data) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;

  private:
    std::shared_ptr<TQMDataManager> store() const;

    TQMZelmoreEvents events_;
    std::optional<std::map<std::string, std::int32_t>> fetchedFor_;
    std::map<std::string, std::shared_ptr<TQMItem>> itemsById_;
    std::string statusLine_;
    // Changes taken whose items could not be read: not sent, opened again.
    int heldBack_ = 0;
    bool processed_ = false;
};

}  // namespace tq
