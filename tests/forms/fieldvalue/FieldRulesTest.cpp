// The rules tying the fields of one field-value section together, over a
// synced Order: dependencies (with a cycle), selections and restriction
// filters, the restriction clean-up over the store, and the check before
// saving.
#include <gtest/gtest.h>

#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "forms/FormsFixture.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueConfig.h"
#include "statements/TQMQueryFilter.h"
#include "uikit/TQKInsetLabel.h"

namespace formstest {
namespace {

// Packs literal key and value pairs into one dictionary value, the form in which the cell receives
// a field's rules. Each pair is assigned by key, so a key given twice keeps its last value.
fnd::Value ruleRow(std::initializer_list<std::pair<const char*, fnd::Value>> entries) {
    fnd::Dictionary d;
    for (const auto& [key, value] : entries) d[key] = value;
    return fnd::Value(d);
}

// An empty list gives an empty array value, not a null one; the case of an empty group below
// depends on that difference.
fnd::Value names(std::initializer_list<const char*> list) {
    fnd::Array out;
    for (const char* name : list) out.push_back(fnd::Value(name));
    return fnd::Value(out);
}

// Wraps a list of name lists as the nested array that "dependencies" takes. Within one inner group
// a single set member is enough, while every outer group has to be satisfied.
fnd::Value groups(std::initializer_list<std::initializer_list<const char*>> list) {
    fnd::Array out;
    for (const auto& group : list) out.push_back(names(group));
    return fnd::Value(out);
}

// A field's "selections" entry is an array even for one selection, so this returns one dictionary
// inside an array. The type names the items to look in and the field names their member.
fnd::Value selection(const char* type, const char* field) {
    return fnd::Value(fnd::Array{ruleRow({{"type", fnd::Value(type)}, {"field", fnd::Value(field)}})});
}

class FieldRulesTest : public FormsOverSyncFixture {
  protected:
    // False also stands for a row without a label, so only a true result proves that the label
    // exists. An expectation of false does not show that the row was drawn.
    static bool isRed(tq::TQKFieldValueCollectionViewCell& cell, std::size_t index) {
        auto label = cell.fieldValueView()->labelAtIndex(index);
        return label && label->textColor() == gfx::Color::rgba(1, 0, 0);
    }
    // region/site restricted by the Assignment items that use them together.
    fnd::Array restrictedFields() {
        // Only site carries "restrictions", so a change of region can clear site but not the other
        // way round. Each row's selection points at the Assignment member of the same name, which
        // is what ties the two values to one Assignment item.
        return {
            ruleRow({{"field", fnd::Value("region")}, {"selections", selection("Assignment", "region")}}),
            ruleRow({{"field", fnd::Value("site")},
                     {"restrictions", names({"region"})},
                     {"selections", selection("Assignment", "site")}}),
        };
    }
};

// The check returns true when the dependencies are met, meaning that each group has at least one
// member with a value. The list passed to the callback is separate from that result: it holds the
// empty members of each group, even of a group that is met.
TEST_F(FieldRulesTest, DependencyTestAndMessageNameTheMissingMembers) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    order->setValueForKey("status", fnd::Value("new"));
    order->setValueForKey("customerNo", fnd::Value(""));
    order->setValueForKey("country", fnd::Value());
    // The rows leave out dueAt on purpose, so the message further down has to build its name
    // without a label. Only customerNo has its own label and is required, which gives "*Customer"
    // there.
    const fnd::Array fields = {
        ruleRow({{"field", fnd::Value("status")}}),
        ruleRow({{"field", fnd::Value("customerNo")}, {"label", fnd::Value("Customer")}, {"required", fnd::Value(true)}}),
        ruleRow({{"field", fnd::Value("country")}}),
    };
    auto cell = fieldValueCell(order, fields, true);

    struct Case {
        fnd::Value groups;
        bool met;
        std::vector<std::vector<std::string>> missing;
    };
    // With status "new" and customerNo empty, the first case is met through status yet still
    // reports customerNo. Adding the group with only country makes the result false and adds a
    // second list. A group without members can't be met but has nothing to report, so its missing
    // list stays empty.
    const std::vector<Case> cases = {
        {groups({{"status", "customerNo"}}), true, {{"customerNo"}}},
        {groups({{"status", "customerNo"}, {"country"}}), false, {{"customerNo"}, {"country"}}},
        {groups({{}}), false, {}},
        {groups({{"qty"}}), true, {}},  // a number is a value
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected result, so a callback that is not run fails the
        // comparison below instead of passing by chance.
        bool calledMet = !c.met;
        std::vector<std::vector<std::string>> calledMissing;
        const bool met = cell->dependenciesNotMet(c.groups.array(), [&](bool m, const auto& missing) {
            calledMet = m;
            calledMissing = missing;
        });
        EXPECT_EQ(met, c.met) << c.groups.description();
        EXPECT_EQ(calledMet, c.met);
        EXPECT_EQ(calledMissing, c.missing) << c.groups.description();
    }
    // Labels as the rows show them ("*" while required and editing); a member
    // without a row is named in words.
    EXPECT_EQ(cell->messageForFieldGroups({{"status", "customerNo"}, {"country"}, {"dueAt"}}),
              "You must specify a value for the following fields: Status or *Customer and Country and Due At");
}

// Clearing goes from a field to its dependents and on to theirs, and clears a dependent once one
// of its groups has no set member left. Here country takes region with it, region takes site, and
// site takes building, which leads back to site.
TEST_F(FieldRulesTest, ClearingWalksDependentsOnceEachThroughACycle) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    // Every field gets a value first, so a null found after the clearing can only come from the
    // clearing.
    order->setValueForKey("country", fnd::Value("Norway"));
    order->setValueForKey("region", fnd::Value(tq::TQMEnumeration::enumerationNamed("Region", "North")));
    order->setValueForKey("site", fnd::Value("Harbour"));
    order->setValueForKey("building", fnd::Value("B1"));
    order->setValueForKey("status", fnd::Value("open"));
    const fnd::Array fields = {
        ruleRow({{"field", fnd::Value("country")}}),
        ruleRow({{"field", fnd::Value("region")}, {"dependencies", groups({{"country"}})}}),
        ruleRow({{"field", fnd::Value("site")}, {"dependencies", groups({{"region"}, {"building"}})}}),
        ruleRow({{"field", fnd::Value("building")}, {"dependencies", groups({{"site"}})}}),
        // Another member still set in its only group: keeps its value.
        ruleRow({{"field", fnd::Value("status")}, {"dependencies", groups({{"country", "orderNo"}})}}),
    };
    auto cell = fieldValueCell(order, fields, true);
    // Only direct dependents are listed, in row order: site is missing because it names region and
    // building, not country.
    EXPECT_EQ(cell->fieldNamesThatDependOnFieldName("country"), (std::vector<std::string>{"region", "status"}));
    // A dimension-like value (not text) counts as set.
    EXPECT_TRUE(cell->dependenciesNotMet(groups({{"region"}}).array(), nullptr));

    // The order must already hold the null when the clearing starts, since the dependents' groups
    // are judged by the values the order holds at that moment.
    order->setValueForKey("country", fnd::Value());
    cell->clearFieldsThatDependOnFieldName("country");  // must end despite site <-> building
    for (const char* field : {"region", "site", "building"})
        EXPECT_TRUE(order->valueForKey(field).isNilOrNull()) << field;
    EXPECT_EQ(order->valueForKey("status").stringValue(), "open");
}

// Covers the lookups from a field to its selections and the filter built from them. Fields without
// a usable value add nothing to the filter.
TEST_F(FieldRulesTest, SelectionsBuildOneOrClausePerRestrictingField) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    order->setValueForKey("region", fnd::Value(tq::TQMEnumeration::enumerationNamed("Region", "North")));
    order->setValueForKey("country", fnd::Value(""));
    fnd::Array fields = restrictedFields();
    // This third row selects from a type whose name merely contains "Assignment", to show that the
    // type is matched by part of its name and not by equality.
    fields.push_back(ruleRow({{"field", fnd::Value("country")}, {"selections", selection("AssignmentArchive", "country")}}));
    auto cell = fieldValueCell(order, fields, true);

    // The question runs from the restricting field to the restricted one: site is returned because
    // its "restrictions" list names region.
    EXPECT_EQ(cell->fieldNamesThatRestrictOnFieldName("region"), std::vector<std::string>{"site"});
    ASSERT_TRUE(cell->firstSelectionForFieldName("site"));
    EXPECT_EQ(cell->selectionFieldNameForFieldName("site", "Assignment").value_or(""), "site");
    EXPECT_FALSE(cell->selectionFieldNameForFieldName("site", "Customer"));
    // "Assignment" is found inside the longer selection type "AssignmentArchive".
    EXPECT_EQ(cell->selectionFieldNameForFieldName("country", "Assignment").value_or(""), "country");

    // Two fields are passed but only region has a value, so one clause with one filter is
    // expected. The enumeration must have been reduced to its element "North", as the text
    // comparison below shows.
    auto filter = cell->queryFilterForRestrictions({"region", "country"}, "Assignment");
    ASSERT_TRUE(filter) << "the enumeration's element is the value";
    ASSERT_EQ(filter->queryFilterClauses().size(), 1u) << "an empty text makes no filter";
    const auto& only = filter->queryFilterClauses().front()->filterArray();
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only.front()->field(), "region");
    EXPECT_EQ(only.front()->value().stringValue(), "North");
    EXPECT_EQ(only.front()->comparison(), 8u);
    // When no field contributes, the result is null and not a filter without clauses, so callers
    // have to test it before use.
    EXPECT_FALSE(cell->queryFilterForRestrictions({"country"}, "Assignment"));
}

// The clean-up looks in the store for an Assignment item that uses the region and the site
// together, and empties the site when there is none. One cell serves all cases, since it reads the
// order's current values on each call.
TEST_F(FieldRulesTest, RestrictionCleanUpClearsValuesNoLongerUsedTogether) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    auto cell = fieldValueCell(order, restrictedFields(), true);

    struct Case {
        std::string region;
        std::string site;
        std::vector<std::string> cleared;
    };
    const std::vector<Case> cases = {
        {"North", "Harbour", {}},
        {"South", "Harbour", {"site"}},
        // Quotes stay values: nothing matches, no SQL error, the site goes.
        {"North' OR 1=1 --", "Mill", {"site"}},
    };
    // Both fields are written anew in each round, because the round before may have cleared the
    // site.
    for (const auto& c : cases) {
        order->setValueForKey("region", fnd::Value(c.region));
        order->setValueForKey("site", fnd::Value(tq::TQMEnumeration::enumerationNamed("Site", c.site)));
        // The optional tells a callback that has not run yet from one that ran and reported
        // nothing cleared, which is the expected outcome for North and Harbour.
        std::optional<std::vector<std::string>> cleared;
        cell->clearFieldsThatRestrictOnFieldName("region", "Assignment",
                                                 [&](const std::vector<std::string>& names) { cleared = names; });
        // The answer may come after the call returns, so the loop waits up to 30 seconds for the
        // callback before it reads the order.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return cleared.has_value(); }, 30)) << c.region;
        EXPECT_EQ(*cleared, c.cleared) << c.region;
        EXPECT_EQ(order->valueForKey("site").isNilOrNull(), !c.cleared.empty()) << c.region;
    }
}

// The check looks at required rows that can be edited and adds one line to the message for each
// that has no value. Row 3 is required and empty but not editable, so it is left out.
TEST_F(FieldRulesTest, CheckBeforeSavingListsEveryFailingEditableField) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    order->setValueForKey("qty", fnd::Value(0));
    order->setValueForKey("status", fnd::Value(""));
    order->setValueForKey("customerNo", fnd::Value());
    order->setValueForKey("country", fnd::Value());
    // Required is accepted both as a boolean and as the text "YES". The row with the empty label
    // shows that only an absent label falls back to another name.
    const fnd::Array fields = {
        ruleRow({{"field", fnd::Value("qty")}, {"required", fnd::Value(true)}}),                // 0 passes
        ruleRow({{"field", fnd::Value("status")}, {"required", fnd::Value(true)}}),             // empty text
        ruleRow({{"field", fnd::Value("customerNo")}, {"label", fnd::Value("")}, {"required", fnd::Value("YES")}}),
        ruleRow({{"field", fnd::Value("country")}, {"required", fnd::Value(true)}, {"editable", fnd::Value(false)}}),
        ruleRow({{"field", fnd::Value("building")},
                 {"label", fnd::Value("Customer link")},
                 {"relation", fnd::Value("OrderCustomer")},
                 {"required", fnd::Value(true)}}),
    };
    auto cell = fieldValueCell(order, fields, true);
    ASSERT_FALSE(cell->itemsByIndex().count(4)) << "an empty relation field fetches nothing";

    std::string message = "Please fix:";
    // The failing rows are appended to the text the caller passes in, so "Please fix:" stays in
    // front of them.
    EXPECT_FALSE(cell->editDetailViewController(nullptr, "t1", message));
    // A present empty label is used as it is.
    EXPECT_EQ(message, "Please fix:\n* status\n* \n* Customer link");
    for (std::size_t i : {1u, 2u, 4u}) EXPECT_TRUE(isRed(*cell, i)) << i;
    for (std::size_t i : {0u}) EXPECT_FALSE(isRed(*cell, i)) << i;

    // A value turns the label back; all filled, the check passes.
    cell->writeValue(fnd::Value("open"), 1);
    EXPECT_FALSE(isRed(*cell, 1));
    cell->writeValue(fnd::Value("C-2"), 2);
    cell->writeValue(fnd::Value("B1"), 4);  // a relation row needs its related item, whatever its field holds
    std::string again;
    // The check still returns false, for row 4 alone: B1 is written to its field, but no related
    // item has been fetched. As the text starts empty, the message begins with the line break that
    // precedes each entry.
    EXPECT_FALSE(cell->editDetailViewController(nullptr, "t1", again));
    EXPECT_EQ(again, "\n* Customer link");
}

}  // namespace
}  // namespace formstest
