/*
 * Checks how a list of conditions is evaluated against one item. A single Shop item is prepared
 * with a text, a number, a dimension and one field left unset, and a table of condition lists is
 * run over it. The conditions are joined by "and", so an empty list holds and one failing
 * condition decides the result.
 */
#include <gtest/gtest.h>

#include "datamodel/TQMDimension.h"
#include "datamodel/testing/SchemaOnlyStore.h"
#include "statements/ConditionArrays.h"

using namespace tq;

namespace {
// A null argument leaves its key out of the dictionary, which is how the table builds incomplete
// conditions.
fnd::Value condition(const char* field, const char* comparison, const char* value) {
    fnd::Dictionary d;
    if (field) d["field"] = field;
    if (comparison) d["comparison"] = comparison;
    if (value) d["value"] = value;
    return fnd::Value(std::move(d));
}
}  // namespace

TEST(ConditionArrays, EvaluatesEachConditionInOrder) {
    auto store = std::make_shared<tq::testing::SchemaOnlyStore>();
    StoreServices::setShared(store);
    auto schema = store->add(R"({"type":"Shop","community":"north","category":"crm","fields":[
        {"name":"status"},{"name":"region","dataType":"dimension"},{"name":"count","dataType":"int"},{"name":"note"}]})");
    auto item = store->itemInstanceForItemSchema(schema);
    item->setValueForKey("status", "Open");
    item->setValueForKey("count", 3);
    // The item sits at Spain below North, so a prefix ending at North matches and one ending at
    // South does not.
    item->setValueForKey("region", fnd::Value(TQMDimension::dimensionForPath("/Geography/Region[North]/Country[Spain]")));

    // With the status "Open", Equals accepts "OPEN" but StartWith rejects "op". The comparison
    // names themselves are case-sensitive: "equals" is not recognised and its condition is
    // skipped, as is one without a comparison. The unset note fails even NotEquals, and the number
    // 3 does not equal the text "3".
    const struct {
        const char* name;
        fnd::Array conditions;
        bool expected;
    } cases[] = {
        {"empty", {}, true},
        {"text element", {"status"}, false},
        {"equals ignores case", {condition("status", "Equals", "OPEN")}, true},
        {"not equals", {condition("status", "NotEquals", "open")}, false},
        {"start with has case", {condition("status", "StartWith", "op")}, false},
        {"start with", {condition("status", "StartWith", "Op")}, true},
        {"does not start with", {condition("status", "DoesNotStartWith", "Cl")}, true},
        {"dimension below parent", {condition("region", "StartWith", "/Geography/Region[North]")}, true},
        {"dimension elsewhere", {condition("region", "StartWith", "/Geography/Region[South]")}, false},
        {"lower-case name ignored", {condition("status", "equals", "Closed")}, true},
        {"missing part skipped", {condition("status", nullptr, "Closed"), condition("status", "Equals", "")}, true},
        {"no value fails", {condition("note", "NotEquals", "x")}, false},
        {"number fails", {condition("count", "Equals", "3")}, false},
        {"stops at first failing", {condition("status", "Equals", "Closed"), condition("status", "Equals", "Open")}, false},
    };
    // The case name is added to the message, as the loop would otherwise not show which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(evaluateWithItem(c.conditions, *item), c.expected) << c.name;
    // The shared store is cleared so that later tests do not find this one.
    StoreServices::setShared(nullptr);
}
