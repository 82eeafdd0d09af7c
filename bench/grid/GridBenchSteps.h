#pragma once
// Steps both grid benchmarks time: a scroll through a grid a screen at a time
// and the hand-written baseline read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "datamodel/TQMItem.h"
#include "graphics/ImageContext.h"
#include "grid/TQKNewDataGridView.h"
#include "store/TQMDataManager.h"
#include "ui/Renderer.h"
#include "ui/Window.h"

namespace gridbench {

// The fields a grid row shows, read from every row by the baseline.
inline constexpr const char* kShownFields[] = {"name", "region", "f0", "f1", "f2", "f3", "f4"};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The grid's tables moved a screen at a time from the first row to the last,
// the window (of the given size) drawn at each step; answers the seconds and
// the steps.
inline double scrollThrough(ui::Window& window, fnd::Size size, tq::TQKNewDataGridView& grid, int& steps) {
    const double rowHeight = grid.rowHeight();
    const double rows = static_cast<double>(grid.delegate()->dataGridViewNumberOfRowsInSection(grid, 0));
    const double screen = size.height - grid.headerViewHeight();
    const auto start = std::chrono::steady_clock::now();
    steps = 0;
    // Each frame is drawn over the last, as a screen redraws its one frame buffer.
    gfx::ImageContext frame(size, false, 1.0);
    for (double y = 0; y < rows * rowHeight; y += screen) {
        for (const auto& table : grid.tableViews()) table->setContentOffset(fnd::Point{0, y});
        ui::Renderer::renderView(window, frame);
        ++steps;
    }
    frame.flush();
    return secondsSince(start);
}

// The baseline: the rows by hand-written SQL, every shown field read;
// answers the seconds and the rows.
inline double handRows(tq::TQMDataManager& store, const std::string& sql, const tq::TQMItemSchemaPtr& schema,
                       std::size_t& rows) {
    const auto start = std::chrono::steady_clock::now();
    const fnd::Array items = store.fetchItemsFromSqlQuery(sql, schema, nullptr, false);
    for (const auto& value : items) {
        const auto item = value.objectAs<tq::TQMItem>();
        for (const char* field : kShownFields) benchmark::DoNotOptimize(item->valueForKey(field));
    }
    rows = items.size();
    return secondsSince(start);
}

}  // namespace gridbench
