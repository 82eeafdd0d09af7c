#pragma once
// The list of screens visited in the main window, most recent first, read
// afresh from the main stack's history whenever the table asks. Choosing a
// row pushes that screen onto the main stack again and closes the list. The
// table is in editing mode without controls, so rows can be reordered by
// nothing and still be chosen.
//
// Interface "TQKNavigationHistoryViewController" (framework bundle): a root
// view of 320×1000 with one table filling it (flexible width and height),
// connected to `tableView`; cells "HistoryCell" are plain table cells.
#include <memory>
#include <string>

#include "foundation/IndexPath.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class TableView;
}

namespace tq {

class TQKNavigationHistoryViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQKNavigationHistoryViewController";
    static constexpr const char* kCellIdentifier = "HistoryCell";

    TQKNavigationHistoryViewController();
    ~TQKNavigationHistoryViewController() override;

    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<ui::TableView>& table) { tableView_ = table; }

    void viewDidLoad() override;

    // The breadcrumb label, else the title, else "N/A".
    std::string labelForViewController(const ui::ViewController& screen) const;
    std::shared_ptr<ui::ViewController> viewControllerForIndexPath(const fnd::IndexPath& path) const;
    bool isCurrentViewController(const ui::ViewController& screen) const;

    static void registerInterface();

  private:
    class HistorySource;
    class HistoryActions;
    void didSelectRow(const fnd::IndexPath& path);

    std::weak_ptr<ui::TableView> tableView_;
    std::shared_ptr<HistorySource> source_;
    std::shared_ptr<HistoryActions> actions_;
};

}  // namespace tq
