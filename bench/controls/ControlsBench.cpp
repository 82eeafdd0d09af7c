// The item picker over 100,000 stored items, scrolled through 2,000
// consecutive rows: the table asks the picker for every cell that comes into
// view (row item, three statements, label frames). The baseline evaluates
// the same three statements directly over its own rows, the same ones read
// whole from the store beforehand, in the same rounds. Target: picker / baseline <= 1.5.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "controls/TQKItemSelectViewController.h"
#include "datamodel/TQMItem.h"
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

const int kItems = tqbench::sized(100000, 3000);
const int kRows = tqbench::sized(2000, 200);
const int kFirstRow = tqbench::sized(1000, 100);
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

// The picker's table scrolled row by row over the rows; each step lays out
// the cell that came into view. Answers the seconds.
double scrollPicker(PickerFixture& f) {
    auto table = f.picker->tableView();
    const double rowHeight = f.picker->cellHeight();
    const auto start = std::chrono::steady_clock::now();
    for (int row = kFirstRow; row < kFirstRow + kRows; ++row) {
        table->scrollTo(fnd::Point{0, row * rowHeight});
        table->layoutIfNeeded();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    table->scrollTo(fnd::Point{0, 0});
    table->layoutIfNeeded();
    return seconds;
}

// Whether the picker's result holds every row the scroll shows (and the
// screenful below the last), the main queue drained between looks. Reading
// a row whose page nobody asked for sends that page's query.
bool waitForScrolledRows(PickerFixture& f) {
    const auto results = f.picker->results();
    if (!results) return false;
    const int visible = static_cast<int>(f.window->bounds().size.height / f.picker->cellHeight()) + 1;
    const int end = std::min<int>(kFirstRow + kRows + visible, static_cast<int>(results->numberOfRowsInSection(0)));
    return fnd::testing::runUntil(
        [&] {
            drainControlsMainQueue();
            for (int row = kFirstRow; row < end; ++row)
                if (!results->objectForRowAtIndexPath(fnd::IndexPath::forRow(static_cast<std::uint64_t>(row), 0)))
                    return false;
            return true;
        },
        60);
}

// The same three statements over the baseline's own rows; answers the seconds.
double evaluateRows(const fnd::Array& rows) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& value : rows) {
        const auto item = value.objectAs<tq::TQMItem>();
        for (const char* statement : {"name", "region", "f1"})
            benchmark::DoNotOptimize(tq::TQMStatementEvaluator::valueForStatement(item, std::string(statement)));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both sides in each round, the side that goes first alternating. The
// picker is scrolled once before the rounds and they wait for its pages, so
// its paged result holds the rows as the baseline's own array does: both
// then read rows in memory.
void BM_PickerScrollPerRows(benchmark::State& state) {
    auto& f = fixture();
    if (!f.picker->tableView() || f.picker->tableView()->numberOfRows(0) < kFirstRow + kRows) {
        state.SkipWithError("the picker's rows are not loaded");
        return;
    }
    // The baseline's own rows: the rows the picker shows (its cell
    // definition orders by name), read whole from the store beforehand.
    // The picker's paged result keeps only rows near its view, so they are
    // not taken from it.
    const fnd::Array baselineRows = f.store->fetchItemsFromSqlQuery(
        "select t.* from north_sales_Bench t order by t.name asc limit " + std::to_string(kRows) + " offset " +
            std::to_string(kFirstRow),
        f.store->itemSchemaByNameForItemType("Bench"), nullptr, false);
    if (baselineRows.size() != static_cast<std::size_t>(kRows)) {
        state.SkipWithError("the baseline's rows are not in the store");
        return;
    }
    // An untimed scroll, as the baseline's rows are read before; its page
    // queries run on a background queue, so the rounds wait until every row
    // the scroll shows is in memory. Rows still on their way would show as
    // blank cells, and the rounds would measure the picker beside its own
    // page queries.
    scrollPicker(f);
    if (!waitForScrolledRows(f)) {
        state.SkipWithError("the picker's scrolled rows never came");
        return;
    }
    tqbench::RatioFigure figure("item picker scroll / statements over the same rows", "picker_per_rows",
                                tqbench::FigureTarget::atMost(1.5));
    int round = 0;
    for (auto _ : state) {
        double picker = 0, rows = 0;
        if (round++ % 2 == 0) {
            picker = scrollPicker(f);
            rows = evaluateRows(baselineRows);
        } else {
            rows = evaluateRows(baselineRows);
            picker = scrollPicker(f);
        }
        figure.add(picker, rows);
        state.SetIterationTime(picker);
    }
    state.counters["rows"] = kRows;
    figure.report(state);
}

BENCHMARK(BM_PickerScrollPerRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(10));

}  // namespace

BENCHMARK_MAIN();
