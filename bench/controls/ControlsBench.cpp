// The item picker over 100,000 stored items, scrolled through 2,000
// consecutive rows: the table asks the picker for every cell that comes into
// view (row item, three statements, label frames). The baseline reads the
// same rows from the same result set and evaluates the same three
// statements directly, in the same run. Target: picker / baseline <= 1.5.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "controls/TQKItemSelectViewController.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/RunLoop.h"
#include "foundation/testing/RunLoopTesting.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"
#include "support/BenchStore.h"
#include "ui/Window.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"

namespace {

constexpr int kItems = 100000;
constexpr int kRows = 2000;
constexpr int kFirstRow = 1000;
const char* kDefinitionSchema = R"({"type":"Definition","category":"config","community":"north","fields":[
    {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
    {"name":"definition","dataType":"string"}]})";

std::string benchName(int i) {
    char name[24];
    std::snprintf(name, sizeof name, "customer%06d", (i * 7919) % kItems);
    return name;
}

void drainControlsMainQueue() {
    while (fnd::RunLoop::main()->runPending() > 0) {
    }
}

struct PickerFixture {
    tqbench::TempStore temp{"Bench", "tqbench-controls"};
    std::shared_ptr<tq::TQMDataManager> store = temp.store();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<tq::TQKItemSelectViewController> picker;

    PickerFixture() {
        tqbench::addWideSchema(*store, false);
        tqbench::insertWideRows(*store, {kItems, 100, benchName, std::string("r1")});
        store->processItemSchema(tq::TQMItemSchema::initWithJSONString(kDefinitionSchema), kDefinitionSchema);
        auto definition = store->itemInstanceForTypeName("Definition");
        definition->header()->setClientId("D-Bench");
        definition->setValueForKey("defType", fnd::Value("cellDef"));
        definition->setValueForKey("type", fnd::Value("Bench"));
        definition->setValueForKey("definition",
                                   fnd::Value(R"({"row1":"name","row2":"region","row3":"f1","orderBy":"name"})"));
        store->updateDefinitionItem(definition);

        window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 1024, 768));
        window->makeKeyAndVisible();
        picker = tq::TQKItemSelectViewController::initWithItemsOfType("Bench", nullptr, false);
        ui::setRootViewController(*window, std::make_shared<ui::NavigationController>(picker));
        drainControlsMainQueue();
        // The paged result set counts and fetches its first page on a
        // background queue: measure only once the table holds every row.
        fnd::testing::runUntil(
            [&] {
                drainControlsMainQueue();
                auto table = picker->tableView();
                return table && table->numberOfRows(0) >= kItems;
            },
            60);
        window->layoutIfNeeded();
        if (!picker->tableView() || picker->tableView()->numberOfRows(0) < kFirstRow + kRows)
            std::fprintf(stderr, "the picker's table never showed the stored rows\n");
    }
};

PickerFixture& fixture() {
    static PickerFixture f;
    return f;
}

// Scrolls the picker's table row by row over the rows; each step lays out
// the cell that came into view.
void BM_PickerScrollCells(benchmark::State& state) {
    auto& f = fixture();
    auto table = f.picker->tableView();
    const double rowHeight = f.picker->cellHeight();
    for (auto _ : state) {
        for (int row = kFirstRow; row < kFirstRow + kRows; ++row) {
            table->scrollTo(fnd::Point{0, row * rowHeight});
            table->layoutIfNeeded();
        }
        state.PauseTiming();
        table->scrollTo(fnd::Point{0, 0});
        table->layoutIfNeeded();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}

// The same rows from the same result set, the same three statements.
void BM_PickerRowsBaseline(benchmark::State& state) {
    auto& f = fixture();
    auto results = f.picker->results();
    for (auto _ : state) {
        for (int row = kFirstRow; row < kFirstRow + kRows; ++row) {
            auto item = results->objectForRowAtIndexPath(fnd::IndexPath{0, std::uint64_t(row)});
            for (const char* statement : {"name", "region", "f1"})
                benchmark::DoNotOptimize(tq::TQMStatementEvaluator::valueForStatement(item, std::string(statement)));
        }
    }
    state.counters["rows"] = kRows;
}

BENCHMARK(BM_PickerRowsBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickerScrollCells)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
