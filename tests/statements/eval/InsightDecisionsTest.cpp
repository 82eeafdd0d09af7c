// Fields set on an item from the key-value set of an options item.
#include <gtest/gtest.h>

#include "EvalFixture.h"
#include "foundation/testing/ScopedManualClock.h"
#include "statements/ExecuteInsightDecisions.h"

namespace {

// Builds one entry of a set. The value names a field to read from, or "$now", so ("owner", "note")
// writes the text held in note into owner.
fnd::Value insightEntry(const char* field, const char* value) {
    return fnd::Value(fnd::Dictionary{{"field", fnd::Value(field)}, {"value", fnd::Value(value)}});
}

TEST(InsightDecisions, TheOptionsKeyValueSetIsAppliedToTheItem) {
    evaltest::World world;
    world.store->add(R"({"type":"Decision","category":"crm","fields":[{"name":"note"},{"name":"owner"},
        {"name":"when","dataType":"date"},{"name":"options"}]})");
    // Pins the current time, so that the date written for "$now" can be compared exactly.
    fnd::testing::ScopedManualClock clock(fnd::Date(1'700'000'000.0));
    // The two lists write different fields, so the result tells which one was applied: this one
    // changes owner and when, the other changes note.
    const fnd::Array setFields = {insightEntry("owner", "note"), insightEntry("when", "$now")};
    const fnd::Array set = {insightEntry("note", "owner")};
    struct Case {
        const char* name;
        fnd::Value options;
        const char* owner;  // after the call
        const char* note;
        bool dated;
    };
    // A setFields that is a list shuts out set even when empty: note stays "keep". A setFields
    // that is a text counts as absent, so set runs and note takes owner's "old".
    const Case cases[] = {
        {"setFields wins", fnd::Value(fnd::Dictionary{{"setFields", setFields}, {"set", set}}), "keep", "keep", true},
        {"set alone", fnd::Value(fnd::Dictionary{{"set", set}}), "old", "old", false},
        {"empty setFields", fnd::Value(fnd::Dictionary{{"setFields", fnd::Array{}}, {"set", set}}), "old", "keep",
         false},
        {"setFields a text", fnd::Value(fnd::Dictionary{{"setFields", fnd::Value("x")}, {"set", set}}), "old", "old",
         false},
        {"setFields with a non-object", fnd::Value(fnd::Dictionary{{"setFields", fnd::Array{fnd::Value(1)}}}), "old",
         "keep", false},
        {"options a text", fnd::Value("setFields"), "old", "keep", false},
    };
    for (const auto& c : cases) {
        auto item = world.make("Decision", {{"note", fnd::Value("keep")}, {"owner", fnd::Value("old")}});
        // The options item has a note of its own; owner becoming "keep" proves that values are
        // read from the item being changed.
        auto options = world.make("Decision", {{"options", c.options}, {"note", fnd::Value("options' own")}});
        tq::ExecuteInsightDecisions::setFieldsFromOptions(item, options, "options");
        EXPECT_EQ(item->valueForKey("owner").stringValue(), c.owner) << c.name;
        EXPECT_EQ(item->valueForKey("note").stringValue(), c.note) << c.name;
        EXPECT_EQ(item->valueForKey("when").isDate(), c.dated) << c.name;
        if (c.dated) { EXPECT_EQ(item->valueForKey("when").date().timeIntervalSince1970(), 1'700'000'000.0); }
    }
    auto item = world.make("Decision", {{"owner", fnd::Value("old")}});
    // A null on either side must leave the other item as it was.
    tq::ExecuteInsightDecisions::setFieldsFromOptions(item, nullptr, "options");
    tq::ExecuteInsightDecisions::setFieldsFromOptions(nullptr, item, "options");
    EXPECT_EQ(item->valueForKey("owner").stringValue(), "old");
}

}  // namespace
