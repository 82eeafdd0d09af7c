// Item relations and data functions, each figure beside its baseline in the
// same rounds (the side that goes first alternating):
//
// PendingEdgeBatch: one change batch of 5,000 items through the pending-edge
// pass (createPendingEdgesForChangeSet) while 200 edges wait for the keys of
// their start items; 200 of the changed items are those starts, still under
// their temporary keys, so every iteration does the same work. Baseline: the
// same 5,000 puts into an fnd::Cache, which the pass does for every item.
//
// Placeholders: see BM_FillPlaceholdersPerCopy.
//
// DataFunction: performDataFunction of an SQL Function with a query filter
// over the 100k rows of the wide bench type (15,000 rows out), waited for on
// the calling thread. Baseline: the same final SQL through
// fetchItemsFromSqlQuery on the calling thread, plus each item's dataDict.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <memory>
#include <string>
#include <vector>

#include "datamodel/SqlText.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Cache.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/TQMFunctionRunner.h"
#include "statements/TQMFilter.h"
#include "statements/TQMFunction.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "store/model/TQMClientEdgeHelper.h"
#include "support/BenchStore.h"

namespace {

const int kBatchItems = tqbench::sized(5000, 500);
const int kPendingEdges = tqbench::sized(200, 20);
const int kStoredRows = tqbench::sized(100000, 2000);
const int kRowsOut = tqbench::sized(15000, 300);
constexpr unsigned kLessThan = 2;

const char* kRelationsAccount = R"({"type":"Account","category":"sales","community":"north","fields":[
  {"name":"refnum","dataType":"string","primary":true},{"name":"name","dataType":"string"}]})";
const char* kRelationsContact = R"({"type":"Contact","category":"sales","community":"north","fields":[
  {"name":"email","dataType":"string","primary":true},{"name":"name","dataType":"string"}]})";
const char* kRelationsEdge = R"({"type":"ItemEntitlementEdge","category":"graph","community":"north",
  "supportedOperations":["Create","Update","Save","Delete"],"fields":[
  {"name":"fromType","dataType":"string"},{"name":"fromId","dataType":"string"},
  {"name":"toType","dataType":"string"},{"name":"toId","dataType":"string"},
  {"name":"edgeType","dataType":"string"}]})";

struct RelationsFixture {
    tqbench::TempStore temp{"Relations"};
    std::shared_ptr<tq::TQMDataManager> store = temp.store();
    std::shared_ptr<tq::TQMClientEdgeHelper> helper;
    fnd::Dictionary batch;
    tq::TQMItemSchemaPtr wide;
    tq::TQMItemPtr function;
    std::shared_ptr<tq::TQMQueryFilter> filter;

    RelationsFixture() {
        for (const char* text : {kRelationsAccount, kRelationsContact, kRelationsEdge})
            store->processItemSchema(tq::TQMItemSchema::initWithJSONString(text), text);
        wide = tqbench::addWideSchema(*store, false);
        tqbench::insertWideRows(*store, {kStoredRows, 100, [](int i) { return "name" + std::to_string(i); },
                                         std::string("r1")});

        // The pending edges: keyless contacts linked to a stored account.
        helper = tq::TQMClientEdgeHelper::sharedInstance();
        auto account = store->itemInstanceForTypeName("Account");
        account->setValueForKey("refnum", fnd::Value("ACC-1"));
        store->persistItem(account);
        fnd::Dictionary contacts;
        for (int i = 0; i < kBatchItems; ++i) {
            auto contact = store->itemInstanceForTypeName("Contact");
            if (i < kPendingEdges) {
                helper->createEdgeOfType(fnd::Value("/Edge/Owner"), contact, account, "ItemEntitlementEdge");
            } else {
                contact->setValueForKey("email", fnd::Value("c" + std::to_string(i) + "@example.test"));
            }
            contacts[contact->header()->clientId()] = fnd::Value(contact);
        }
        batch["Contact"] = fnd::Value(std::move(contacts));
        fnd::testing::waitUntilIdle(60);

        // The data function and its filter.
        tq::TQMFunction::registerClasses();
        tq::results::registerFunctionRunner();
        tq::TQMDimension::dimensionReceived(
            tq::TQMDimension::initManualDimensionWithPath("/Function/functionType[SQL]", std::string("SQL"), 0));
        function = std::make_shared<tq::TQMFunction>(nullptr);
        function->setDataDict(fnd::Dictionary{{"functionId", fnd::Value("F1")},
                                              {"itemType", fnd::Value("Bench")},
                                              {"functionType", fnd::Value("/Function/functionType[SQL]")},
                                              {"function", fnd::Value("select t.* from north_sales_Bench t")}});
        filter = tq::TQMQueryFilter::queryFilter();
        filter->addClauseWithFilters({tq::TQMFilter::initWithField("f0", fnd::Value(kRowsOut), kLessThan)});
    }
};

RelationsFixture& relationsFixture() {
    static RelationsFixture f;
    return f;
}

void BM_PendingEdgeBatchPerCachePuts(benchmark::State& state) {
    auto& f = relationsFixture();
    const fnd::Dictionary& contacts = f.batch.at("Contact").dictionary();
    fnd::Cache<std::string, tq::TQMItemPtr> cache{2000};
    tqbench::RatioFigure figure("pending-edge pass / its cache puts by hand", "edges_per_puts");
    for (auto _ : state) {
        state.SetIterationTime(figure.timeRound(
            [&] { f.helper->createPendingEdgesForChangeSet(f.batch); },
            [&] {
                for (const auto& [clientId, value] : contacts) cache.set(clientId, value.objectAs<tq::TQMItem>());
            }));
    }
    state.counters["items"] = kBatchItems;
    state.counters["pending"] = static_cast<double>(f.helper->pendingEdgeCount());
    figure.report(state);
}

void BM_DataFunctionPerFetchSql(benchmark::State& state) {
    auto& f = relationsFixture();
    const std::string sql =
        tq::TQMFunction::sqlForFunction(f.function, kRowsOut, f.filter, {}, std::string()).value_or(std::string());
    tqbench::RatioFigure figure("data function / its SQL fetched by hand", "function_per_sql");
    std::size_t rows = 0, handRows = 0;
    for (auto _ : state) {
        state.SetIterationTime(figure.timeRound(
            [&] {
                bool done = false;
                tq::TQMFunction::performDataFunction(f.function, f.filter,
                                                     [&](const std::optional<fnd::Error>&, const fnd::Value& data) {
                                                         rows = data.array().size();
                                                         done = true;
                                                     });
                fnd::testing::runUntil([&] { return done; }, 600);
            },
            [&] {
                const fnd::Array items = f.store->fetchItemsFromSqlQuery(sql, f.wide, nullptr, false);
                fnd::Array data;
                data.reserve(items.size());
                for (const auto& value : items) data.emplace_back(value.objectAs<tq::TQMItem>()->dataDict());
                handRows = data.size();
                benchmark::DoNotOptimize(data);
            }));
    }
    if (rows != handRows) state.SkipWithError("the function and its SQL read other rows");
    state.counters["rows"] = static_cast<double>(rows);
    figure.report(state);
}

// Placeholders: fillPlaceholders over a statement of n placeholders (half
// of them inside quoted texts) among 10 bytes of quoted text and comment per
// placeholder. Baseline: the same text copied with each value's literal
// appended by hand, without finding where each one stands.
void BM_FillPlaceholdersPerCopy(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string text = "select * from t where a in (";
    std::vector<std::string> pieces;
    fnd::Array values;
    for (std::size_t i = 0; i < n; ++i) {
        const bool quoted = i % 2 == 1;
        const std::string piece = std::string(i ? "," : "") + (quoted ? "'x %?'" : "%?") + " /* c */";
        text += piece;
        pieces.push_back(piece);
        values.push_back(quoted ? fnd::Value("it's") : fnd::Value(static_cast<long long>(i)));
    }
    text += ")";
    tqbench::RatioFigure figure("fillPlaceholders / a copy with each literal", "fill_per_copy");
    std::size_t filled = 0;
    for (auto _ : state) {
        state.SetIterationTime(figure.timeRound(
            [&] {
                const std::string out = tq::TQMFunction::fillPlaceholders(text, values);
                filled = out.size();
                benchmark::DoNotOptimize(out);
            },
            [&] {
                std::string out = "select * from t where a in (";
                for (std::size_t i = 0; i < n; ++i) {
                    const std::string& piece = pieces[i];
                    const std::size_t at = piece.find("%?");
                    out.append(piece, 0, at);
                    out += tq::sqlStringLiteral(values[i].stringValue());
                    out.append(piece, at + 2);
                }
                out += ")";
                benchmark::DoNotOptimize(out);
            }));
    }
    state.counters["bytes"] = static_cast<double>(filled);
    figure.report(state);
}

}  // namespace

BENCHMARK(BM_FillPlaceholdersPerCopy)->Arg(tqbench::sized(10000, 100))->Arg(tqbench::sized(100000, 1000))->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(10));
BENCHMARK(BM_PendingEdgeBatchPerCachePuts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(20));
BENCHMARK(BM_DataFunctionPerFetchSql)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(10));

BENCHMARK_MAIN();
