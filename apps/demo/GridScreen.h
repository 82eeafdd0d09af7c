#pragma once
// The demo's grid: a synced Customer opened in the form editor on the
// "CustomerOrders" form, whose "DataGrid" section lists that customer's
// Orders through the grid definition, style and Function of the synced data.
// The editor is written as "grid.png" once the section shows its rows.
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
