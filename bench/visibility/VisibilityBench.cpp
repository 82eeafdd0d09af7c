// 200 visibility values (field rules, rules whose value reads the signed-in
// user, statement rules, and user-rule hints given as JSON text) evaluated
// against one Order of a store seeded from the demo dataset, beside the same
// store reads and comparisons done directly, in the same iteration.
// Printed: visibility_per_direct = visibility / direct (target <= 1.5).
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "core/TQMJsonSerialization.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/FileLocations.h"
#include "foundation/Json.h"
#include "shell/TQCVisibilityManager.h"
#include "statements/TQMStatementEvaluator.h"
#include "statements/functions/TQMItemFunctions.h"
#include "store/TQMDataManager.h"
#include "support/BenchStore.h"

namespace {

// Builds one shared fixture holding a seeded store, one order read back from it and the values to
// evaluate. A benchmark then runs every value through the visibility manager and, right after,
// repeats the equivalent reads and comparisons by hand. Both halves walk the same cycle of four
// kinds, so the value list and the hand-written switch must stay in step. Setup problems are kept
// as text in the fixture, and the benchmark skips with that text instead of measuring.
constexpr int kValues = 200;

// A file that cannot be opened gives an empty string rather than an error, so a wrong path shows
// up only later, in parsing or in the fixture's checks.
std::string readDemoFile(const std::string& relative) {
    std::ifstream in(std::string(TQ_FIXTURES_DIR) + "/syncserver/demo/communities/Acme/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// CPU time of the calling thread only: time spent waiting, or work done on other threads, is not
// counted.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

fnd::Value ruleList(std::initializer_list<fnd::Dictionary> rules) {
    fnd::Array list;
    for (const auto& rule : rules) list.push_back(fnd::Value(rule));
    return fnd::Value(list);
}

// The folder is declared first, so it exists before the constructor body uses its path and is
// destroyed after the store pointer and the order.
struct Fixture {
    tqbench::TempFolder folder{"tqvisibility"};
    std::shared_ptr<tq::TQMDataManager> store = tq::TQMDataManager::sharedInstance();
    std::shared_ptr<tq::TQMItem> order;
    std::vector<fnd::Value> values;
    std::string error;  // why the fixture could not be made, or empty

    // Runs in dependency order: store, schemas, items, read-back, values. The early returns leave
    // the value list empty, so the error must be checked before anything is measured.
    Fixture() {
        fnd::FileLocations::setRoot(folder.path());
        tq::SyncServices::setShared(std::make_shared<tqbench::BenchSyncServices>());
        if (!store->openDatabaseWithName("Visibility")) {
            error = "the store did not open";
            return;
        }
        tq::StoreServices::setShared(store);
        for (const char* type : {"Order", "User"}) {
            std::string json = readDemoFile(std::string("schemas/") + type + ".json");
            // 13 is the length of the placeholder, braces included. Each pass searches from the
            // start again, and the loop ends because the replacement does not contain the
            // placeholder.
            for (auto at = json.find("{{COMMUNITY}}"); at != std::string::npos; at = json.find("{{COMMUNITY}}"))
                json.replace(at, 13, "north");
            // Block schemas first: a type's list fields name their block type.
            // A file holds one schema or an array of them.
            const fnd::Value parsed = fnd::Json::parse(json);
            fnd::Array schemas = parsed.isArray() ? parsed.array() : fnd::Array{parsed};
            // Stable, so the file's order survives within each group: type A, block B, type C,
            // block D becomes B, D, A, C.
            std::stable_partition(schemas.begin(), schemas.end(),
                                  [](const fnd::Value& schema) { return schema["category"].stringValue() == "block"; });
            for (const auto& schema : schemas) {
                const std::string text = tq::TQMJsonSerialization::serializeJsonObjectToString(schema).value_or("");
                if (!store->processItemSchema(tq::TQMItemSchema::initWithJSONString(text), text)) {
                    error = std::string("the demo schema of ") + type + " was refused";
                    return;
                }
            }
        }
        // The orders and the user are gathered here and saved with a single call.
        fnd::Array items;
        // Kept in a local: the loop must not run over a destroyed temporary's array.
        const fnd::Value orders = fnd::Json::parse(readDemoFile("items/Order.json"));
        for (const auto& entry : orders.array()) {
            auto item = store->itemInstanceForTypeName("Order");
            if (!item || !item->header()) {
                error = "no Order item could be made";
                return;
            }
            // Array values are left out, so the orders carry only their non-list fields. The ids
            // come from the entry's headers, not its data, and are set separately below.
            for (const auto& [name, value] : entry["data"].dictionary())
                if (!value.isArray()) item->setValueForKey(name, value);
            item->header()->setClientId(entry["headers"]["clientId"].stringValue());
            item->header()->setId(entry["headers"]["id"].stringValue());
            items.push_back(fnd::Value(item));
        }
        auto user = store->itemInstanceForTypeName("User");
        if (!user) {
            error = "no User item could be made";
            return;
        }
        user->setValueForKey("userId", fnd::Value("bench"));
        // The user hint below compares against this same last name, so changing one without the
        // other changes that rule's answer.
        user->setValueForKey("lastName", fnd::Value("Demo"));
        items.push_back(fnd::Value(user));
        if (!store->saveItemsFromArray(items)) {
            error = "the demo Orders and the bench user were not saved";
            return;
        }
        // Uses the copy the store gives back, not the instance filled above, so a failed save or
        // lookup is caught here.
        order = store->itemOfType("Order", "O1");
        if (!order) error = "the demo Order O1 was not read back";
        else if (!store->getUser()) error = "the bench user was not read back";

        // The position in this array is the kind number that directReads switches on; reordering
        // or adding an entry needs the same change there and in both uses of 4.
        const fnd::Value kinds[] = {
            ruleList({{{"field", fnd::Value("status")}, {"value", fnd::Value("open")}, {"comparison", fnd::Value("Equals")}}}),
            ruleList({{{"field", fnd::Value("customerNo")},
                       {"value", fnd::Value("User.lastName")},
                       {"comparison", fnd::Value("NotEquals")}}}),
            ruleList({{{"field", fnd::Value("orderNo")}, {"comparison", fnd::Value("NotNull")}}}),
            fnd::Value(fnd::Dictionary{
                {"visibilityHint", fnd::Value("user")},
                {"visibility",
                 fnd::Value(R"([{"itemType":"User","field":"lastName","value":"Demo","comparison":"Equals"}])")}}),
        };
        // 200 values over 4 kinds gives 50 of each; index 6, for example, takes kind 2.
        for (int i = 0; i < kValues; ++i) values.push_back(kinds[i % 4]);
    }
};

// Built on the first call and reused afterwards, which keeps the seeding outside the timed loop.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// What the four kinds of value read and compare, done by hand.
bool directReads(Fixture& f, int kind) {
    auto& store = *f.store;
    switch (kind) {
        case 0:
            return tq::TQMItemFunctions::performComparision("Equals", f.order->valueForKey("status"), fnd::Value("open"),
                                                           tq::TQMItemFunctions::schemaFieldForField("status", f.order),
                                                           std::nullopt);
        case 1: {
            // Dereferenced without a null check, because the benchmark confirms the user exists
            // before its loop starts.
            auto user = store.getUser();
            return tq::TQMItemFunctions::performComparision(
                "NotEquals", f.order->valueForKey("customerNo"), user->valueForKey("lastName"),
                tq::TQMItemFunctions::schemaFieldForField("customerNo", f.order), std::nullopt);
        }
        // Not-null is checked by hand as a non-empty string value.
        case 2:
            return !tq::TQMStatementEvaluator::valueForStatement(f.order, std::string("orderNo")).stringValue().empty();
        default: {
            // The text is parsed on every call, so the direct side also bears the cost of JSON
            // parsing. Only the array check uses the result; the field and value compared are
            // written out below.
            const fnd::Value rules = tq::TQMJsonSerialization::parseJsonString(
                fnd::Value(R"([{"itemType":"User","field":"lastName","value":"Demo","comparison":"Equals"}])"));
            auto user = store.getUser();
            return rules.isArray() && tq::TQMItemFunctions::performComparision(
                                          "Equals", user->valueForKey("lastName"), fnd::Value("Demo"),
                                          tq::TQMItemFunctions::schemaFieldForField("lastName", user), std::nullopt);
        }
    }
}

void BM_VisibilityValues(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    if (!f.order || !f.store->getUser()) {
        state.SkipWithError("the demo Order O1 or the bench user is missing");
        return;
    }
    tqbench::RatioFigure figure("visibility rules / the same reads directly", "visibility_per_direct",
                                tqbench::FigureTarget::atMost(1.5));
    // Running totals over all iterations, one for each side.
    int shown = 0, matched = 0;
    for (auto _ : state) {
        const double a = threadSeconds();
        for (const auto& value : f.values) shown += tq::TQCVisibilityManager::evaluateVisibility(value, f.order);
        // One reading ends the first half and starts the second. With a = 1.000, b = 1.003 and c =
        // 1.005, the visibility side took 3 ms and the direct side 2 ms, a ratio of 1.5.
        const double b = threadSeconds();
        for (int i = 0; i < kValues; ++i) matched += directReads(f, i % 4);
        const double c = threadSeconds();
        figure.add(b - a, c - b);
        // Only the visibility half is given as the iteration's time; the direct half goes into the
        // ratio alone.
        state.SetIterationTime(b - a);
    }
    // Checked before reporting, so no ratio is given when the two sides counted different numbers
    // of true answers.
    if (shown != matched) {
        state.SkipWithError("the visibility answers and the direct reads disagree");
        return;
    }
    state.counters["values"] = kValues;
    figure.report(state);
}

// Manual time is required for the SetIterationTime value to be used; the iteration count is fixed
// instead of being chosen by the library.
BENCHMARK(BM_VisibilityValues)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(tqbench::rounds(20));

}  // namespace

BENCHMARK_MAIN();
