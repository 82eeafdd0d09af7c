#pragma once
// A grid view in a window over a small recording delegate, on a manual clock.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "grid/TQKDataGridColumnConfig.h"
#include "grid/TQKNewDataGridView.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/Window.h"

namespace gridtest {

using tq::TQKDataGridColumnConfig;
using tq::TQKNewDataGridView;
using tq::TQKNewDataGridViewDelegate;

struct SelectedColumn {
    long column;
    fnd::IndexPath path;
};

class RecordingGridDelegate : public TQKNewDataGridViewDelegate {
  public:
    std::uint64_t implements() const override { return flags; }
    std::size_t dataGridViewNumberOfRowsInSection(TQKNewDataGridView&, long) override { return rows; }
    std::size_t numberOfColumnsForDataGridView(TQKNewDataGridView&) override { return configs.size(); }
    std::shared_ptr<TQKDataGridColumnConfig> dataGridViewConfigForColumn(TQKNewDataGridView&,
                                                                         std::size_t column) override {
        return configs.at(column);
    }
    fnd::Value dataGridViewValueForRowAtIndexPathAndColumn(TQKNewDataGridView&, const fnd::IndexPath& path,
                                                           std::size_t column) override {
        ++valueQuestions;
        auto it = values.find({path.row(), column});
        if (it != values.end()) return it->second;
        return fnd::Value("r" + std::to_string(path.row()) + "c" + std::to_string(column));
    }
    void dataGridViewDidSelectColumnForRowAtIndexPathTouchPointInCell(TQKNewDataGridView&, long column,
                                                                      const fnd::IndexPath& path, fnd::Point,
                                                                      ui::TableViewCell*) override {
        selected.push_back({column, path});
    }
    bool dataGridViewHeaderWasTapped(TQKNewDataGridView&,
                                     const std::shared_ptr<TQKDataGridColumnConfig>& config) override {
        headerTaps.push_back(config->labelText());
        return true;
    }
    bool dataGridViewShouldPullToRefresh(TQKNewDataGridView&) override { return allowPull; }
    void dataGridViewDidPullToRefresh(TQKNewDataGridView&) override { ++pulls; }
    bool dataGridViewShowTapPrompt(TQKNewDataGridView&, const fnd::IndexPath&) override { return tapPrompt; }
    bool dataGridViewDidDeleteRowAtIndexPath(TQKNewDataGridView&, const fnd::IndexPath& path) override {
        deleted.push_back(path);
        if (allowDelete && rows > 0) --rows;
        return allowDelete;
    }
    bool dataGridViewShouldShowFooter(TQKNewDataGridView&) override { return showFooter; }
    std::optional<std::string> dataGridViewValueFooterColumn(TQKNewDataGridView&, std::size_t column) override {
        return "sum" + std::to_string(column);
    }

    std::uint64_t flags = DidSelectColumn | HeaderWasTapped;
    std::size_t rows = 5;
    std::vector<std::shared_ptr<TQKDataGridColumnConfig>> configs;
    std::map<std::pair<std::size_t, std::size_t>, fnd::Value> values;
    std::vector<SelectedColumn> selected;
    std::vector<std::string> headerTaps;
    std::vector<fnd::IndexPath> deleted;
    int pulls = 0;
    int valueQuestions = 0;
    bool allowPull = true;
    bool tapPrompt = false;
    bool allowDelete = true;
    bool showFooter = false;
};

inline std::shared_ptr<TQKDataGridColumnConfig> gridColumn(const std::string& label, float width,
                                                           std::optional<std::string> group = std::nullopt) {
    auto config = TQKDataGridColumnConfig::config();
    config->setLabel(label);
    config->setWidth(width);
    config->setSuperColumnLabel(std::move(group));
    return config;
}

class GridViewTest : public ::testing::Test {
  protected:
    GridViewTest() { ui::Device::current().setIdiom(ui::Idiom::Pad); }
    ~GridViewTest() override {
        ui::Animator::finishAllAnimations();
        ui::Device::current().resetForTesting();
    }

    // Adds the grid of the given size to the window and lays it out.
    void show(float width = 1024, float height = 700) {
        grid->setFrame(fnd::Rect{0, 0, width, height});
        grid->setDelegate(delegate);
        window->addSubview(grid);
        grid->layoutSubviews();
        for (const auto& table : grid->tableViews()) table->reloadData(), table->layoutIfNeeded();
    }
    ui::TableView& table(std::size_t index) const { return *grid->tableViews().at(index); }
    std::vector<std::string> headerTitles(std::size_t block) const {
        std::vector<std::string> titles;
        const auto& header = grid->headerViews().at(block);
        for (int tag = TQKNewDataGridView::kTextTag;; ++tag) {
            auto* button = dynamic_cast<ui::Button*>(header->viewWithTag(tag));
            if (!button) break;
            titles.push_back(button->title().value_or(""));
        }
        return titles;
    }

    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 1024, 768));
    std::shared_ptr<RecordingGridDelegate> delegate = std::make_shared<RecordingGridDelegate>();
    std::shared_ptr<TQKNewDataGridView> grid = TQKNewDataGridView::gridWithFrame(fnd::Rect{});
};

}  // namespace gridtest
