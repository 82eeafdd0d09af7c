// Received items of a 20-field schema (one of them a block field with two
// blocks an item) saved through the server-write path (saveItemsFromArray,
// pages of 250 after the first download), and in the same rounds the same
// rows written by raw prepared INSERTs committed in the same pages of 250
// (BM_ServerWritePerRawInsert, printed as "library / baseline").
//
// Items are made page by page, as the receiving stream hands them over, so
// peak memory ("maxrss_MB") should not grow with the number of items:
// compare the 25k and 100k runs. BM_ServerWritePath times what the store
// does with a page (rows, block rows, the transaction, the change
// notification delivered on the main loop), as the raw insert is timed from
// the values on; BM_ReceiveAndServerWrite also times making the items.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/RunLoop.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"

namespace {

constexpr int kPlainFields = 19;
constexpr int kPage = 250;

std::string fieldName(int f) {
    return "f" + std::to_string(f);
}

// The names as a receiver has them: read once, not made again for each item.
const std::vector<std::string>& fieldNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (int f = 0; f < kPlainFields; ++f) out.push_back(fieldName(f));
        return out;
    }();
    return names;
}

fnd::Value fieldValue(int item, int f) {
    return f % 3 == 0 ? fnd::Value(item + f)
                      : fnd::Value("value " + std::to_string(f) + "/" + std::to_string(item));
}

std::string schemaJson() {
    std::string fields;
    for (int f = 0; f < kPlainFields; ++f) {
        fields += std::string("{\"name\":\"") + fieldName(f) + "\",\"dataType\":\"" +
                  (f % 3 == 0 ? "int" : "string") + "\"},";
    }
    fields += R"({"name":"lines","dataType":"list","listElementType":"block","blockType":"IngestLine"})";
    return R"({"type":"Ingest","category":"sales","community":"north","fields":[)" + fields + "]}";
}

const char* kLineSchema =
    R"({"type":"IngestLine","category":"block","community":"north","fields":[
        {"name":"sku","dataType":"string"},{"name":"qty","dataType":"int"}]})";

fnd::Dictionary lineOf(int item, int index) {
    return {{"sku", fnd::Value("sku" + std::to_string(item % 977) + "-" + std::to_string(index))},
            {"qty", fnd::Value(index + 1)}};
}

// A temporary store of a signed-in user, first download done, with the two
// types registered.
struct Fixture {
    tqbench::TempStore temp{"Ingest", "tqingest"};
    const std::shared_ptr<tq::TQMDataManager>& store = temp.store();

    Fixture() {
        store->processItemSchema(tq::TQMItemSchema::initWithJSONString(kLineSchema), kLineSchema);
        const std::string json = schemaJson();
        store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json);
    }
    void clear() {
        store->executeUpdateQuery("delete from north_sales_Ingest");
        store->executeUpdateQuery("delete from north_block_IngestLine");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Items start .. end-1 as received: header ids, 19 fields and two lines.
fnd::Array receivedPage(int start, int end) {
    fnd::Array page;
    page.reserve(static_cast<std::size_t>(end - start));
    for (int i = start; i < end; ++i) {
        fnd::Dictionary data;
        for (int field = 0; field < kPlainFields; ++field)
            data[fieldNames()[static_cast<std::size_t>(field)]] = fieldValue(i, field);
        data["lines"] = fnd::Value(fnd::Array{fnd::Value(lineOf(i, 0)), fnd::Value(lineOf(i, 1))});
        auto item = tq::TQMItem::initWithType("Ingest", std::move(data), std::nullopt);
        item->header()->setClientId("C" + std::to_string(i));
        item->header()->setId("S" + std::to_string(i));
        page.push_back(fnd::Value(item));
    }
    return page;
}

// Saves `count` items page by page; with timeMaking false the making of each
// page is left out of the time.
void saveReceivedItems(benchmark::State& state, bool timeMaking) {
    auto& f = fixture();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        f.clear();
        state.ResumeTiming();
        for (int start = 0; start < count; start += kPage) {
            if (!timeMaking) state.PauseTiming();
            fnd::Array page = receivedPage(start, std::min(count, start + kPage));
            if (!timeMaking) state.ResumeTiming();
            if (!f.store->saveItemsFromArray(page)) state.SkipWithError("a page failed");
            page.clear();  // the store's notification holds the items now
            // The host's main loop delivers each page's change notification.
            fnd::RunLoop::main()->runPending();
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["maxrss_MB"] = tqbench::maxRssMegabytes();
}

void BM_ServerWritePath(benchmark::State& state) {
    saveReceivedItems(state, false);
}

void BM_ReceiveAndServerWrite(benchmark::State& state) {
    saveReceivedItems(state, true);
}

// The same rows (item row with its header ids and 19 fields, two block rows)
// by prepared statements bound and stepped, committed every kPage items as
// the store commits each page it is handed; answers the seconds.
double rawPreparedInsert(Fixture& f, int count) {
    std::string columns = "h_clientId, h_id, h_type";
    std::string marks = "?, ?, ?";
    for (int field = 0; field < kPlainFields; ++field) {
        columns += ", " + fieldName(field);
        marks += ", ?";
    }
    const std::string itemSql =
        "insert or replace into north_sales_Ingest (" + columns + ") values (" + marks + ")";
    const std::string lineSql =
        "insert or replace into north_block_IngestLine (parent_id, parent_type, parent_fieldName, "
        "parent_sequence, "
        "h_type, h_clientId, sku, qty) values (?, 'Ingest', 'lines', ?, 'IngestLine', ?, ?, ?)";
    bool failed = false;
    const auto start = std::chrono::steady_clock::now();
    for (int first = 0; first < count; first += kPage) {
        const int end = std::min(count, first + kPage);
        f.store->writerQueue()->inTransaction([&](tq::SqlDatabase& db, bool&) {
            sqlite3_stmt* item = nullptr;
            sqlite3_stmt* line = nullptr;
            sqlite3_prepare_v2(db.handle(), itemSql.c_str(), -1, &item, nullptr);
            sqlite3_prepare_v2(db.handle(), lineSql.c_str(), -1, &line, nullptr);
            auto bindText = [](sqlite3_stmt* s, int index, const std::string& text) {
                sqlite3_bind_text(s, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            };
            for (int i = first; i < end; ++i) {
                const std::string clientId = "C" + std::to_string(i);
                bindText(item, 1, clientId);
                bindText(item, 2, "S" + std::to_string(i));
                bindText(item, 3, "Ingest");
                for (int field = 0; field < kPlainFields; ++field) {
                    const fnd::Value value = fieldValue(i, field);
                    if (value.isString()) {
                        bindText(item, field + 4, value.string());
                    } else {
                        sqlite3_bind_int64(item, field + 4, value.integerValue());
                    }
                }
                failed |= sqlite3_step(item) != SQLITE_DONE;
                sqlite3_reset(item);
                for (int index = 0; index < 2; ++index) {
                    const fnd::Dictionary values = lineOf(i, index);
                    bindText(line, 1, clientId);
                    sqlite3_bind_int(line, 2, index);
                    bindText(line, 3, clientId + ":" + std::to_string(index));
                    bindText(line, 4, values.at("sku").string());
                    sqlite3_bind_int64(line, 5, values.at("qty").integerValue());
                    failed |= sqlite3_step(line) != SQLITE_DONE;
                    sqlite3_reset(line);
                }
            }
            sqlite3_finalize(item);
            sqlite3_finalize(line);
        });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return failed ? -1 : seconds;
}

// The server-write path of made pages; answers the seconds (-1 when a page
// failed).
double serverWrite(Fixture& f, std::vector<fnd::Array>& pages) {
    bool failed = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto& page : pages) {
        failed |= !f.store->saveItemsFromArray(page);
        page.clear();
        fnd::RunLoop::main()->runPending();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return failed ? -1 : seconds;
}

// Both in the same rounds, each on emptied tables, the side that goes first
// alternating; the pages are made before the library's side, outside its time.
void BM_ServerWritePerRawInsert(benchmark::State& state) {
    auto& f = fixture();
    const int count = static_cast<int>(state.range(0));
    tqbench::RatioFigure figure("server write path / raw prepared insert, " + std::to_string(count / 1000) +
                                    "k items, commits of " + std::to_string(kPage),
                                "write_per_raw");
    bool failed = false;
    for (auto _ : state) {
        auto library = [&] {
            std::vector<fnd::Array> pages;
            for (int start = 0; start < count; start += kPage)
                pages.push_back(receivedPage(start, std::min(count, start + kPage)));
            f.clear();
            const double seconds = serverWrite(f, pages);
            failed |= seconds < 0;
            return seconds;
        };
        auto raw = [&] {
            f.clear();
            const double seconds = rawPreparedInsert(f, count);
            failed |= seconds < 0;
            return seconds;
        };
        const double lib = figure.takeTurns(library, raw);
        if (failed) {
            state.SkipWithError("an insert failed");
            return;
        }
        state.SetIterationTime(lib);
    }
    state.SetItemsProcessed(state.iterations() * count);
    figure.report(state);
}

BENCHMARK(BM_ServerWritePerRawInsert)->Arg(tqbench::sized(25000, 500))->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(4));
BENCHMARK(BM_ServerWritePath)
    ->Arg(tqbench::sized(2500, 250))
    ->Arg(tqbench::sized(25000, 500))
    ->Arg(tqbench::sized(100000, 1000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tqbench::rounds(1));
BENCHMARK(BM_ReceiveAndServerWrite)->Arg(tqbench::sized(100000, 1000))->Unit(benchmark::kMillisecond)->Iterations(tqbench::rounds(1));

}  // namespace

BENCHMARK_MAIN();
