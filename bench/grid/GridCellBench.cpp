// The "DataGrid" form section cell over 100,000 stored rows of a 20-field
// type, as a download leaves them. Its "DataGridDef" has 8 columns, one of
// them a statement column, and a local SQLiteQuery Function over the type
// that keeps the rows of the form item's region (an indexed field, 1,000
// rows) and is sorted by the first column.
//
// - first screen: the cell's first layout in a 1024x700 frame, which
//   refreshes it, until the rows are collected, the grid is laid out and the
//   window's 1024x700 picture is drawn;
// - scroll: from there, the grid's tables' content offset moved a screen at
//   a time through every fetched row, the window laid out and drawn into one
//   frame at each step.
// The baseline, in the same run: the hand-written SQL the Function stands
// for, its rows made into items by the store (fetchItemsFromSqlQuery), every
// shown field of every row read by valueForKey. Printed side by side:
//   first_screen_per_baseline   (target <= 3)
//   scroll_per_baseline         (target <= 4)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "GridBenchSteps.h"
#include "datamodel/TQMItem.h"
#include "foundation/testing/RunLoopTesting.h"
#include "graphics/Image.h"
#include "graphics/ImageContext.h"
#include "grid/TQKDataGridCollectionViewCell.h"
#include "grid/TQKNewDataGridView.h"
#include "grid/TQMDataGridStyle.h"
#include "results/StoreMakers.h"
#include "results/TQMFunctionRunner.h"
#include "statements/TQMFunction.h"
#include "store/TQMDataManager.h"
#include "support/BenchStore.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace {

constexpr int kItems = 100000;
constexpr int kRegions = 100;  // 1,000 rows a region: the cell's row limit
constexpr double kWidth = 1024;
constexpr double kHeight = 700;
const char* kFormClientId = "C7";
// What the Function stands for, for the form item's region "R7".
const char* kHandSql = "select t.* from north_sales_Bench t where t.region = 'R7' order by t.name asc limit 1000";
// The fields the columns show (the statement column shows name and region).

const char* kGridSchemas[] = {
    R"({"type":"DataGridDef","category":"config","community":"north","fields":[
        {"name":"dataGridDefId","dataType":"string","primary":true},{"name":"label","dataType":"string"},
        {"name":"itemType","dataType":"string"},{"name":"dataGridStyleId","dataType":"string"},
        {"name":"relation","dataType":"string"},{"name":"functionId","dataType":"string"},
        {"name":"columns","dataType":"jsonElement"},
        {"name":"functions","dataType":"list","listElementType":"block","blockType":"DataGridFunction"},
        {"name":"queryFilter","dataType":"jsonElement"},{"name":"touchAction","dataType":"jsonElement"},
        {"name":"createAction","dataType":"string"}]})",
    R"({"type":"DataGridFunction","category":"block","community":"north","fields":[
        {"name":"functionId","dataType":"string"}]})",
    R"({"type":"DataGridStyle","category":"config","community":"north","fields":[
        {"name":"dataGridStyleId","dataType":"string","primary":true},
        {"name":"headerBackgroundColor","dataType":"string"},
        {"name":"rowHighlightBackgroundColor","dataType":"string"}]})",
};

const char* kDefinitionItems = R"([{"headers":{"id":"G-BENCH"},"data":{
    "dataGridDefId":"bench-grid","label":"Region rows","itemType":"Bench","dataGridStyleId":"bench-style",
    "columns":[{"label":"Name","field":"name","width":130},
               {"label":"Name and region","statement":"toUpper(name) region","width":180},
               {"label":"Region","field":"region","width":90},
               {"label":"F0","field":"f0","width":90},{"label":"F1","field":"f1","width":110},
               {"label":"F2","field":"f2","width":110},{"label":"F3","field":"f3","width":90},
               {"label":"F4","field":"f4","width":110}],
    "functions":[{"functionId":"bench-region"}]}}])";
const char* kStyleItems = R"([{"headers":{"id":"S-BENCH"},"data":{
    "dataGridStyleId":"bench-style","headerBackgroundColor":"#28548C","rowHighlightBackgroundColor":"#D0E0F0"}}])";
const char* kFunctionItems = R"([{"headers":{"id":"F-BENCH"},"data":{
    "functionId":"bench-region","itemType":"Bench","functionType":"/Function/functionType[SQLiteQuery]",
    "function":"{\"selectCore\": \"from north_sales_Bench t where t.region = %?\", \"tableAlias\": \"t\", \"containsWhere\": true}",
    "functionParams":["region"]}}])";

struct GridFixture {
    tqbench::TempFolder folder{"tqbench-grid"};
    std::shared_ptr<tq::TQMDataManager> store;
    tq::TQMItemSchemaPtr schema;
    tq::TQMItemPtr formItem;
    std::shared_ptr<tq::TQMItem> section;
    std::shared_ptr<ui::Window> window;

    GridFixture() {
        tq::TQMDataGridStyle::registerClasses();
        tq::TQMFunction::registerClasses();
        store = tqbench::openSharedStoreIn(folder.path(), "Bench");
        tq::results::registerStoreMakers();
        tq::results::registerFunctionRunner();
        tq::TQKDataGridCollectionViewCell::registerClasses();
        schema = tqbench::addWideSchema(*store, false);
        tqbench::insertWideRows(*store, {kItems, kRegions, [](int i) { return tqbench::scatteredName(i, kItems); }, std::string("r1")});
        for (const char* json : kGridSchemas) tqbench::addSchemaJson(*store, json);
        tqbench::addFunctionSchema(*store);
        tqbench::saveItemsJson(*store, "DataGridStyle", kStyleItems);
        tqbench::saveItemsJson(*store, "Function", kFunctionItems);
        tqbench::saveItemsJson(*store, "DataGridDef", kDefinitionItems);
        const fnd::Array form = store->fetchItemsFromSqlQuery(
            std::string("select t.* from north_sales_Bench t where t.h_clientId = '") + kFormClientId + "'", schema,
            nullptr, false);
        if (!form.empty()) formItem = form.front().objectAs<tq::TQMItem>();
        section = std::make_shared<tq::TQMItem>(nullptr);
        fnd::Dictionary config;
        config["dataGridDefId"] = fnd::Value("bench-grid");
        fnd::Dictionary data;
        data["config"] = fnd::Value(config);
        section->setDataDict(data);
        window = std::make_shared<ui::Window>(fnd::Rect(0, 0, kWidth, kHeight));
        window->makeKeyAndVisible();
    }

    // A new cell from its interface, configured as the form editor does, not
    // yet laid out.
    std::shared_ptr<tq::TQKDataGridCollectionViewCell> makeCell() const {
        const auto* nib = ui::InterfaceRegistry::shared().find(tq::TQKDataGridCollectionViewCell::kInterfaceName);
        auto cell = nib ? std::dynamic_pointer_cast<tq::TQKDataGridCollectionViewCell>(nib->instantiate(nullptr))
                        : nullptr;
        if (!cell) return nullptr;
        cell->setFrame(fnd::Rect(0, 0, kWidth, kHeight));
        cell->setTransactionId("bench-form");
        cell->setItem(formItem);
        cell->setSection(section);
        cell->setPerformLocalQueries(true);
        return cell;
    }
};

GridFixture& gridFixture() {
    static GridFixture f;
    return f;
}

// A picture of the window, as the first frame of a screen.
void drawWindow(ui::Window& window) {
    window.layoutIfNeeded();
    benchmark::DoNotOptimize(ui::Renderer::imageOf(window));
}

// The first layout of a new cell (which refreshes it) until its rows have
// come and the window is drawn; answers the seconds.
double firstScreen(GridFixture& f, const std::shared_ptr<tq::TQKDataGridCollectionViewCell>& cell) {
    const auto start = std::chrono::steady_clock::now();
    f.window->addSubview(cell);
    cell->layoutSubviews();
    fnd::testing::runUntil(
        [&] {
            fnd::testing::drainMainQueue();
            return cell->results() != nullptr;
        },
        60);
    drawWindow(*f.window);
    return gridbench::secondsSince(start);
}

void BM_GridCellFirstScreenAndScroll(benchmark::State& state) {
    auto& f = gridFixture();
    if (!f.formItem) {
        state.SkipWithError("the form item is not in the store");
        return;
    }
    double first = 0, scroll = 0, hand = 0;
    std::size_t shown = 0, handCount = 0;
    int steps = 0;
    for (auto _ : state) {
        auto cell = f.makeCell();
        if (!cell) {
            state.SkipWithError("the cell's interface is not registered");
            return;
        }
        const double a = firstScreen(f, cell);
        auto grid = cell->dataGridView();
        shown = cell->results() ? static_cast<std::size_t>(cell->results()->numberOfRowsInSection(0)) : 0;
        const double b = grid ? gridbench::scrollThrough(*f.window, fnd::Size{kWidth, kHeight}, *grid, steps) : 0;
        const double c = gridbench::handRows(*f.store, kHandSql, f.schema, handCount);
        first += a;
        scroll += b;
        hand += c;
        state.SetIterationTime(a + b);
        cell->removeFromSuperview();
        fnd::testing::waitUntilIdle(60);
        fnd::testing::drainMainQueue();
    }
    if (shown != handCount || shown == 0) {
        state.SkipWithError("the cell shows other rows than the hand-written SQL reads");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(shown);
    state.counters["scroll_steps"] = steps;
    state.counters["first_screen_ms"] = first * 1000 / n;
    state.counters["scroll_ms"] = scroll * 1000 / n;
    state.counters["baseline_ms"] = hand * 1000 / n;
    state.counters["first_screen_per_baseline"] = first / hand;
    state.counters["scroll_per_baseline"] = scroll / hand;
    state.counters["maxrss_MB"] = tqbench::maxRssMegabytes();
}

}  // namespace

BENCHMARK(BM_GridCellFirstScreenAndScroll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

BENCHMARK_MAIN();
