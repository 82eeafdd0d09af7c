#pragma once
// A list of strings or attributed strings, one chosen by a tap. A tap tells
// the delegate, then the `selected` block, the row's plain text (an
// attributed row's string, without the prefix); the list stays on screen for
// its caller to remove. Plain rows show split into words at camel case.
// After it has been shown and after every reloadData it reports the height
// it needs (rows of 44 points, at most maxHeight of them) to the delegate,
// then to didCalculateHeightNeeded.
//
// Its interface, "TQKTextSelectViewController" in the framework bundle, is
// built in code: a root 320 x 480 with the table filling it and stretching
// with it. Made with no interface name it builds the same view. Main thread
// only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "controls/TQKTextSelectViewControllerDelegate.h"
#include "graphics/AttributedString.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKTextSelectViewController : public ui::ViewController {
  public:
    using Row = std::variant<std::string, gfx::AttributedString>;
    using SelectedBlock = std::function<void(const std::string& value)>;
    using HeightBlock = std::function<void(float height)>;

    static constexpr const char* kInterfaceName = "TQKTextSelectViewController";
    static constexpr const char* kCellIdentifier = "DefaultCell";
    static constexpr double kRowHeight = 44;

    TQKTextSelectViewController();
    ~TQKTextSelectViewController() override;
    static void registerInterface();
    static std::shared_ptr<TQKTextSelectViewController> selectViewControllerWithStrings(std::vector<Row> strings,
                                                                                        SelectedBlock selected);

    const std::vector<Row>& strings() const { return strings_; }
    void setStrings(std::vector<Row> strings) { strings_ = std::move(strings); }
    const std::optional<gfx::AttributedString>& prefix() const { return prefix_; }
    void setPrefix(std::optional<gfx::AttributedString> prefix) { prefix_ = std::move(prefix); }
    const SelectedBlock& selected() const { return selected_; }
    void setSelected(SelectedBlock block) { selected_ = std::move(block); }
    const HeightBlock& didCalculateHeightNeeded() const { return didCalculateHeightNeeded_; }
    void setDidCalculateHeightNeeded(HeightBlock block) { didCalculateHeightNeeded_ = std::move(block); }
    // The most rows counted in the needed height; -1 counts all.
    std::int32_t maxHeight() const { return maxHeight_; }
    void setMaxHeight(std::int32_t rows) { maxHeight_ = rows; }
    std::shared_ptr<TQKTextSelectViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKTextSelectViewControllerDelegate> d) { delegate_ = std::move(d); }
    // The plain texts of all rows.
    std::vector<std::string> allStrings() const;

    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<ui::TableView>& table);

    // Reloads the table and reports the needed height.
    void reloadData();
    // The table fills the view and resizes with it.
    void layoutViews();
    // The height the rows need, counted up to maxHeight rows.
    float heightNeeded();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  private:
    class TableSource;
    class TableActions;
    void reportHeight();
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path);
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path);

    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableActions> tableActions_;
    std::vector<Row> strings_;
    std::optional<gfx::AttributedString> prefix_;
    SelectedBlock selected_;
    HeightBlock didCalculateHeightNeeded_;
    std::int32_t maxHeight_ = -1;
    std::weak_ptr<TQKTextSelectViewControllerDelegate> delegate_;
    std::weak_ptr<ui::TableView> tableView_;
};

}  // namespace tq
