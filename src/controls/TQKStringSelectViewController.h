#pragma once
// A modally presented list of plain strings that dismisses itself after a
// choice: a tap calls optionPressedBlock with the option, then dismisses the
// list (animated).
//
// Its interface, "TQKStringSelectViewController" in the framework bundle, is
// built in code: a root 320 x 480 with the table filling it and stretching
// with it. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKStringSelectViewController : public ui::ViewController {
  public:
    using OptionBlock = std::function<void(const std::string& option)>;

    static constexpr const char* kInterfaceName = "TQKStringSelectViewController";
    static constexpr const char* kCellIdentifier = "SimpleCell";

    explicit TQKStringSelectViewController(std::vector<std::string> options = {});
    ~TQKStringSelectViewController() override;
    static void registerInterface();

    const std::vector<std::string>& options() const { return options_; }
    void setOptions(std::vector<std::string> options) { options_ = std::move(options); }
    const OptionBlock& optionPressedBlock() const { return optionPressedBlock_; }
    void setOptionPressedBlock(OptionBlock block) { optionPressedBlock_ = std::move(block); }
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<ui::TableView>& table);

    // Reloads the rows when there are options.
    void viewWillAppear(bool animated) override;

  private:
    class TableSource;
    class TableActions;
    void didSelectRow(const fnd::IndexPath& path);

    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableActions> tableActions_;
    std::vector<std::string> options_;
    OptionBlock optionPressedBlock_;
    std::weak_ptr<ui::TableView> tableView_;
};

}  // namespace tq
