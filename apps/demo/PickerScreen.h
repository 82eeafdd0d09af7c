#pragma once
// The item picker of the demo: the synced customers in a picker inside a
// navigation controller in a 1024 x 768 window, searched for one city, and
// drawn to a PNG.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tq {
class TQMDataManager;
class TQKItemSelectViewController;
}  // namespace tq
namespace ui {
class Window;
}

namespace demo {

struct ItemPickerScreen {
    static constexpr double kWidth = 1024;
    static constexpr double kHeight = 768;

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<tq::TQKItemSelectViewController> picker;

    // The picker over the store's customers, shown and searched for the city
    // as a user would (text typed, then Search).
    // Answers once the rows of each fetch have arrived.
    static ItemPickerScreen make(const std::string& city);
    // Runs the main loop until the picker's current rows have arrived (its
    // busy overlay is gone and its first row shows its texts), then lays the
    // window out. The rows of the
    // store's paged search load on its background queue; the timeout only
    // keeps a broken store from hanging the caller. Answers whether they came.
    bool waitForRows(double timeoutSeconds = kRowsTimeoutSeconds) const;
    std::int64_t rowCount() const;

    static constexpr double kRowsTimeoutSeconds = 30;
    bool rowsArrived = false;
};

// Renders the searched picker into "item-picker.png" in the folder; the line
// the demo prints (path and row count), or "" with *error saying what failed.
std::string renderItemPicker(const std::filesystem::path& outputFolder, const std::string& city,
                             std::string* error);

}  // namespace demo
