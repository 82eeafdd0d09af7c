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
#include <mutex>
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

  protected:
    // The events taken go back to open unless the store was replaced since.
    void droppedAsStale() override;
    void createRequest(net::HttpRequest& request) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;

  private:
    void settle(const std::vector<TQMZelmoreEvent>& taken, bool applied);

    mutable std::mutex eventsMutex_;
    TQMZelmoreEvents events_;
};

}  // namespace tq
