// 100k items of a 20-field schema, read through the store (query filter on an
// indexed column; full-text search through the filter's Like on a search
// field) and, in the same run, by the same queries written by hand in SQL
// whose rows are read without making items. The gap is the cost of the
// filter's SQL and of materializing items.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/FileLocations.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace {

constexpr int kItems = 100000;
constexpr int kRegions = 100;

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
    std::string fields = R"({"name":"name","dataType":"string","primary":true,"searchIndexType":"UTF8Lucene"},)"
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

    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tqbenchXXXXXX").string();
        root = mkdtemp(pattern.data());
        fnd::FileLocations::setRoot(root);
        tq::SyncServices::setShared(std::make_shared<BenchSync>());
        store = std::make_shared<tq::TQMDataManager>();
        tq::StoreServices::setShared(store);
        store->openDatabaseWithName("Bench");
        std::string json = schemaJson();
        store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json);
        store->writerQueue()->inTransaction([](tq::SqlDatabase& db, bool&) {
            std::string sql = "insert into north_sales_Bench (h_clientId, h_type, name, region";
            std::string values = "?, 'Bench', ?, ?";
            for (int f = 0; f < 18; ++f) {
                sql += ", f" + std::to_string(f);
                values += ", ?";
            }
            sql += ") values (" + values + ")";
            for (int i = 0; i < kItems; ++i) {
                fnd::Array args = {fnd::Value("C" + std::to_string(i)),
                                   fnd::Value("customer" + std::to_string(i) + " word" + std::to_string(i % 1000)),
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
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_QueryFilterIndexed(benchmark::State& state) {
    auto& f = fixture();
    auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("region", fnd::Value("R7"), 8));
    std::size_t n = 0;
    for (auto _ : state) {
        auto items = f.store->allItemsOfType("Bench", filter, {}, nullptr, false);
        n = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(n);
}

void BM_QueryFilterIndexedHandSql(benchmark::State& state) {
    auto& f = fixture();
    std::size_t n = 0;
    for (auto _ : state) {
        auto rows = f.store->readOnlyDB()->executeQuery("select * from north_sales_Bench where region = ?",
                                                         {fnd::Value("R7")});
        n = 0;
        while (rows.next()) {
            benchmark::DoNotOptimize(rows.rowDictionary(tq::SqlResultSet::RowForm::NullAbsent));
            ++n;
        }
    }
    state.counters["items"] = static_cast<double>(n);
}

void BM_FullTextSearch(benchmark::State& state) {
    auto& f = fixture();
    auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("name", fnd::Value("word42"), 4));
    std::size_t n = 0;
    for (auto _ : state) {
        auto items = f.store->allItemsOfType("Bench", filter, {}, nullptr, false);
        n = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(n);
}

void BM_FullTextSearchHandSql(benchmark::State& state) {
    auto& f = fixture();
    std::size_t n = 0;
    for (auto _ : state) {
        auto rows = f.store->readOnlyDB()->executeQuery(
            "select t.* from north_sales_Bench t where t.h_clientId in (select h_clientId from "
            "north_sales_Bench_name_FTS where north_sales_Bench_name_FTS match ?)",
            {fnd::Value("word42*")});
        n = 0;
        while (rows.next()) {
            benchmark::DoNotOptimize(rows.rowDictionary(tq::SqlResultSet::RowForm::NullAbsent));
            ++n;
        }
    }
    state.counters["items"] = static_cast<double>(n);
}

BENCHMARK(BM_QueryFilterIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryFilterIndexedHandSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullTextSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullTextSearchHandSql)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
