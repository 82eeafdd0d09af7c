#include "GridScreen.h"

#include "datamodel/TQMItem.h"
#include "grid/TQKDataGridDefinition.h"
#include "grid/TQKNewDataGridView.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "ui/Renderer.h"
#include "ui/Window.h"

namespace demo {

namespace {

constexpr const char* kGridCustomer = "C-1";
constexpr double kGridWidth = 1024;
constexpr double kGridHeight = 700;

fnd::Value gridDemoColumn(const char* label, const char* field, double width, const char* alignment) {
    fnd::Dictionary entry;
    entry["label"] = label;
    entry["field"] = field;
    entry["width"] = width;
    entry["textAlignment"] = alignment;
    return fnd::Value(entry);
}

// The grid's host: rows are the Orders, columns the entries above.
class OrdersGridHost : public tq::TQKNewDataGridViewDelegate {
  public:
    OrdersGridHost(fnd::Array rows, fnd::Array columns) : rows_(std::move(rows)), columns_(std::move(columns)) {
        for (const auto& entry : columns_) configs_.push_back(tq::TQKDataGridDefinition::configForColumnEntry(entry));
    }
    std::uint64_t implements() const override { return HeaderWasTapped; }
    std::size_t dataGridViewNumberOfRowsInSection(tq::TQKNewDataGridView&, long) override { return rows_.size(); }
    std::size_t numberOfColumnsForDataGridView(tq::TQKNewDataGridView&) override { return configs_.size(); }
    std::shared_ptr<tq::TQKDataGridColumnConfig> dataGridViewConfigForColumn(tq::TQKNewDataGridView&,
                                                                             std::size_t column) override {
        return configs_.at(column);
    }
    fnd::Value dataGridViewValueForRowAtIndexPathAndColumn(tq::TQKNewDataGridView&, const fnd::IndexPath& path,
                                                           std::size_t column) override {
        if (path.row() >= rows_.size() || column >= columns_.size()) return {};
        return tq::TQKDataGridDefinition::valueForRow(rows_[path.row()].objectAs<tq::TQMItem>(), columns_[column]);
    }

  private:
    fnd::Array rows_;
    fnd::Array columns_;
    std::vector<std::shared_ptr<tq::TQKDataGridColumnConfig>> configs_;
};

}  // namespace

std::string renderOrdersGrid(const std::shared_ptr<tq::TQMDataManager>& store,
                             const std::filesystem::path& outputFolder, std::string* error) {
    if (!store) {
        if (error) *error = "no store";
        return "";
    }
    auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::filterWithField("customerNo", kGridCustomer, 8));
    const fnd::Array rows = store->allItemsOfType("Order", filter, {"orderNo"});
    const std::size_t all = store->allItemsOfType("Order").size();
    const fnd::Array columns{gridDemoColumn("Order", "orderNo", 160, "left"),
                             gridDemoColumn("Status", "status", 140, "center"),
                             gridDemoColumn("Quantity", "qty", 120, "right"),
                             gridDemoColumn("Total", "total", 140, "right"),
                             gridDemoColumn("Due", "dueAt", 260, "left")};
    auto host = std::make_shared<OrdersGridHost>(rows, columns);
    auto window = std::make_shared<ui::Window>(fnd::Rect(0, 0, kGridWidth, kGridHeight));
    auto grid = tq::TQKNewDataGridView::gridWithFrame(fnd::Rect(0, 0, kGridWidth, kGridHeight));
    grid->setDelegate(host);
    grid->setHeaderBackgroundColor(gfx::Color::rgba(0.16, 0.33, 0.55));
    grid->setHeaderTextColor(gfx::Color::white(1));
    grid->setCellEdgeInsets(fnd::EdgeInsets{0, 10, 0, 10});
    window->addSubview(grid);
    grid->reloadData();
    window->layoutIfNeeded();
    const auto path = outputFolder / "grid.png";
    if (!ui::Renderer::writePng(*window, path.string())) {
        if (error) *error = "the grid picture " + path.string() + " could not be written";
        return "";
    }
    return "grid: " + std::to_string(rows.size()) + " rows (the store holds " + std::to_string(all) +
           "), customer " + kGridCustomer + "'s Orders, written to " + path.string();
}

}  // namespace demo
