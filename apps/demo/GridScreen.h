#pragma once
// The demo's grid: one synced customer's Orders in the grid view, with
// columns read from column entries as a grid definition gives them, sorted
// by the first column, written as "grid.png".
#include <filesystem>
#include <memory>
#include <string>

namespace tq {
class TQMDataManager;
}

namespace demo {

// Writes "grid.png" into the output folder and answers the line to print,
// "grid: <n> rows (the store holds <m>) ... <path>"; "" with the reason in
// error when the picture could not be made.
std::string renderOrdersGrid(const std::shared_ptr<tq::TQMDataManager>& store,
                             const std::filesystem::path& outputFolder, std::string* error);

}  // namespace demo
