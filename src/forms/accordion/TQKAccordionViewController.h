#pragma once
// Collapsible rows in a plain table: accordion row r is table section r,
// with a title cell (table row 0) when the data source gives a title view
// and a content cell below it, shown at its expanded height while the row is
// expanded and at 0 otherwise. A host embeds it at the height it reports
// (heightNeeded) before and after every change; the table scrolls only when
// told to.
//
// Cells are reused only for their own position: the identifiers are a
// prefix with the section and table row ("HeaderCell%i%i", "NavigationCell%i%i",
// "ViewCell%i%i"). A title view carries the tag 999 inside its cell.
#include <cstdint>
#include <memory>

#include "forms/accordion/TQKAccordionViewControllerDelegate.h"
#include "foundation/IndexSet.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKAccordionViewController : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
  public:
    enum Options : std::uint64_t {
        TQKAccordionOptionExclusiveExpansion = 1,
        TQKAccordionOptionKeepOneExpanded = 2,
    };
    static constexpr int kTitleViewTag = 999;
    static constexpr long kNotFound = 0x7fffffffffffffffL;

    TQKAccordionViewController();

    bool scrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    std::shared_ptr<TQKAccordionViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TQKAccordionViewControllerDataSource> d) { dataSource_ = std::move(d); }
    std::shared_ptr<TQKAccordionViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKAccordionViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::uint64_t options() const { return options_; }
    void setOptions(std::uint64_t options) { options_ = options; }
    const fnd::IndexSet& expandedRows() const { return expandedRows_; }
    void setExpandedRows(fnd::IndexSet rows) { expandedRows_ = std::move(rows); }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }

    void loadView() override;
    void viewDidLoad() override;

    // The sum of every table row's height as this controller answers them.
    float heightNeeded();
    void reloadData();
    void reloadRow(long row);
    void expandRow(long row);
    void collapseRow(long row);
    // Silent: no animation, reload or delegate call.
    void collapseAllRows() { expandedRows_.removeAll(); }
    bool isRowExpanded(long row) const { return row >= 0 && expandedRows_.contains(static_cast<std::uint64_t>(row)); }
    void scrollToRow(long row);
    // The accordion row of a cell of this table; kNotFound for another cell.
    long indexPathForCell(const ui::TableViewCell& cell) const;
    fnd::Rect rectForRow(long row) const;

    // Table data source and delegate.
    // One answer for both table protocols, whose bits overlap: the data
    // source's section count (bit 0; bit 5 there is a no-op edit commit) and
    // the delegate's row heights (bit 0) and selection (bit 5).
    std::uint64_t implements() const override {
        return std::uint64_t{ui::TableViewDataSource::NumberOfSections} |
               std::uint64_t{ui::TableViewDelegate::HeightForRow} | std::uint64_t{ui::TableViewDelegate::DidSelectRow};
    }
    int numberOfSections(ui::TableView& table) override;
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    double heightForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override;

  private:
    bool delegates(TQKAccordionViewControllerDelegate::Method method) const;
    bool sources(TQKAccordionViewControllerDataSource::Method method) const;
    std::shared_ptr<ui::View> titleView(long row);
    void setChevron(long row, bool expanded);
    void animateHeights();

    bool scrollEnabled_ = false;
    std::weak_ptr<TQKAccordionViewControllerDataSource> dataSource_;
    std::weak_ptr<TQKAccordionViewControllerDelegate> delegate_;
    std::uint64_t options_ = 0;
    fnd::IndexSet expandedRows_;
    std::shared_ptr<ui::TableView> tableView_;
};

}  // namespace tq
