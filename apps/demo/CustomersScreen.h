#pragma once
// The demo's customer list, built from the kit over the store's synced
// Customers: a tab bar ("Orders", "Customers", "Visits"; "Customers"
// highlighted), a breadcrumb trail "Acme > Customers", a search bar with one
// filter button, and a table of bordered rows in sections by city under blue
// section headers. The search bar's controller reports searches to the
// screen, which reads the matching customers again.
//
// The screen's few images (breadcrumb arrow, filter icons, tab underline)
// are drawn with the kit's image operations into the main bundle's folder by
// writeImages before the screen is made; no picture file is shipped.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Image.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "uikit/TQCHorizontalButtonBarView.h"
#include "uikit/TQCSearchBarController.h"
#include "uikit/TQKBreadcrumsView.h"
#include "uikit/TQKSearchBar.h"

namespace tq {
class TQMDataManager;
}

namespace demo {

// Writes the image as a PNG file: "" on success, else the reason.
std::string writeImageFile(const gfx::Image& image, const std::filesystem::path& path);

class CustomersScreen : public ui::TableViewDataSource,
                        public tq::TQCSearchBarControllerDelegate,
                        public std::enable_shared_from_this<CustomersScreen> {
public:
    static constexpr double kWidth = 768;
    static constexpr double kHeight = 1024;
    static constexpr const char* kFilterButtonName = "filter";

    struct Row {
        std::string name;
        std::string customerNo;
    };
    struct Section {
        std::string city;
        std::vector<Row> rows;
    };

    // Writes the screen's images as PNG files into the folder (a bundle's).
    // "" on success, else the reason.
    static std::string writeImages(const std::filesystem::path& folder);
    // The screen over the store's customers, laid out in its own window.
    static std::shared_ptr<CustomersScreen> make(std::shared_ptr<tq::TQMDataManager> store);

    // Reads the customers that match the search bar's text again.
    void reload();
    const std::vector<Section>& sections() const { return sections_; }
    std::size_t rowCount() const;

    const std::shared_ptr<ui::Window>& window() const { return window_; }
    const std::shared_ptr<tq::TQCHorizontalButtonBarView>& buttonBar() const { return buttonBar_; }
    const std::shared_ptr<tq::TQKBreadcrumsView>& breadcrumbs() const { return breadcrumbs_; }
    const std::shared_ptr<tq::TQKSearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<tq::TQCSearchBarController>& searchController() const { return searchController_; }
    const std::shared_ptr<ui::TableView>& table() const { return table_; }

    // ---- Search requests
    void searchBarControllerPerformSearchWithText(tq::TQCSearchBarController& controller,
                                                  const std::string& text) override;

    // ---- Table
    std::uint64_t implements() const override;
    int numberOfSections(ui::TableView& table) override;
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    // A blue header naming the city and its number of rows.
    std::shared_ptr<ui::View> headerForSection(ui::TableView& table, int section) const;

private:
    class Headers;
    void build();

    std::shared_ptr<tq::TQMDataManager> store_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<tq::TQCHorizontalButtonBarView> buttonBar_;
    std::shared_ptr<tq::TQKBreadcrumsView> breadcrumbs_;
    std::shared_ptr<tq::TQKSearchBar> searchBar_;
    std::shared_ptr<tq::TQCSearchBarController> searchController_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<Headers> headers_;
    std::vector<Section> sections_;
};

// Puts the demo's style sheet and the screen's images into the main
// bundle's folder, builds the customer screen over the store and renders it
// at scale 1 to "customers.png" in the output folder. Answers the picture's
// absolute path, or "" with the reason in `error`.
std::string renderCustomersScreen(const std::shared_ptr<tq::TQMDataManager>& store,
                                  const std::filesystem::path& bundleFolder, const std::filesystem::path& outputFolder,
                                  std::string* error);

}  // namespace demo
