// The store's word lookup and relation reads beside the same work written by
// hand, timed in the same iteration so each figure comes with its baseline:
// (a) the full word-lookup generation of a type beside an FTS4 'rebuild' of
//     the same rows (target: ratio <= 3);
// (b) a two-prefix word search plus the item read of its filter beside an
//     FTS4 prefix MATCH plus the same item read (target: ratio <= 2);
// (c) a two-step relation read of 250 items beside the same join read into
//     items (target: ratio <= 1.2), and the join read as raw rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/BenchStore.h"

namespace {

constexpr int kItems = 100000;
constexpr int kRegions = 100;

std::string wordedName(int i) { return "customer" + std::to_string(i) + " word" + std::to_string(i % 1000); }

class WordLookupSync : public tqbench::BenchSyncServices {
  public:
    bool requiresOldstyleWordlookup() const override { return true; }
};

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Fixture {
    tqbench::TempStore temp{"Bench", "tqbench-search"};
    std::shared_ptr<tq::TQMDataManager> store = temp.store();
    tq::TQMItemSchemaPtr schema;
    std::shared_ptr<tq::TQMItem> hub;

    Fixture() {
        tq::SyncServices::setShared(std::make_shared<WordLookupSync>());
        schema = tqbench::addWideSchema(*store, true, true);
        tqbench::insertWideRows(*store, {kItems, kRegions, wordedName, std::nullopt});
        store->generateFTSForSchema(*store->itemSchemaByNameForItemType("Bench"), {});
        // Hub H1 -> groups of hub H1 -> items of the group's region.
        for (const char* json :
             {R"({"type":"Hub","category":"sales","community":"north","fields":[{"name":"code","dataType":"string","primary":true}]})",
              R"({"type":"Group","category":"sales","community":"north","fields":[{"name":"code","dataType":"string","primary":true},{"name":"hubCode","dataType":"string"}]})"}) {
            store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json);
        }
        for (const char* json :
             {R"({"name":"hubGroups","fromType":"Hub","toType":"Group","fromField":["code"],"toField":["hubCode"]})",
              R"({"name":"groupMembers","fromType":"Group","toType":"Bench","fromField":["code"],"toField":["region"]})"}) {
            store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(json), json);
        }
        store->writerQueue()->inDatabase([](tq::SqlDatabase& db) {
            db.executeUpdate("insert into north_sales_Hub (h_clientId, code) values ('H1', 'H1')");
            db.executeUpdate("insert into north_sales_Group (h_clientId, code, hubCode) values ('G1', 'R7', 'H1')");
        });
        hub = store->itemOfType("Hub", "H1");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void report(benchmark::State& state, double storeSeconds, double baselineSeconds, int iterations) {
    state.counters["store_ms"] = storeSeconds * 1000 / iterations;
    state.counters["baseline_ms"] = baselineSeconds * 1000 / iterations;
    state.counters["ratio"] = baselineSeconds > 0 ? storeSeconds / baselineSeconds : 0;
    state.counters["maxrss_MB"] = tqbench::maxRssMegabytes();
}

void BM_WordLookupGenerationVsFtsRebuild(benchmark::State& state) {
    auto& f = fixture();
    double store = 0, baseline = 0;
    int n = 0;
    for (auto _ : state) {
        store += secondsOf([&] { f.store->generateWordLookupForSchema(*f.schema, {}); });
        baseline += secondsOf([&] {
            f.store->writerQueue()->inDatabase([](tq::SqlDatabase& db) {
                for (const char* table : {"north_sales_Bench_name_FTS", "north_sales_Bench_Regions_FTS"})
                    db.executeUpdate(std::string("INSERT INTO ") + table + "(" + table + ") VALUES('rebuild')");
            });
        });
        ++n;
    }
    report(state, store, baseline, n);
}

fnd::Array itemsByClientIds(tq::TQMDataManager& store, const tq::TQMItemSchemaPtr& schema, const fnd::Array& ids) {
    return store.fetchItemsFromSqlQuery(
        "select * from north_sales_Bench where h_clientId in (select value from json_each(?))", schema, nullptr, false,
        {fnd::Value(ids)});
}

void BM_WordSearchVsFtsMatch(benchmark::State& state) {
    auto& f = fixture();
    f.store->generateWordLookupForSchema(*f.schema, {});
    auto schema = f.store->itemSchemaByNameForItemType("Bench");
    double store = 0, baseline = 0;
    int n = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        store += secondsOf([&] {
            auto filter = f.store->wordLookupWithSearchText("customer1 word1", "Bench", {"name"});
            found = f.store->allItemsOfType("Bench", filter, {}, nullptr, false).size();
        });
        baseline += secondsOf([&] {
            fnd::Array ids;
            auto rows = f.store->readOnlyDB()->executeQuery(
                "select h_clientId from north_sales_Bench_name_FTS where north_sales_Bench_name_FTS match "
                "'customer1* word1*' limit 250");
            while (rows.next()) ids.push_back(fnd::Value(rows.stringForColumn(0)));
            rows.close();
            benchmark::DoNotOptimize(itemsByClientIds(*f.store, schema, ids));
        });
        ++n;
    }
    state.counters["items"] = static_cast<double>(found);
    report(state, store, baseline, n);
}

const char* kHandJoin =
    "select distinct t2.* from north_sales_Group t1, north_sales_Bench t2 where t1.hubCode = ? and "
    "t2.region = t1.code limit 250";

void BM_RelationReadVsHandJoin(benchmark::State& state) {
    auto& f = fixture();
    auto schema = f.store->itemSchemaByNameForItemType("Bench");
    double store = 0, baseline = 0, raw = 0;
    int n = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        store += secondsOf([&] {
            auto results = f.store->itemsWithRelationNamed("hubGroups.groupMembers", f.hub, fnd::Array{}, nullptr, false);
            found = results->allItems().size();
        });
        baseline += secondsOf([&] {
            benchmark::DoNotOptimize(f.store->fetchItemsFromSqlQuery(kHandJoin, schema, nullptr, false, {fnd::Value("H1")}));
        });
        raw += secondsOf([&] {
            auto rows = f.store->readOnlyDB()->executeQuery(kHandJoin, {fnd::Value("H1")});
            while (rows.next()) benchmark::DoNotOptimize(rows.rowDictionary(tq::SqlResultSet::RowForm::NullAbsent));
        });
        ++n;
    }
    state.counters["items"] = static_cast<double>(found);
    state.counters["raw_rows_ms"] = raw * 1000 / n;
    report(state, store, baseline, n);
}

BENCHMARK(BM_WordLookupGenerationVsFtsRebuild)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WordSearchVsFtsMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelationReadVsHandJoin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
