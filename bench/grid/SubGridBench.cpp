// A sub-grid's type query over 100,000 stored rows of a 20-field type, as a
// download leaves them: every row is a block of one host item's "lines"
// field (type "BenchLine"), so the sub-grid (no relation, no function) queries the type for the
// host's blocks sorted by the first column and keeps the first 1,000 for the
// grid, showing its first page while it reads the rest.
//
// - first screen: load() in a 1024x700 window until the first page of rows
//   is shown, the grid is laid out and the window's picture is drawn (the
//   grid reads the rest of the rows it keeps behind that screen);
// - scroll: from there, the grid's tables' content offset moved a screen at
//   a time through every shown row, the window drawn into one frame at each
//   step.
// The baselines, in the same rounds: the hand read of the rows the first
// screen showed (the host's first blocks by name, as many as were shown) made
// into items by the store, every shown field read; and the hand draw of the
// same scroll frames (gridbench::HandDraw).
// The block table has the indexes the store makes after a download, and the
// one it makes when the sub-grid asks for its order at its first load (as on
// a device after the first download).
// Printed as "library / baseline":
//   sub-grid first screen / hand read of the same rows   (target <= 3)
//   sub-grid scroll / hand draw of the same frames
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GridBenchSteps.h"
#include "datamodel/TQMItem.h"
#include "foundation/testing/RunLoopTesting.h"
#include "graphics/ImageContext.h"
#include "grid/TQKNewDataGridView.h"
#include "grid/TQKSubDataGridViewController.h"
#include "results/StoreMakers.h"
#include "results/TQMFunctionRunner.h"
#include "statements/TQMFunction.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"
#include "ui/Renderer.h"
#include "ui/Window.h"

namespace {

// Above the grid's row limit (1,000) in the smoke run too: the benchmark
// checks that the grid keeps that many.
const int kSubGridItems = tqbench::sized(100000, 1500);
constexpr double kSubGridWidth = 1024;
constexpr double kSubGridHeight = 700;
constexpr int kSubGridExtraFields = 18;
const char* kSubGridHostItems = R"([{"headers":{"id":"H-BENCH"},"data":{"name":"bench host"}}])";

const char* kSubGridDefSchema = R"({"type":"DataGridDef","category":"config","community":"north","fields":[
    {"name":"dataGridDefId","dataType":"string","primary":true},{"name":"label","dataType":"string"},
    {"name":"itemType","dataType":"string"},{"name":"relation","dataType":"string"},
    {"name":"functionId","dataType":"string"},{"name":"columns","dataType":"jsonElement"},
    {"name":"queryFilter","dataType":"jsonElement"},{"name":"touchAction","dataType":"jsonElement"},
    {"name":"createAction","dataType":"string"}]})";
const char* kSubGridDefItems = R"([{"headers":{"id":"G-SUB"},"data":{
    "dataGridDefId":"bench-sub","label":"Lines","itemType":"BenchLine",
    "columns":[{"label":"Name","field":"name","width":130},
               {"label":"Name and region","statement":"toUpper(name) region","width":180},
               {"label":"Region","field":"region","width":90},
               {"label":"F0","field":"f0","width":90},{"label":"F1","field":"f1","width":110},
               {"label":"F2","field":"f2","width":110},{"label":"F3","field":"f3","width":90},
               {"label":"F4","field":"f4","width":110}]}}])";

// The host type, whose "lines" field holds the rows, and the rows' block
// type: "name" and "region" and f0 to f17 (every third an int), as the store
// benchmarks' wide type.
std::string subGridSchemasJson(std::string& lineJson) {
    std::string fields = R"({"name":"name","dataType":"string"},{"name":"region","dataType":"string"})";
    for (int f = 0; f < kSubGridExtraFields; ++f)
        fields += std::string(",{\"name\":\"f") + std::to_string(f) + "\",\"dataType\":\"" +
                  (f % 3 == 0 ? "int" : "string") + "\"}";
    lineJson = R"({"type":"BenchLine","category":"block","community":"north","fields":[)" + fields + "]}";
    return R"({"type":"BenchHost","category":"sales","community":"north","fields":[
        {"name":"name","dataType":"string","primary":true},
        {"name":"lines","dataType":"list","listElementType":"block","blockType":"BenchLine"}]})";
}

struct SubGridFixture {
    tqbench::TempFolder folder{"tqbench-subgrid"};
    std::shared_ptr<tq::TQMDataManager> store;
    tq::TQMItemSchemaPtr schema;
    tq::TQMItemPtr hostItem;
    std::shared_ptr<ui::Window> window;

    SubGridFixture() {
        tq::TQMFunction::registerClasses();
        store = tqbench::openSharedStoreIn(folder.path(), "Bench");
        tq::results::registerStoreMakers();
        tq::results::registerFunctionRunner();
        std::string lineJson;
        const std::string hostJson = subGridSchemasJson(lineJson);
        schema = tqbench::addSchemaJson(*store, lineJson);
        tqbench::addSchemaJson(*store, hostJson);
        tqbench::saveItemsJson(*store, "BenchHost", kSubGridHostItems);
        const fnd::Array host =
            store->fetchItemsFromSqlQuery("select t.* from north_sales_BenchHost t", store->itemSchemaByNameForItemType("BenchHost"), nullptr, false);
        if (!host.empty()) hostItem = host.front().objectAs<tq::TQMItem>();
        if (hostItem) insertLines(hostItem->header()->clientId());
        // The indexes the store makes after a download (on a block table:
        // parent_id, parent_type, parent_fieldName), so both sides read the
        // table as a device's store has it.
        store->createIndexesWithStatusBlock(nullptr);
        tqbench::addSchemaJson(*store, kSubGridDefSchema);
        tqbench::saveItemsJson(*store, "DataGridDef", kSubGridDefItems);
        window = std::make_shared<ui::Window>(fnd::Rect(0, 0, kSubGridWidth, kSubGridHeight));
        window->makeKeyAndVisible();
    }

    // The host's lines as a download of the host leaves them, in one transaction.
    void insertLines(const std::string& hostClientId) {
        hostClientId_ = hostClientId;
        store->writerQueue()->inTransaction([&hostClientId](tq::SqlDatabase& db, bool&) {
            std::string sql =
                "insert into north_block_BenchLine (parent_id, parent_type, parent_fieldName, parent_sequence, "
                "h_type, h_clientId, name, region";
            std::string values = "?, 'BenchHost', 'lines', ?, 'BenchLine', ?, ?, ?";
            for (int f = 0; f < kSubGridExtraFields; ++f) {
                sql += ", f" + std::to_string(f);
                values += ", ?";
            }
            sql += ") values (" + values + ")";
            for (int i = 0; i < kSubGridItems; ++i) {
                fnd::Array args = {fnd::Value(hostClientId), fnd::Value(i), fnd::Value("L" + std::to_string(i)),
                                   fnd::Value(tqbench::scatteredName(i, kSubGridItems)),
                                   fnd::Value("R" + std::to_string(i % 100))};
                for (int f = 0; f < kSubGridExtraFields; ++f)
                    args.push_back(f % 3 == 0 ? fnd::Value(i + f) : fnd::Value("value " + std::to_string(f)));
                db.executeUpdate(sql, args);
            }
        });
    }
    std::string hostClientId_;

    // A sub-grid as a host builds it, its view in the window, not yet loaded.
    std::shared_ptr<tq::TQKSubDataGridViewController> makeGrid() const {
        auto grid = std::make_shared<tq::TQKSubDataGridViewController>();
        auto root = std::make_shared<ui::View>();
        root->setFrame(fnd::Rect(0, 0, kSubGridWidth, kSubGridHeight));
        grid->setView(root);
        grid->setDataGridView(
            tq::TQKNewDataGridView::gridWithFrame(fnd::Rect(0, 0, kSubGridWidth, kSubGridHeight)));
        grid->setDataGridDefId("bench-sub");
        grid->setItem(hostItem);
        auto section = std::make_shared<tq::TQMItem>(nullptr);
        section->setDataDict(fnd::Dictionary{{"field", fnd::Value("lines")}});
        grid->setSection(section);
        grid->setPerformLocalQueries(true);
        return grid;
    }
};

SubGridFixture& subGridFixture() {
    static SubGridFixture f;
    return f;
}

// load() until the first rows are shown and the window is drawn; answers the
// seconds. The grid reads the rest of the rows it keeps behind its first
// screen: they are waited for after the clock has stopped, before the scroll.
// `firstRows` gets the number of rows that first screen showed.
double subGridFirstScreen(SubGridFixture& f, const std::shared_ptr<tq::TQKSubDataGridViewController>& grid,
                          std::size_t& firstRows) {
    const auto start = std::chrono::steady_clock::now();
    f.window->addSubview(grid->view());
    std::optional<bool> loaded;
    grid->load([&loaded](bool done) { loaded = done; });
    fnd::testing::runUntil(
        [&] {
            fnd::testing::drainMainQueue();
            return loaded.has_value() || (grid->results() && grid->results()->numberOfRowsInSection(0) > 0);
        },
        120);
    f.window->layoutIfNeeded();
    benchmark::DoNotOptimize(ui::Renderer::imageOf(*f.window));
    const double seconds = gridbench::secondsSince(start);
    firstRows = grid->results() ? static_cast<std::size_t>(grid->results()->numberOfRowsInSection(0)) : 0;
    fnd::testing::runUntil(
        [&] {
            fnd::testing::drainMainQueue();
            return loaded.has_value();
        },
        120);
    return seconds;
}

// The hand read: the first `limit` blocks of the host's "lines" field by
// name, by hand-written SQL.
double subGridHandRead(SubGridFixture& f, std::size_t limit, std::vector<gridbench::RowTexts>& rows) {
    const std::string sql = "select t.* from north_block_BenchLine t where t.parent_id = '" + f.hostClientId_ +
                            "' and t.parent_type = 'BenchHost' and t.parent_fieldName = 'lines' order by t.name asc"
                            " limit " + std::to_string(limit);
    return gridbench::handRead(*f.store, sql, f.schema, rows);
}

// Rounds as the grid cell's: both sides in each, the side that goes first
// alternating.
void BM_SubGridTypeQueryFirstScreenAndScroll(benchmark::State& state) {
    auto& f = subGridFixture();
    if (!f.hostItem) {
        state.SkipWithError("the host item is not in the store");
        return;
    }
    tqbench::RatioFigure firstFigure("sub-grid first screen / hand read of the same rows", "first_screen_per_hand",
                                     tqbench::FigureTarget::atMost(3));
    tqbench::RatioFigure scrollFigure("sub-grid scroll / hand draw of the same frames", "scroll_per_hand");
    std::size_t shown = 0, firstRows = 0, handCount = 0;
    std::string firstShown;
    std::vector<double> offsets;
    std::unique_ptr<gridbench::HandDraw> handDraw;
    int round = 0;
    // The first opening of a sub-grid in the process meets cold caches the
    // hand side never needs (the definition and style items, fonts): both
    // sides run once, untimed, before the rounds.
    bool warmedUp = false;
    for (auto _ : state) {
        double first = 0, scroll = 0, handReadS = 0, handScrollS = 0;
        auto library = [&] {
            auto grid = f.makeGrid();
            first = subGridFirstScreen(f, grid, firstRows);
            auto view = grid->dataGridView();
            shown = grid->results() ? static_cast<std::size_t>(grid->results()->numberOfRowsInSection(0)) : 0;
            if (!view || shown == 0) return false;
            firstShown = grid->results()->objectForRowAtIndexPath(fnd::IndexPath::forRow(0, 0))
                             ->valueForKey("name").stringValue();
            if (!handDraw) {
                const double screen = kSubGridHeight - view->headerViewHeight();
                offsets = gridbench::scrollOffsets(static_cast<double>(shown), view->rowHeight(), screen);
                handDraw = std::make_unique<gridbench::HandDraw>(fnd::Size{kSubGridWidth, kSubGridHeight},
                                                                 view->rowHeight(), view->headerViewHeight());
            }
            scroll = gridbench::scrollThrough(*f.window, fnd::Size{kSubGridWidth, kSubGridHeight}, *view, offsets);
            grid->view()->removeFromSuperview();
            fnd::testing::waitUntilIdle(60);
            fnd::testing::drainMainQueue();
            return true;
        };
        auto hand = [&] {
            // The rows the library's first screen showed, then the rows the
            // grid keeps, which the scroll draws.
            std::vector<gridbench::RowTexts> rows;
            handReadS = subGridHandRead(f, firstRows, rows);
            handCount = rows.size();
            subGridHandRead(f, static_cast<std::size_t>(tq::TQKSubDataGridViewController::kRowLimit), rows);
            handScrollS = handDraw->draw(rows, offsets);
        };
        if (!warmedUp) {
            state.PauseTiming();
            const bool ran = library();
            if (ran) hand();
            state.ResumeTiming();
            if (!ran) break;
            warmedUp = true;
        }
        if (!gridbench::runInTurns(round++, library, hand)) break;
        firstFigure.add(first, handReadS);
        scrollFigure.add(scroll, handScrollS);
        state.SetIterationTime(first + scroll);
    }
    // The grid keeps the first 1,000 of the rows the query collects.
    if (shown != static_cast<std::size_t>(tq::TQKSubDataGridViewController::kRowLimit) ||
        handCount != firstRows || firstShown != "customer000000") {
        const std::string why = "the sub-grid shows other rows than the hand-written SQL reads (" +
                                std::to_string(shown) + " shown from \"" + firstShown + "\", " +
                                std::to_string(handCount) + " read)";
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["first_screen_rows"] = static_cast<double>(firstRows);
    state.counters["rows_shown"] = static_cast<double>(shown);
    state.counters["scroll_steps"] = static_cast<double>(offsets.size());
    firstFigure.report(state);
    scrollFigure.report(state);
    state.counters["maxrss_MB"] = tqbench::maxRssMegabytes();
}

}  // namespace

BENCHMARK(BM_SubGridTypeQueryFirstScreenAndScroll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(6));
