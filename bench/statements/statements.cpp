// Evaluating a field reference, a function call and a relation statement
// against one order, beside the same value read directly from the item (and
// the function called on it), both sides in the same rounds taking turns
// going first; printed as "library / baseline" (no targets). A round is
// kEvaluations evaluations of each side.
#include <benchmark/benchmark.h>

#include "support/BenchRounds.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "datamodel/StoreServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/testing/SchemaOnlyStore.h"
#include "statements/TQMContext.h"
#include "statements/TQMFunctionManager.h"
#include "statements/TQMStatementEvaluator.h"
#include "support/RatioFigure.h"

namespace {

using BenchStore = tq::testing::SchemaOnlyStore;

// Read from the environment once at start-up, so the loops and the reported counter share one
// size: 20000, or 200 in the smoke run.
const int kEvaluations = tqbench::sized(20000, 200);

// Hands its argument back, so same(status) has to answer what the field holds, "open", and the
// figure shows the cost of the call rather than of work inside the function.
fnd::Value same(const fnd::Value& v) { return v; }

// The data the three benchmarks read: an order with number 42 and status "open", and a customer
// "Ann" for whom the order has no field. The store is installed as the shared one before the
// schemas and items are made.
struct Setup {
    Setup() {
        auto store = std::make_shared<BenchStore>();
        tq::StoreServices::setShared(store);
        for (const char* json : {R"({"type":"Customer","category":"crm","fields":[{"name":"name"}]})",
                                 R"({"type":"Order","category":"sales","fields":[{"name":"number","dataType":"int"},
                                     {"name":"status"}]})"}) {
            auto schema = tq::TQMItemSchema::initWithJSONString(json);
            store->addItemSchema(schema, schema->type());
        }
        order = store->itemInstanceForItemSchema(store->schemas.at("Order"));
        order->header()->setValueForKey("type", "Order");
        order->setValueForKey("number", 42);
        order->setValueForKey("status", "open");
        customer = store->itemInstanceForItemSchema(store->schemas.at("Customer"));
        customer->header()->setValueForKey("type", "Customer");
        customer->setValueForKey("name", "Ann");
        // The customer comes in through the context, as Customer.name matches no field of the
        // Order schema; the statement itself is still evaluated against the order.
        context = tq::TQMContext::contextWithItem(customer);
        tq::TQMFunctionManager::sharedInstance().registerFunction1("same", same);
    }
    tq::TQMItemPtr order;
    tq::TQMItemPtr customer;
    std::shared_ptr<tq::TQMContext> context;
};

// Built on the first call and then kept. evaluate() calls it ahead of its loop, so making items
// and registering the function stay out of the timed rounds.
Setup& setup() {
    static Setup s;
    return s;
}

void evaluate(benchmark::State& state, const std::string& statement, const std::string& baselineName,
              const std::function<fnd::Value(Setup&)>& direct) {
    auto& s = setup();
    tqbench::RatioFigure figure("statement " + statement + " / " + baselineName, "statement_per_direct");
    for (auto _ : state) {
        // The result of timeRound becomes the iteration's time, which is why the benchmarks are
        // registered with UseManualTime.
        state.SetIterationTime(figure.timeRound(
            [&] {
                for (int i = 0; i < kEvaluations; ++i)
                    benchmark::DoNotOptimize(
                        tq::TQMStatementEvaluator::valueForStatement(s.order, statement, s.context, nullptr));
            },
            [&] {
                for (int i = 0; i < kEvaluations; ++i) benchmark::DoNotOptimize(direct(s));
            }));
    }
    // Compared as text: a statement may answer a number in another width.
    const std::string answered =
        tq::TQMStatementEvaluator::valueForStatement(s.order, statement, s.context, nullptr).description();
    const std::string read = direct(s).description();
    // Checked once, after the timed rounds. A mismatch ends the benchmark as an error before
    // report(), so no ratio is given for two sides that read different things.
    if (answered != read) {
        state.SkipWithError(("the statement answers " + answered + ", the direct read " + read).c_str());
        return;
    }
    state.counters["evaluations"] = kEvaluations;
    figure.report(state);
}

void BM_FieldReference(benchmark::State& state) {
    evaluate(state, "number", "the field read directly", [](Setup& s) { return s.order->valueForKey("number"); });
}
void BM_FunctionCall(benchmark::State& state) {
    evaluate(state, "same(status)", "the function called on the field",
             [](Setup& s) { return same(s.order->valueForKey("status")); });
}
void BM_Relation(benchmark::State& state) {
    evaluate(state, "Customer.name", "the related field read directly",
             [](Setup& s) { return s.customer->valueForKey("name"); });
}

// The round count is fixed here instead of being left to the library: 20 rounds of 20000 make
// 400000 timed evaluations a side, and the smoke run makes one round of 200.
BENCHMARK(BM_FieldReference)->UseManualTime()->Iterations(tqbench::rounds(20));
BENCHMARK(BM_FunctionCall)->UseManualTime()->Iterations(tqbench::rounds(20));
BENCHMARK(BM_Relation)->UseManualTime()->Iterations(tqbench::rounds(20));

}  // namespace

BENCHMARK_MAIN();
