// Time per evaluation of a field reference, a function call and a relation
// statement against one order (Google Benchmark reports nanoseconds).
#include <benchmark/benchmark.h>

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

namespace {

using BenchStore = tq::testing::SchemaOnlyStore;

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
        auto customer = store->itemInstanceForItemSchema(store->schemas.at("Customer"));
        customer->header()->setValueForKey("type", "Customer");
        customer->setValueForKey("name", "Ann");
        context = tq::TQMContext::contextWithItem(customer);
        tq::TQMFunctionManager::sharedInstance().registerFunction1("same", [](const fnd::Value& v) { return v; });
    }
    tq::TQMItemPtr order;
    std::shared_ptr<tq::TQMContext> context;
};

Setup& setup() {
    static Setup s;
    return s;
}

void evaluate(benchmark::State& state, const std::string& statement) {
    auto& s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(tq::TQMStatementEvaluator::valueForStatement(s.order, statement, s.context, nullptr));
}

void BM_FieldReference(benchmark::State& state) { evaluate(state, "number"); }
void BM_FunctionCall(benchmark::State& state) { evaluate(state, "same(status)"); }
void BM_Relation(benchmark::State& state) { evaluate(state, "Customer.name"); }

BENCHMARK(BM_FieldReference);
BENCHMARK(BM_FunctionCall);
BENCHMARK(BM_Relation);

}  // namespace

BENCHMARK_MAIN();
