// Statements as outside input: every statement text, evaluated fully and
// without context against one fixed order with blocks, a context item, a path
// and a self-referencing field, must end without a crash or an endless loop.
#include <cstddef>
#include <cstdint>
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

using FixedStore = tq::testing::SchemaOnlyStore;

// Builds the whole world a statement can see: the store set as the shared one, three schemas, an
// order with two lines, a customer and one registered function. The members keep the order,
// context and path that each input is evaluated against.
struct Fixture {
    Fixture() {
        auto store = std::make_shared<FixedStore>();
        tq::StoreServices::setShared(store);
        for (const char* json : {
                 R"({"type":"Line","category":"block","fields":[{"name":"sku"},{"name":"qty","dataType":"int"}]})",
                 R"({"type":"Customer","category":"crm","fields":[{"name":"name"}]})",
                 R"({"type":"Order","category":"sales","fields":[{"name":"number","dataType":"int"},
                     {"name":"status"},{"name":"f"},{"name":"due","dataType":"date"},
                     {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"}]})"}) {
            // The three schemas are registered before an item is made, because make looks its type
            // up with at(), which throws for a type that is not there.
            auto schema = tq::TQMItemSchema::initWithJSONString(json);
            store->addItemSchema(schema, schema->type());
        }
        auto make = [&store](const std::string& type) {
            auto item = store->itemInstanceForItemSchema(store->schemas.at(type));
            item->header()->setValueForKey("type", type);
            return item;
        };
        order = make("Order");
        order->setValueForKey("number", 42);
        order->setValueForKey("status", "open");
        // The field's value is itself a statement naming the same field, so evaluating it leads
        // back to where it began.
        order->setValueForKey("f", "eval(f)");
        // A fixed date, not the current time, so the same input meets the same order in each run.
        order->setValueForKey("due", fnd::Value(fnd::Date::fromTimeIntervalSince1970(0)));
        fnd::Array lines;
        for (const char* sku : {"A1", "A2"}) {
            auto line = make("Line");
            line->setValueForKey("sku", sku);
            line->setValueForKey("qty", 2);
            lines.push_back(fnd::Value(line));
        }
        order->setValueForKey("lines", lines);
        auto customer = make("Customer");
        customer->setValueForKey("name", "Ann");
        context = tq::TQMContext::contextWithItem(customer);
        // The path leads from the customer down to the order, and the customer is also the context
        // item.
        path = std::make_shared<tq::TQMItemPath>();
        path->addItem(customer);
        path->addItem(order);
        // Gives statements a registered function to call; it hands its argument back unchanged.
        tq::TQMFunctionManager::sharedInstance().registerFunction1(
            "echo", [](const fnd::Value& v) { return v; });
    }
    tq::TQMItemPtr order;
    std::shared_ptr<tq::TQMContext> context;
    tq::TQMItemPathPtr path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first call and kept for the rest of the process, so the schemas and the
    // function are registered once.
    static Fixture fixture;
    // The length is passed along, so zero bytes stay inside the statement instead of ending it.
    const std::string statement(reinterpret_cast<const char*>(data), size);
    (void)tq::TQMStatementEvaluator::valueForStatement(fixture.order, statement, fixture.context, fixture.path,
                                                       fnd::Dictionary{{"v", "x"}});
    (void)tq::TQMStatementEvaluator::valueForStatementBasic(fixture.order, statement);
    (void)fixture.order->valueForComplexKey(statement);
    return 0;
}
