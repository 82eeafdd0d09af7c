#pragma once
// Fetches the results of submitted transactions: takes the open receive
// events, posts [{clientId, transactionId}] to
// "<urlBase>/tz/api/transactions/poll" and applies the streamed answer as a
// get-items stream, outside the sync accounting. An event is completed once
// the batch carrying its item was applied; events whose item did not come
// back, or whose batch failed, are reopened.
//
// The events are reached from the transaction thread and from the shared
// get-items queue, so they are kept under a lock.
//
// Started with "serverCopiesOf" (an array of client ids) it takes no events:
// it asks the server's current copies of those items (transaction
// "unknown"), before their waiting changes are sent, and tells the sync
// threads once the copies were stored or the request failed
// (TZCSyncThreads::serverCopiesFetched), exactly once, naming only the items
// whose copies came back: one the server left out (not ready, or past the
// response's size) is not fetched for.
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "store/TQMZelmoreEvent.h"
#include "zelmore/TZCGetItemsRESTHandler.h"

namespace tq {

class TZCPollTransactionsRESTHandler : public TZCGetItemsRESTHandler {
  public:
    TZCPollTransactionsRESTHandler();
    std::string className() const override { return "TZCPollTransactionsRESTHandler"; }

    void processItems(fnd::Array& batch) override;
    void processItemDeletes(fnd::Array& batch) override;
    void finishProcessingCount(std::int32_t count, std::int32_t weight) override;

    // Reopens every event still waiting for its result.
    void reopenEvents();
    // Moves the events of the dictionaries' client ids out of the waiting set.
    std::vector<TQMZelmoreEvent> eventsForItemDicts(const fnd::Array& dicts);
    TQMZelmoreEvents events() const;
    bool setParameter(const std::string& key, const fnd::Value& value) override;

  protected:
    // The events taken go back to open unless the store was replaced since.
    void droppedAsStale() override;
    void createRequest(net::HttpRequest& request) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;

  private:
    void settle(const std::vector<TQMZelmoreEvent>& taken, bool applied);
    // The end of a fetch of server copies, told once.
    void copiesFetched(bool stored);
    // Of a fetch of server copies: the client ids of a batch came back.
    void noteCopiesCameBack(const fnd::Array& dicts);

    std::vector<std::string> copiesOf_;  // set before the request: no lock
    bool fetchesCopies_ = false;
    std::atomic<bool> fetchTold_{false};

    mutable std::mutex eventsMutex_;
    TQMZelmoreEvents events_;
    std::set<std::string> copiesCameBack_;  // under eventsMutex_
};

}  // namespace tq
