#pragma once
// What the live-result tests share: a delegate that records each report of
// new rows (its thread and the count it saw) and readers of the loopback
// server's request log.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "results/TQMSearchResults.h"
#include "syncserver/SyncServer.h"

namespace livetest {

class NewRowsHeard : public tq::results::TQMSearchResultsDelegate {
  public:
    void searchResultsDidAddNewRows(tq::results::TQMSearchResults& results) override {
        onMain.push_back(fnd::DispatchQueue::current() == fnd::DispatchQueue::main());
        counts.push_back(results.count());
    }
    std::vector<bool> onMain;
    std::vector<std::int64_t> counts;
};

inline std::vector<syncserver::RequestRecord> requestsTo(const syncserver::SyncServer& server,
                                                         const std::string& path) {
    std::vector<syncserver::RequestRecord> found;
    for (const auto& record : server.requests())
        if (record.path == path) found.push_back(record);
    return found;
}

// A request header as the log kept it; "<none>" when it was not sent.
inline std::string headerOf(const syncserver::RequestRecord& record, const std::string& name) {
    for (const auto& [key, value] : record.headers)
        if (key == name) return value;
    return std::string("<none>");
}

}  // namespace livetest
