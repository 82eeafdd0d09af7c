#pragma once
// Reads the demo's Customers from the server's relational store page by
// page, as a list scrolled to its end would, and describes it in one line.
#include <memory>
#include <string>

namespace tq {
class TQMDataManager;
}
namespace syncserver {
class SyncServer;
}

namespace demo {

// "paging: 800 Customers read from the server page by page: 26 sections,
// 5 page queries, last row after 0.21 s"; a line beginning "FAILED:" when
// the rows did not all arrive within a minute.
std::string readCustomersPageByPage(const std::shared_ptr<tq::TQMDataManager>& store,
                                    const syncserver::SyncServer& server);

}  // namespace demo
