// Lazily read results over 100k stored items of a 20-field schema, sectioned
// by region and ordered by name, beside the same rows read in the same run by
// hand-written SQL made into items the same way. The result keeps at most
// getDynamicLimit() (25000) rows, so "all rows" is the first 25000 in order
// for both sides.
//
// First section: build the result (one narrow query over the whole table,
// then the first background batch on the calling thread) and read every row
// of its first section, as a list opening on it would.
// Scroll: build it and read every row in order, as a list scrolled to the
// end; the background batches it starts are waited for.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/FileLocations.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/TQMSearchResultsDynamic.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace {

constexpr int kItems = 100000;
constexpr int kRegions = 100;
const char* kCore = "from north_sales_Bench t";

class BenchSync : public tq::SyncServices {
  public:
    std::optional<std::string> communityName() const override { return std::string("north"); }
    bool zelmoreHasSynced() const override { return true; }
    std::optional<std::string> credentialedUserId() const override { return std::string("U1"); }
    std::optional<std::string> zelmoreUserName() const override { return std::string("bench"); }
    std::optional<std::string> nextValueBase36String(const std::string&) override { return std::nullopt; }
    std::optional<std::string> endPointForName(const std::string&) const override { return std::nullopt; }
};

std::string schemaJson() {
    std::string fields = R"({"name":"name","dataType":"string","primary":true},)"
                         R"({"name":"region","dataType":"string"})";
    for (int i = 0; i < 18; ++i) {
        fields += std::string(",{\"name\":\"f") + std::to_string(i) + "\",\"dataType\":\"" +
                  (i % 3 == 0 ? "int" : "string") + "\"}";
    }
    return R"({"type":"Bench","category":"sales","community":"north","fields":[)" + fields + "]}";
}

struct Fixture {
    std::string root;
    std::shared_ptr<tq::TQMDataManager> store;
    tq::TQMItemSchemaPtr schema;

    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tqbenchXXXXXX").string();
        root = mkdtemp(pattern.data());
        fnd::FileLocations::setRoot(root);
        tq::SyncServices::setShared(std::make_shared<BenchSync>());
        store = std::make_shared<tq::TQMDataManager>();
        tq::StoreServices::setShared(store);
        store->openDatabaseWithName("Bench");
        std::string json = schemaJson();
        schema = tq::TQMItemSchema::initWithJSONString(json);
        store->processItemSchema(schema, json);
        store->writerQueue()->inTransaction([](tq::SqlDatabase& db, bool&) {
            std::string sql = "insert into north_sales_Bench (h_clientId, h_type, h_revisionId, name, region";
            std::string values = "?, 'Bench', 'r1', ?, ?";
            for (int f = 0; f < 18; ++f) {
                sql += ", f" + std::to_string(f);
                values += ", ?";
            }
            sql += ") values (" + values + ")";
            for (int i = 0; i < kItems; ++i) {
                char name[24];
                std::snprintf(name, sizeof name, "customer%06d", (i * 7919) % kItems);
                fnd::Array args = {fnd::Value("C" + std::to_string(i)), fnd::Value(std::string(name)),
                                   fnd::Value("R" + std::to_string(i % kRegions))};
                for (int f = 0; f < 18; ++f) {
                    args.push_back(f % 3 == 0 ? fnd::Value(i + f) : fnd::Value("value " + std::to_string(f)));
                }
                db.executeUpdate(sql, args);
            }
        });
        store->executeUpdateQuery("create index tqm_index_Bench_region on north_sales_Bench (region)");
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::shared_ptr<tq::results::TQMSearchResultsDynamic> results() const {
        return tq::results::TQMSearchResultsDynamic::create(
            kCore, std::string("t"), false,
            std::vector<tq::TQMSchemaFieldPtr>{schema->schemaFieldForField("region")}, "name", "Bench", false,
            store);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_DynamicFirstSection(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto r = f.results();
        rows = r->numberOfRowsInSection(0);
        for (std::int64_t row = 0; row < rows; ++row) {
            benchmark::DoNotOptimize(r->objectForRowAtIndexPath({0, static_cast<std::uint64_t>(row)}));
        }
        state.PauseTiming();
        fnd::testing::waitUntilIdle(60);  // batches still reading belong to no iteration
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The part of the first section that is the stub query and the first batch.
void BM_DynamicOpen(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto r = f.results();
        rows = r->count();
        benchmark::DoNotOptimize(r);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The narrow query alone, by hand: what opening costs before any stub is made.
void BM_DynamicOpenHandSql(benchmark::State& state) {
    auto& f = fixture();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto cursor = f.store->readOnlyDB()->executeQuery(
            "select t.h_clientId as h_clientId, t.region as section0 from north_sales_Bench t order by "
            "t.region, "
            "t.name limit 25000");
        rows = 0;
        while (cursor.next()) {
            benchmark::DoNotOptimize(cursor.stringForColumn(0));
            benchmark::DoNotOptimize(cursor.stringForColumn(1));
            ++rows;
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_DynamicFirstSectionHandSql(benchmark::State& state) {
    auto& f = fixture();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto items = f.store->fetchItemsFromSqlQuery(
            "select t.* from north_sales_Bench t where t.region = (select min(region) from "
            "north_sales_Bench) "
            "order by t.name",
            f.schema, nullptr, false);
        rows = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_DynamicScrollAll(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto r = f.results();
        rows = 0;
        for (std::int64_t s = 0; s < r->numberOfSections(); ++s) {
            for (std::int64_t row = 0; row < r->numberOfRowsInSection(s); ++row, ++rows) {
                benchmark::DoNotOptimize(r->objectForRowAtIndexPath(
                    {static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(row)}));
            }
        }
        fnd::testing::waitUntilIdle(60);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_DynamicScrollAllHandSql(benchmark::State& state) {
    auto& f = fixture();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto items = f.store->fetchItemsFromSqlQuery(
            "select t.* from north_sales_Bench t order by t.region, t.name limit 25000", f.schema, nullptr,
            false);
        rows = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_DynamicFirstSection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicOpenHandSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicFirstSectionHandSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicScrollAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicScrollAllHandSql)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
