// The store's word lookup and relation reads beside the same work written by
// hand, both sides in the same rounds (taking turns going first), each
// printed as "library / baseline" (no targets):
// (a) the full word-lookup generation of a type beside an FTS4 'rebuild' of
//     the same rows;
// (b) a two-prefix word search plus the item read of its filter beside an
//     FTS4 prefix MATCH plus the same item read;
// (c) a two-step relation read of 250 items beside the same join read into
//     items, and that join made into items beside its raw rows.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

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

const int kItems = tqbench::sized(100000, 3000);
constexpr int kRegions = 100;

// Row 1001 becomes "customer1001 word1": the first word is unique to the row, the second comes
// back every 1000 rows, so at full size 100 rows share it and in the smoke run 3.
std::string wordedName(int i) { return "customer" + std::to_string(i) + " word" + std::to_string(i % 1000); }

// The bench's sync services with the old-style word lookup switched on, which is the lookup that
// this program measures.
class WordLookupSync : public tqbench::BenchSyncServices {
  public:
    bool requiresOldstyleWordlookup() const override { return true; }
};

// One store for all three benchmarks: the wide Bench rows with their full-text tables, and a small
// chain of hub and group that leads to one region of those rows.
struct Fixture {
    tqbench::TempStore temp{"Bench", "tqbench-search"};
    std::shared_ptr<tq::TQMDataManager> store = temp.store();
    tq::TQMItemSchemaPtr schema;
    std::shared_ptr<tq::TQMItem> hub;

    Fixture() {
        // Opening the temporary store has already installed plain BenchSyncServices as the shared
        // ones. This has to come after that to replace them, and before the schema is added so
        // that the work below runs with the lookup required.
        tq::SyncServices::setShared(std::make_shared<WordLookupSync>());
        // Both name and region are made searchable, which gives the two full-text tables that the
        // rebuild side of the first benchmark names.
        schema = tqbench::addWideSchema(*store, true, true);
        tqbench::insertWideRows(*store, {kItems, kRegions, wordedName, std::nullopt});
        // Runs after the insert, so that the full-text tables cover the rows.
        store->generateFTSForSchema(*store->itemSchemaByNameForItemType("Bench"), {});
        // Hub H1 -> groups of hub H1 -> items of the group's region.
        for (const char* json :
             {R"({"type":"Hub","category":"sales","community":"north","fields":[{"name":"code","dataType":"string","primary":true}]})",
              R"({"type":"Group","category":"sales","community":"north","fields":[{"name":"code","dataType":"string","primary":true},{"name":"hubCode","dataType":"string"}]})"}) {
            store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json);
        }
        // Each relation joins a field of one type to a field of the next: Hub.code to
        // Group.hubCode, then Group.code to Bench.region.
        for (const char* json :
             {R"({"name":"hubGroups","fromType":"Hub","toType":"Group","fromField":["code"],"toField":["hubCode"]})",
              R"({"name":"groupMembers","fromType":"Group","toType":"Bench","fromField":["code"],"toField":["region"]})"}) {
            store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(json), json);
        }
        store->writerQueue()->inDatabase([](tq::SqlDatabase& db) {
            db.executeUpdate("insert into north_sales_Hub (h_clientId, code) values ('H1', 'H1')");
            // The group's code is a region name. From H1 the path goes to G1 by hubCode and on to
            // the items with region R7, rows 7, 107, 207 and so on: 1000 at full size, 30 in the
            // smoke run.
            db.executeUpdate("insert into north_sales_Group (h_clientId, code, hubCode) values ('G1', 'R7', 'H1')");
        });
        // Read back as an item once its row exists, because the relation read starts from an item
        // and not from an id.
        hub = store->itemOfType("Hub", "H1");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_WordLookupGenerationVsFtsRebuild(benchmark::State& state) {
    auto& f = fixture();
    tqbench::RatioFigure figure("word lookup generation / FTS4 rebuild of the same rows", "lookup_per_rebuild");
    for (auto _ : state) {
        state.SetIterationTime(figure.timeRound([&] { f.store->generateWordLookupForSchema(*f.schema, {}); },
                                                [&] {
                                                    f.store->writerQueue()->inDatabase([](tq::SqlDatabase& db) {
                                                        // Both tables are rebuilt in one turn on the writer
                                                        // queue, since the lookup generation covers the
                                                        // whole schema, with name and region both
                                                        // searchable. Inserting 'rebuild' into the column
                                                        // named after the table is the FTS4 command for this
                                                        // and adds no row.
                                                        for (const char* table : {"north_sales_Bench_name_FTS",
                                                                                  "north_sales_Bench_Regions_FTS"})
                                                            db.executeUpdate(std::string("INSERT INTO ") + table +
                                                                             "(" + table + ") VALUES('rebuild')");
                                                    });
                                                }));
    }
    // The peak of the whole process so far, filling the store included, and not the growth caused
    // by this benchmark.
    state.counters["maxrss_MB"] = tqbench::maxRssMegabytes();
    figure.report(state);
}

// Binds the ids as one JSON array that json_each spreads into rows, so the statement text stays
// the same for any number of ids. The order of the ids is not carried over to the items.
fnd::Array itemsByClientIds(tq::TQMDataManager& store, const tq::TQMItemSchemaPtr& schema, const fnd::Array& ids) {
    return store.fetchItemsFromSqlQuery(
        "select * from north_sales_Bench where h_clientId in (select value from json_each(?))", schema, nullptr, false,
        {fnd::Value(ids)});
}

void BM_WordSearchVsFtsMatch(benchmark::State& state) {
    auto& f = fixture();
    // Recorded current, as the first download leaves them: tables awaiting
    // their rebuild give no filter.
    if (!f.store->generateWordLookupsAndRecordThem(nullptr)) {
        state.SkipWithError("the word tables were not recorded current");
        return;
    }
    auto schema = f.store->itemSchemaByNameForItemType("Bench");
    tqbench::RatioFigure figure("word search items / FTS4 prefix match + the same item read", "search_per_match");
    std::size_t found = 0, handFound = 0;
    for (auto _ : state) {
        state.SetIterationTime(figure.timeRound(
            [&] {
                // The filter is made inside the timed part, so the word lookup is counted together
                // with the item read, as the match and the read are on the other side.
                auto filter = f.store->wordLookupWithSearchText("customer1 word1", "Bench", {"name"});
                found = f.store->allItemsOfType("Bench", filter, {}, nullptr, false).size();
            },
            [&] {
                fnd::Array ids;
                // Both prefixes must match: "customer1001 word1" does, "customer2001 word1" does
                // not. At full size 1332 names match and the limit cuts them to 250; in the smoke
                // run 222 match and the limit is not reached.
                auto rows = f.store->readOnlyDB()->executeQuery(
                    "select h_clientId from north_sales_Bench_name_FTS where north_sales_Bench_name_FTS match "
                    "'customer1* word1*' limit 250");
                while (rows.next()) ids.push_back(fnd::Value(rows.stringForColumn(0)));
                // Ends this query before the item read starts the next one.
                rows.close();
                handFound = itemsByClientIds(*f.store, schema, ids).size();
            }));
    }
    // Compares the counts of the last round. Zero is refused too, as two empty reads would agree
    // without having measured anything.
    if (found != handFound || found == 0) {
        state.SkipWithError("the search and the match read other items");
        return;
    }
    state.counters["items"] = static_cast<double>(found);
    figure.report(state);
}

// The relation path written as one join, with the hub's code as the parameter. distinct gives an
// item once even if several groups lead to it, and the limit takes 250 of the 1000 items in R7.
const char* kHandJoin =
    "select distinct t2.* from north_sales_Group t1, north_sales_Bench t2 where t1.hubCode = ? and "
    "t2.region = t1.code limit 250";

void BM_RelationReadVsHandJoin(benchmark::State& state) {
    auto& f = fixture();
    auto schema = f.store->itemSchemaByNameForItemType("Bench");
    tqbench::RatioFigure items("relation read / hand join made into items", "relation_per_join");
    tqbench::RatioFigure making("hand join made into items / its raw rows", "items_per_rows");
    std::size_t found = 0, joined = 0, raw = 0;
    // Shared by both figures, so it runs twice in an iteration: once as the baseline of the
    // relation read and once as the side measured against raw rows.
    auto handItems = [&] {
        joined = f.store->fetchItemsFromSqlQuery(kHandJoin, schema, nullptr, false, {fnd::Value("H1")}).size();
    };
    for (auto _ : state) {
        state.SetIterationTime(items.timeRound(
            [&] {
                auto results =
                    f.store->itemsWithRelationNamed("hubGroups.groupMembers", f.hub, fnd::Array{}, nullptr, false);
                // Asking for all items within the timed part makes sure that the read is counted
                // in full.
                found = results->allItems().size();
            },
            handItems));
        // Only the first figure's time goes to SetIterationTime; this one is kept by its own
        // RatioFigure and shows up in the report alone.
        making.timeRound(handItems, [&] {
            // Counted up row by row, unlike the other two counts, which are assigned, so it has to
            // start from zero in each round.
            raw = 0;
            auto rows = f.store->readOnlyDB()->executeQuery(kHandJoin, {fnd::Value("H1")});
            while (rows.next()) {
                benchmark::DoNotOptimize(rows.rowDictionary(tq::SqlResultSet::RowForm::NullAbsent));
                ++raw;
            }
        });
    }
    if (found != joined || found != raw || found == 0) {
        state.SkipWithError("the relation and the join read other rows");
        return;
    }
    state.counters["items"] = static_cast<double>(found);
    items.report(state);
    making.report(state);
}

// Runs first, yet the word search does not depend on it: that benchmark generates and records its
// lookups itself. Four rounds here against thirty for the reads, as each round here covers the
// whole type.
BENCHMARK(BM_WordLookupGenerationVsFtsRebuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(4));
BENCHMARK(BM_WordSearchVsFtsMatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(30));
BENCHMARK(BM_RelationReadVsHandJoin)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(30));

}  // namespace

BENCHMARK_MAIN();
