/*
 * Provides the surroundings that statement evaluation needs, without a database or an application.
 * Creating a World installs a schema store and the fake services as the shared instances, which
 * the code under test then asks for items, relations and the current context. Tests prepare the
 * answers by filling the maps of the services and make their items with make(), order() or line().
 * The World must therefore outlive the evaluation, and only one should exist at a time.
 */
#pragma once
// Fakes for statement tests: a store that holds schemas in memory, statement
// services with relationships, context entries and a current context set by
// the test, a log capture, and a small order with lines.
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "datamodel/StoreServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/testing/SchemaOnlyStore.h"
#include "foundation/Value.h"
#include "statements/TQMContext.h"
#include "statements/TQMStatementServices.h"
#include "support/RecordedLog.h"

namespace fnd {
// Lets GoogleTest show the kind and content of a value when an expectation fails. It must stay in
// the namespace of Value, because it is found by argument-dependent lookup.
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.kindName() << " " << value.description(); }
}  // namespace fnd

namespace evaltest {

using FakeStore = tq::testing::SchemaOnlyStore;

// Answers from plain maps that the test fills in. A missing entry gives an empty array or null,
// never a failure, so a misspelt name shows up as an empty result.
class FakeServices : public tq::TQMStatementServices {
public:
    // The item asked about is ignored: a relation gives the same items for every one. The call is
    // counted and its supporting values are kept even when the relation is unknown, so tests can
    // check what was passed.
    fnd::Array itemsWithRelationNamed(const std::string& relation, const tq::TQMItemPtr&,
                                      const fnd::Dictionary& supporting) override {
        ++relationCalls;
        lastSupporting = supporting;
        auto it = relations.find(relation);
        return it == relations.end() ? fnd::Array{} : it->second;
    }
    tq::TQMItemPtr itemOfTypeWithId(const std::string& type, const std::string& id) override {
        // The type and the id are joined with a slash, so item 42 of type Order is looked up as
        // "Order/42".
        auto it = stored.find(type + "/" + id);
        return it == stored.end() ? nullptr : it->second;
    }
    tq::TQMItemPtr itemForEntryNamed(const std::string& name) override {
        auto it = entries.find(name);
        return it == entries.end() ? nullptr : it->second;
    }
    // Null until the test sets a context.
    std::shared_ptr<tq::TQMContext> currentContext() override { return context; }

    std::map<std::string, fnd::Array> relations;
    std::map<std::string, tq::TQMItemPtr> stored;  // "type/id"
    std::map<std::string, tq::TQMItemPtr> entries;
    std::shared_ptr<tq::TQMContext> context;
    int relationCalls = 0;
    fnd::Dictionary lastSupporting;
};

// Every log statement, whatever its flag.
using LogCapture = tqtest::RecordedLog;

// Installs the fakes for the life of the fixture, with the schemas
// Order (number, status, flag, due, lines of Line, address of Address),
// Line, Customer, Account and Address.
class World {
public:
    // Block types are tied to the fields that use them by name, so "Line" and "Address" here must
    // match the blockType entries of the order's schema.
    World() : store(std::make_shared<FakeStore>()), services(std::make_shared<FakeServices>()) {
        tq::StoreServices::setShared(store);
        tq::TQMStatementServices::setShared(services);
        store->add(R"({"type":"Line","category":"block","fields":[{"name":"sku"},{"name":"qty","dataType":"int"},
            {"name":"due","dataType":"date"},{"name":"price","dataType":"decimal"}]})");
        store->add(R"({"type":"Address","category":"block","fields":[{"name":"city"},
            {"name":"latitude","dataType":"double"},{"name":"longitude","dataType":"double"}]})");
        store->add(R"({"type":"Order","category":"sales","fields":[{"name":"number","dataType":"int","primary":true},
            {"name":"status","primary":true},{"name":"flag","dataType":"boolean"},{"name":"f"},
            {"name":"price","dataType":"decimal"},{"name":"createdAt"},
            {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"},
            {"name":"address","dataType":"block","blockType":"Address"}]})");
        store->add(R"({"type":"Customer","category":"crm","fields":[{"name":"name"}]})");
        store->add(R"({"type":"Account","category":"crm","fields":[{"name":"name"}]})");
        store->add(R"({"type":"ContextEntry","category":"config","fields":[{"name":"defaultStatement"}]})");
    }
    // Sets the shared services to null instead of restoring earlier ones, so a second World ending
    // first would leave the other without them. Copying is ruled out for the same reason.
    ~World() {
        tq::StoreServices::setShared(nullptr);
        tq::TQMStatementServices::setShared(nullptr);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // An unknown type makes at() throw, so a test with a type of its own has to add the schema
    // first. The type is also written into the header, and then the given values are set one by
    // one through their keys.
    tq::TQMItemPtr make(const std::string& type, const fnd::Dictionary& data = {}) {
        auto item = store->itemInstanceForItemSchema(store->schemas.at(type));
        item->header()->setValueForKey("type", type);
        for (const auto& [key, value] : data) item->setValueForKey(key, value);
        return item;
    }
    // Order 42, "open", lines [{A1, 2}, {A2, 3}].
    tq::TQMItemPtr order() {
        auto o = make("Order", {{"number", 42}, {"status", "open"}});
        // The lines are set after the item is made, as complete Line items wrapped in values,
        // which gives quantities adding up to 2 + 3 = 5.
        o->setValueForKey("lines", fnd::Array{fnd::Value(line("A1", 2)), fnd::Value(line("A2", 3))});
        return o;
    }
    tq::TQMItemPtr line(const std::string& sku, int qty) { return make("Line", {{"sku", sku}, {"qty", qty}}); }

    // Public so that tests can add further schemas and fill the maps of the services while the
    // World is alive.
    std::shared_ptr<FakeStore> store;
    std::shared_ptr<FakeServices> services;
};

}  // namespace evaltest
