// The "DataGrid" form section cell over 100,000 stored rows of a 20-field
// type, as a download leaves them. Its "DataGridDef" has 8 columns, one of
// them a statement column, and a local SQLiteQuery Function over the type
// that keeps the rows of the form item's region (an indexed field, 1,000
// rows) and is sorted by the first column.
//
// The cell sits in a 1024x700 scroll view, as in the form's collection view:
// the grid sizes itself to its rows with its own scrolling off, and the form
// scrolls the cell.
// - first screen: the cell's first layout in a 1024x700 frame, which
//   refreshes it, until the rows are collected, the cell is given the size it
//   asks for, the grid is laid out and the window's 1024x700 picture is drawn;
// - scroll: from there, the form's content offset moved a screen at a time
//   through the whole cell, the window laid out and drawn into one frame at
//   each step.
// Two baselines, in the same rounds: the hand read (the hand-written SQL the
// Function stands for, its rows made into items by the store, every shown
// field read into the texts the columns show) and the hand draw of the same
// visible cells with pango and cairo (gridbench::HandDraw). Printed as
// "library / baseline":
//   grid first screen / (hand read + hand draw)   (target <= 2)
//   grid read / hand read, grid first draw / hand draw
//   grid scroll / hand draw of the same frames     (target <= 2)
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
#include "ui/ScrollView.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace {

const int kItems = tqbench::sized(100000, 3000);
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
    // The form's scroll view, the window's size.
    std::shared_ptr<ui::ScrollView> formScroll;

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
        formScroll = std::make_shared<ui::ScrollView>(fnd::Rect(0, 0, kWidth, kHeight));
        window->addSubview(formScroll);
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

// The first layout of a new cell in the form (which refreshes it) until its
// rows have come (`read`), then the cell given the size it asks for, as the
// form's layout does, and the window drawn (`draw`).
void firstScreen(GridFixture& f, const std::shared_ptr<tq::TQKDataGridCollectionViewCell>& cell, double& read,
                 double& draw) {
    auto start = std::chrono::steady_clock::now();
    f.formScroll->setContentOffset(fnd::Point{0, 0});
    f.formScroll->addSubview(cell);
    cell->layoutSubviews();
    fnd::testing::runUntil(
        [&] {
            fnd::testing::drainMainQueue();
            return cell->results() != nullptr;
        },
        60);
    read = gridbench::secondsSince(start);
    start = std::chrono::steady_clock::now();
    const fnd::Size needed = cell->sizeNeeded();
    cell->setFrame(fnd::Rect(0, 0, kWidth, needed.height));
    f.formScroll->setContentSize(fnd::Size{kWidth, needed.height});
    f.window->layoutIfNeeded();
    benchmark::DoNotOptimize(ui::Renderer::imageOf(*f.window));
    draw = gridbench::secondsSince(start);
}

// Each round times both sides, the library's first screen and scroll and the
// hand read and hand draws of the same screens, in turns: the side that goes
// first alternates, so neither always finds the pages the other warmed.
void BM_GridCellFirstScreenAndScroll(benchmark::State& state) {
    auto& f = gridFixture();
    if (!f.formItem) {
        state.SkipWithError("the form item is not in the store");
        return;
    }
    tqbench::RatioFigure firstFigure("grid first screen / (hand read + hand draw)", "first_screen_per_hand",
                                     tqbench::FigureTarget::atMost(2));
    tqbench::RatioFigure readFigure("grid read / hand read", "read_per_hand");
    tqbench::RatioFigure drawFigure("grid first draw / hand draw", "draw_per_hand");
    tqbench::RatioFigure scrollFigure("grid scroll / hand draw of the same frames", "scroll_per_hand",
                                      tqbench::FigureTarget::atMost(2));
    std::size_t shown = 0, handCount = 0;
    std::vector<double> offsets;
    std::unique_ptr<gridbench::HandDraw> handDraw;
    int round = 0;
    for (auto _ : state) {
        double read = 0, draw = 0, scroll = 0, handReadS = 0, handFirstS = 0, handScrollS = 0;
        auto library = [&] {
            auto cell = f.makeCell();
            if (!cell) return false;
            firstScreen(f, cell, read, draw);
            auto grid = cell->dataGridView();
            shown = cell->results() ? static_cast<std::size_t>(cell->results()->numberOfRowsInSection(0)) : 0;
            if (!grid) return false;
            if (!handDraw) {
                offsets = gridbench::hostOffsets(cell->frame().size.height, kHeight);
                const double gridTop = grid->convertPointTo(fnd::Point{0, 0}, cell.get()).y;
                handDraw = std::make_unique<gridbench::HandDraw>(fnd::Size{kWidth, kHeight}, grid->rowHeight(),
                                                                 grid->headerViewHeight(), gridTop);
            }
            scroll = gridbench::scrollHostThrough(*f.window, fnd::Size{kWidth, kHeight}, *f.formScroll, offsets);
            cell->removeFromSuperview();
            fnd::testing::waitUntilIdle(60);
            fnd::testing::drainMainQueue();
            return true;
        };
        auto hand = [&] {
            std::vector<gridbench::RowTexts> rows;
            handReadS = gridbench::handRead(*f.store, kHandSql, f.schema, rows);
            handCount = rows.size();
            handFirstS = handDraw->draw(rows, {0.0});
            handScrollS = handDraw->draw(rows, offsets);
        };
        if (!gridbench::runInTurns(round++, library, hand)) break;
        firstFigure.add(read + draw, handReadS + handFirstS);
        readFigure.add(read, handReadS);
        drawFigure.add(draw, handFirstS);
        scrollFigure.add(scroll, handScrollS);
        state.SetIterationTime(read + draw + scroll);
    }
    if (shown != handCount || shown == 0) {
        state.SkipWithError("the cell shows other rows than the hand-written SQL reads");
        return;
    }
    state.counters["rows"] = static_cast<double>(shown);
    state.counters["scroll_steps"] = static_cast<double>(offsets.size());
    firstFigure.report(state);
    readFigure.report(state);
    drawFigure.report(state);
    scrollFigure.report(state);
    state.counters["maxrss_MB"] = tqbench::maxRssMegabytes();
}

}  // namespace

BENCHMARK(BM_GridCellFirstScreenAndScroll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(6));

BENCHMARK_MAIN();
