#pragma once
// The demo's search drawer over the synced Orders: picks the open status and
// a due date through the drawer's own editors, names the search and submits.
#include <filesystem>
#include <memory>
#include <string>

namespace tq {
class TQMDataManager;
}
namespace syncserver {
class SyncServer;
}

namespace demo {

class Printer;

// Prints the submitted filter's SQL text, the number of Orders it selects and
// whether the server accepted the saved Search, and writes the drawer as
// "filter.png" into the output folder (path printed). "" on success, else
// the reason.
std::string runFilterScreen(const std::shared_ptr<tq::TQMDataManager>& store, const syncserver::SyncServer& server,
                            const std::filesystem::path& outputFolder, Printer& printer);

}  // namespace demo
