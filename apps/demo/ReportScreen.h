#pragma once
// The demo's full-screen report: the synced Orders in the paged report grid
// (order number static, the rest on page one), in a landscape tablet window,
// written as "report.png".
#include <filesystem>
#include <memory>
#include <string>

namespace tq {
class TQMDataManager;
}

namespace demo {

// Answers the line to print, "report: <n> Orders ... <path>"; "" with the
// reason in error when the picture could not be made.
std::string renderOrderReport(const std::shared_ptr<tq::TQMDataManager>& store,
                              const std::filesystem::path& outputFolder, std::string* error);

}  // namespace demo
