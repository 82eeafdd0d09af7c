#pragma once
// A list of items whose rows each have their own number of text lines (32
// points a line), their own lines, an optional image and an optional
// swipe-to-remove ("Remove"). The caller decides all of it per item through
// blocks or a delegate:
// - the look: the configForItem block, else the delegate;
// - the height: the delegate, else the numberOfLinesForItem block, else 0;
// - removal: the shouldDeleteItem block (asked once), else the delegate,
//   else no; a yes removes the row from the results and the table;
// - a chosen row: the delegate, then didSelectItem; the list stays.
//
// Its interface, "TQKMultiLineSelectViewController" in the framework bundle,
// is built in code: a root 320 x 480 with the table filling it and
// stretching with it. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include "controls/TQKItemStatementViewControllerDelegate.h"
#include "controls/TQKMultiLineSelectConfig.h"
#include "results/TQMSearchResults.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKMultiLineSelectViewController : public ui::ViewController {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;
    using LinesBlock = std::function<std::int64_t(const ItemPtr& item)>;
    using ConfigBlock = std::function<std::shared_ptr<TQKMultiLineSelectConfig>(const ItemPtr& item)>;
    using ShouldDeleteBlock = std::function<bool(const ItemPtr& item)>;
    using ItemBlock = std::function<void(const ItemPtr& item)>;

    static constexpr const char* kInterfaceName = "TQKMultiLineSelectViewController";
    static constexpr const char* kCellIdentifier = "statementCell";
    static constexpr double kLineHeight = 32;

    TQKMultiLineSelectViewController();
    ~TQKMultiLineSelectViewController() override;
    static void registerInterface();
    // A list without results.
    static std::shared_ptr<TQKMultiLineSelectViewController> multiLineViewController();
    // A list over static results of the items, in one section.
    static std::shared_ptr<TQKMultiLineSelectViewController> multiLineViewControllerWithItems(
        const results::Items& items);

    const std::shared_ptr<results::TQMSearchResults>& results() const { return results_; }
    void setResults(std::shared_ptr<results::TQMSearchResults> results) { results_ = std::move(results); }
    const LinesBlock& numberOfLinesForItem() const { return numberOfLinesForItem_; }
    void setNumberOfLinesForItem(LinesBlock block) { numberOfLinesForItem_ = std::move(block); }
    const ConfigBlock& configForItem() const { return configForItem_; }
    void setConfigForItem(ConfigBlock block) { configForItem_ = std::move(block); }
    const ShouldDeleteBlock& shouldDeleteItem() const { return shouldDeleteItem_; }
    void setShouldDeleteItem(ShouldDeleteBlock block) { shouldDeleteItem_ = std::move(block); }
    const ItemBlock& didSelectItem() const { return didSelectItem_; }
    void setDidSelectItem(ItemBlock block) { didSelectItem_ = std::move(block); }
    std::shared_ptr<TQKItemStatementViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKItemStatementViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<ui::TableView>& table);

    void viewDidLoad() override;

  private:
    class TableSource;
    class TableActions;
    ItemPtr itemAt(const fnd::IndexPath& path) const;
    std::shared_ptr<TQKMultiLineSelectConfig> configFor(const ItemPtr& item);
    double heightFor(const ItemPtr& item);
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path);
    bool canRemove(const fnd::IndexPath& path);
    void commitRemoval(ui::TableView& table, const fnd::IndexPath& path);
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path);

    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableActions> tableActions_;
    std::shared_ptr<results::TQMSearchResults> results_;
    LinesBlock numberOfLinesForItem_;
    ConfigBlock configForItem_;
    ShouldDeleteBlock shouldDeleteItem_;
    ItemBlock didSelectItem_;
    std::weak_ptr<TQKItemStatementViewControllerDelegate> delegate_;
    std::weak_ptr<ui::TableView> tableView_;
};

}  // namespace tq
