#pragma once
// Reports the revisions received from the server back to it: takes the open
// verify events and posts {type, id, revisionId} for each, gzip-compressed,
// to "<urlBase>/tz/api/sync/3.1/verifyChanges". "willProcess" true completes
// the events; false or a failure reopens them.
//
// One request carries at most kMaxEventsPerRequest events, the oldest open
// ones; the rest stay open for later requests, so a request's memory and
// size are bounded however large the backlog (a first sync of a million
// items leaves a million events).
#include <cstddef>
#include <optional>
#include <string>

#include "store/TQMZelmoreEvent.h"
#include "zelmore/TZCRestStateHandler.h"

namespace tq {

class TZCVerifyChangesRESTHandler : public TZCRestStateHandler {
  public:
    // As many as one get-items batch holds.
    static constexpr std::size_t kMaxEventsPerRequest = 5000;

    std::string className() const override { return "TZCVerifyChangesRESTHandler"; }
    const TQMZelmoreEvents& events() const { return events_; }

  protected:
    bool appliesData() const override { return true; }
    void droppedAsStale() override;
    void createRequest(net::HttpRequest& request) override;
    void processRESTResponse(const fnd::Data& data) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;

  private:
    TQMZelmoreEvents events_;
    std::string statusLine_;
    bool concluded_ = false;
};

}  // namespace tq
