#pragma once
// The list screen a demo gadget's "list" action opens: a bar with one button
// per gadget of the registry (its label; the active gadget highlighted, a
// touch runs that gadget's "list") over a table of the kit's bordered cells,
// one per stored item of the gadget's type, sorted by the title field.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"
#include "uikit/TQCHorizontalButtonBarView.h"

namespace tq {
class TQCGadget;
}

namespace demo {

// The gadget's "label" from its definition, else its name.
std::string gadgetLabel(const tq::TQCGadget& gadget);

class GadgetListScreen : public ui::ViewController, public ui::TableViewDataSource {
  public:
    static constexpr double kBarHeight = 50;
    static constexpr const char* kRowIdentifier = "GadgetListRow";

    struct Row {
        std::string title;
        std::string detail;
    };

    GadgetListScreen(std::string itemType, std::string titleField, std::string detailField);

    void loadView() override;
    void viewWillAppear(bool animated) override;

    const std::string& itemType() const { return itemType_; }
    const std::vector<Row>& rows() const { return rows_; }
    const std::shared_ptr<tq::TQCHorizontalButtonBarView>& gadgetBar() const { return bar_; }
    const std::shared_ptr<ui::TableView>& table() const { return table_; }

    // ---- Table
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override;

  private:
    void readRows();
    void fillGadgetBar();

    std::string itemType_;
    std::string titleField_;
    std::string detailField_;
    std::vector<Row> rows_;
    std::shared_ptr<tq::TQCHorizontalButtonBarView> bar_;
    std::shared_ptr<ui::TableView> table_;
};

}  // namespace demo
