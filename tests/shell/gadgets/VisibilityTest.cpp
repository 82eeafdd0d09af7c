// Visibility values evaluated against stored items and the signed-in user.
#include <gtest/gtest.h>

#include <functional>

#include "ShellStoreFixture.h"
#include "datamodel/TQMDefinition.h"
#include "shell/TQCVisibilityManager.h"
#include "store/StoreTestSupport.h"
#include "statements/TQMFunctionManager.h"

namespace shelltest {
namespace {

using tq::TQCVisibilityManager;

// A null comparison leaves the key out of the rule, which puts the default comparison to the test.
fnd::Value visRule(const char* field, const char* value, const char* comparison) {
    fnd::Dictionary rule{{"field", fnd::Value(field)}, {"value", fnd::Value(value)}};
    if (comparison) rule["comparison"] = fnd::Value(comparison);
    return fnd::Value(rule);
}

class VisibilityTest : public ShellStoreFixture {
  protected:
    void SetUp() override {
        ShellStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        saveItem("User", {{"userId", fnd::Value("user")}, {"lastName", fnd::Value("Adams")}});
        // The status equals the user's last name, so a rule can be met both by the literal "Adams"
        // and by "User.lastName". customerNo stays unset for the IsNull and NotNull cases.
        order = saveItem("Order", {{"code", fnd::Value("O1")}, {"status", fnd::Value("Adams")}});
        // The function manager is shared by the process. The three results stand for the three
        // outcomes a function rule can have: a NO, a YES and something that is neither.
        auto& functions = tq::TQMFunctionManager::sharedInstance();
        functions.registerFunction0("shellNo", [] { return fnd::Value(false); });
        functions.registerFunction0("shellYes", [] { return fnd::Value(true); });
        functions.registerFunction0("shellText", [] { return fnd::Value("text"); });
    }
    std::shared_ptr<tq::TQMItem> order;
};

// Rules are taken one after the other. A function that gives false hides the item, even after a
// rule that held; one that gives true shows it at once, so in {yes, failing} the failing rule no
// longer counts. Any other result just passes on to the next rule: in {text, failing} the item is
// hidden by the second rule, not by the text.
TEST_F(VisibilityTest, RuleListsDecideInOrder) {
    const fnd::Value matching = visRule("status", "Adams", "Equals");
    const fnd::Value no = fnd::Value(fnd::Dictionary{{"function", fnd::Value("shellNo")}});
    const fnd::Value yes = fnd::Value(fnd::Dictionary{{"function", fnd::Value("shellYes")}});
    const fnd::Value text = fnd::Value(fnd::Dictionary{{"function", fnd::Value("shellText")}});
    const fnd::Value failing = visRule("status", "Baker", "Equals");
    struct Case {
        const char* name;
        fnd::Array rules;
        bool invert, shown;
    };
    // "shellText()" is no field of Order, so it is evaluated as a statement and its result "text"
    // is compared with the rule's value. Those rules give no comparison and are treated as Equals.
    // Inverting also turns round the answer of a list without rules, from shown to hidden.
    const std::vector<Case> cases = {
        {"empty", {}, false, true},
        {"empty inverted", {}, true, false},
        {"User. value", {visRule("status", "User.lastName", "Equals")}, false, true},
        {"function NO first", {no, matching}, false, false},
        {"function NO second", {matching, no}, false, false},
        {"function YES first decides", {yes, failing}, false, true},
        {"text result holds", {text, failing}, false, false},
        {"statement field", {visRule("code", "O1", "Equals"), visRule("shellText()", "text", nullptr)}, false, true},
        {"statement field differs", {visRule("shellText()", "other", nullptr)}, false, false},
        {"statement NotEquals", {visRule("code", "O2", "NotEquals")}, false, true},
        {"IsNull", {fnd::Value(fnd::Dictionary{{"field", fnd::Value("customerNo")},
                                               {"comparison", fnd::Value("IsNull")}})},
         false, true},
        {"NotNull", {fnd::Value(fnd::Dictionary{{"field", fnd::Value("customerNo")},
                                                {"comparison", fnd::Value("NotNull")}})},
         false, false},
    };
    // Calls evaluateRules directly because the inversion is a parameter there, while
    // evaluateVisibility takes it from the value.
    for (const auto& c : cases)
        EXPECT_EQ(TQCVisibilityManager::evaluateRules(fnd::Value(c.rules), order, nullptr, nullptr, c.invert), c.shown)
            << c.name;
    // No value shows; a value that is there but is no rule list hides.
    EXPECT_TRUE(TQCVisibilityManager::evaluateVisibility(fnd::Value(), order));
    EXPECT_FALSE(TQCVisibilityManager::evaluateVisibility(fnd::Value("anything"), order));
}

// A rule on the user's own value narrows: where the user lacks that value
// (no User item, no such value, an empty one) it holds for no item, with any
// comparison, also for an item whose own value is missing or empty.
TEST_F(VisibilityTest, ARuleOnTheUsersOwnValueHoldsOnlyWhereTheUserHasIt) {
    auto blank = saveItem("Order", {{"code", fnd::Value("O2")}, {"status", fnd::Value("")}});
    // Has no status at all, so together with the other two orders a rule meets both a filled and a
    // missing field.
    auto unset = saveItem("Order", {{"code", fnd::Value("O3")}});
    auto user = store->getUser();
    ASSERT_TRUE(user);
    // True as soon as one of the three orders is shown, so a single EXPECT_FALSE on it covers them
    // all.
    const auto showsAny = [&](const char* value, const char* comparison) {
        const fnd::Value rules(fnd::Array{visRule("status", value, comparison)});
        for (const auto& item : {order, blank, unset})
            if (TQCVisibilityManager::evaluateVisibility(rules, item)) return true;
        return false;
    };
    // The user's value there and matching: shown.
    EXPECT_TRUE(showsAny("User.lastName", "Equals"));

    // The cases run in order on the same user and their changes add up: the first needs the user
    // as stored, the second changes the last name, and the third deletes the item. A case that
    // needs the user has to stand before the last one.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<const char*> values;
    };
    // nickName is not in the User schema, so it is missing even while the user exists. In the last
    // case userId is tried too, since it had a value up to the deletion.
    const std::vector<Case> cases = {
        {"no such value", [] {}, {"User.nickName"}},
        {"empty value",
         [&] {
             user->setValueForKey("lastName", fnd::Value(""));
             ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(user)}));
         },
         {"User.lastName"}},
        {"no User item",
         [&] {
             ASSERT_TRUE(store->deleteItem(user));
             store->clearCachcedUser();  // the user is cached until told
         },
         {"User.lastName", "User.userId"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // An ASSERT inside arrange leaves only the lambda, so the test has to stop here itself.
        ASSERT_FALSE(HasFatalFailure());
        // NotEquals is the telling half: "Adams" does differ from a missing value, so a plain
        // comparison would show O1 to a user without that value.
        for (const char* value : c.values)
            for (const char* comparison : {"Equals", "NotEquals"}) {
                EXPECT_FALSE(showsAny(value, comparison)) << value << " " << comparison;
                // Inverting does not turn "no value to compare" into "everyone".
                EXPECT_FALSE(TQCVisibilityManager::evaluateRules(
                    fnd::Value(fnd::Array{visRule("status", value, comparison)}), order, nullptr, nullptr, true))
                    << value << " " << comparison << " inverted";
            }
        // An absent rule still shows everything.
        EXPECT_TRUE(TQCVisibilityManager::evaluateVisibility(fnd::Value(fnd::Array{}), order));
        // A dictionary without a visibility entry sets no condition, so the item loads even with
        // no user there.
        EXPECT_TRUE(TQCVisibilityManager::shouldLoadItemForDict(order, fnd::Value(fnd::Dictionary{})));
    }
    // Confirms that the last case really took the user away, and that its checks did not run on a
    // cached one.
    EXPECT_FALSE(store->getUser());
}

// The user's value is there but of a kind no text of an item can be (a
// list, an object) or only blank: the rule narrows to no item, as for a
// missing value, whether the item has the field or the field is a statement.
TEST_F(VisibilityTest, ARuleOnAUsersValueOfTheWrongKindHoldsForNoItem) {
    auto blank = saveItem("Order", {{"code", fnd::Value("O2")}, {"status", fnd::Value("")}});
    auto unset = saveItem("Order", {{"code", fnd::Value("O3")}});
    auto user = store->getUser();
    ASSERT_TRUE(user);
    // None of these values can equal a text field in a meaningful way, yet NotEquals would hold
    // for each if they were simply compared. Four values, two fields, two comparisons and three
    // orders make 48 checks, and every one has to hide.
    for (const fnd::Value& own : {fnd::Value(fnd::Array{}), fnd::Value(fnd::Dictionary{}), fnd::Value("  "),
                                  fnd::Value(fnd::Array{fnd::Value("")})}) {
        SCOPED_TRACE(own.description());
        // Set on the object and not saved. The checks depend on the rules reading this same cached
        // user; with the stored "Adams" the first Equals would show O1.
        user->setValueForKey("lastName", own);
        // Order has "status" but not "noSuchField", so the second name takes the path of a
        // statement.
        for (const char* field : {"status", "noSuchField"})
            for (const char* comparison : {"Equals", "NotEquals"})
                for (const auto& item : {order, blank, unset})
                    EXPECT_FALSE(TQCVisibilityManager::evaluateVisibility(
                        fnd::Value(fnd::Array{visRule(field, "User.lastName", comparison)}), item))
                        << field << " " << comparison << " " << item->valueForKey("code").stringValue();
    }
}

TEST_F(VisibilityTest, HintsTestRightsRolesAndTheUsersItems) {
    // Customer may be written and Order only read, so the two items differ in just the right that
    // the role hint tests.
    saveItem("Role", {{"name", fnd::Value("clerk")},
                      {"writeableItemTypes", fnd::Value(fnd::Array{fnd::Value("Customer")})},
                      {"readOnlyItemTypes", fnd::Value(fnd::Array{fnd::Value("Order")})}});
    // Saving the role is not enough for the hint below: the store's rights come from the roles it
    // has loaded.
    store->loadRolesFromDatabase();
    auto customer = saveItem("Customer", {{"customerNo", fnd::Value("C1")}});
    const fnd::Value roleHint(fnd::Dictionary{{"visibilityHint", fnd::Value("role")}});
    // Read access alone does not satisfy the role hint; the type has to be writeable.
    EXPECT_FALSE(TQCVisibilityManager::evaluateVisibility(roleHint, order));
    EXPECT_TRUE(TQCVisibilityManager::evaluateVisibility(roleHint, customer));

    // The rule is tested on the user's own item, not on the order. lastName is "Adams", so it
    // holds, and the inversion turns shown into hidden.
    const fnd::Value userHint(fnd::Dictionary{
        {"visibilityHint", fnd::Value("user")},
        {"visibility", fnd::Value(R"([{"itemType":"User","field":"lastName","value":"Adams","comparison":"Equals"}])")},
        {"invertVisibility", fnd::Value(true)}});
    EXPECT_FALSE(TQCVisibilityManager::evaluateVisibility(userHint, order));
    const fnd::Value brokenJson(fnd::Dictionary{{"visibilityHint", fnd::Value("user")},
                                                {"visibility", fnd::Value("[not json")}});
    // User rules that do not parse say nothing about whom to show: hidden.
    EXPECT_FALSE(TQCVisibilityManager::evaluateVisibility(brokenJson, order));
    // A role type hint that names no role type is not met by anyone.
    EXPECT_FALSE(TQCVisibilityManager::doesContainRoleTypeForDict(
        fnd::Value(fnd::Dictionary{{"visibilityHint", fnd::Value("roleType")}})));
}

// The stored roles cannot be read (a scan cut at its time limit): a rule
// for users without a role holds no more than one for users with it.
TEST_F(VisibilityTest, ACutReadOfTheRolesHoldsNoRoleRule) {
    // The role has a name but no roleType, and the rules below still find it by "clerk".
    saveItem("Role", {{"name", fnd::Value("clerk")}});
    const auto schema = store->itemSchemaByNameForItemType("Role");
    ASSERT_TRUE(schema);
    // Writes R1 to R20000 straight into the table in one statement. That is quick to set up, yet
    // gives the read of the roles enough rows to run into its time limit.
    ASSERT_TRUE(store->executeUpdateQuery(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) insert into " +
        schema->tableName() + " (h_clientId, h_id, name) select 'R' || i, 'R' || i, 'r' || i from n"));
    const auto rule = [](const char* comparison) {
        return fnd::Value(fnd::Dictionary{{"roleType", fnd::Value("clerk")}, {"comparison", fnd::Value(comparison)}});
    };
    {
        // Holds for this block only. If a cut read counted as "no such role", NotEquals would be
        // true here and would show things to a user who does have the role.
        storetest::ScopedReadTimeLimit limit(1e-6);
        EXPECT_FALSE(TQCVisibilityManager::doesContainRoleTypeForDict(rule("NotEquals")));
        EXPECT_FALSE(TQCVisibilityManager::doesContainRoleTypeForDict(rule("Equals")));
    }
    // The same rules with the full read: clerk is found among the many others, so the answers now
    // differ. This also shows that the cut read was not kept as the list of roles.
    EXPECT_FALSE(TQCVisibilityManager::doesContainRoleTypeForDict(rule("NotEquals")));
    EXPECT_TRUE(TQCVisibilityManager::doesContainRoleTypeForDict(rule("Equals")));
}

TEST_F(VisibilityTest, TemplateDefinitionIsTheOneWhoseMatchHolds) {
    // With no definition stored there is nothing to choose, and the result is empty.
    EXPECT_FALSE(TQCVisibilityManager::templateDefForItem(order));
    auto members = [](const char* status) {
        return fnd::Dictionary{{"itemType", fnd::Value("Order")},
                               {"itemMatch", fnd::Value(fnd::Array{visRule("status", status, "Equals")})}};
    };
    // Both definitions are for Order and differ only in their match. The one that does not fit is
    // registered first and has the lower key, so taking the first by either order would give
    // "Baker".
    definition("templateDef", "A-baker", members("Baker"));
    definition("templateDef", "B-adams", members("Adams"));
    auto chosen = TQCVisibilityManager::templateDefForItem(order);
    ASSERT_TRUE(chosen);
    // Reads the first rule of the chosen definition; its value tells which of the two it was.
    EXPECT_EQ(chosen->valueForKey("itemMatch")[0]["value"], fnd::Value("Adams"));
}

TEST_F(VisibilityTest, HostileVisibilityValuesDecideWithoutHarm) {
    const fnd::Value matching = visRule("status", "Adams", "Equals");
    // Long enough to show up a cost or a depth that grows badly with the number of rules. All of
    // them hold, so none ends the list early.
    fnd::Array manyRules(100000, matching);
    // The brackets balance, 100000 open and 100000 closed, so it is the depth and not a syntax
    // error that the reader has to refuse.
    std::string deepJson(100000, '[');
    deepJson += std::string(100000, ']');
    struct Row {
        const char* why;
        fnd::Value visibility;
        bool shown;
    };
    // Wraps the rules in a user hint, so the rows using it go through the reading of rules for the
    // user's item.
    const auto userRules = [](fnd::Value rules) {
        return fnd::Value(fnd::Dictionary{{"visibilityHint", fnd::Value("user")}, {"visibility", std::move(rules)}});
    };
    // Only an absent value or an empty list shows everyone; a value that is
    // there but is no rule list (or text of one) hides, never shows to all.
    const std::vector<Row> rows = {
        {"a number", fnd::Value(5), false},
        {"text", fnd::Value("status"), false},
        {"null", fnd::Value(fnd::Null{}), true},
        {"rules that are numbers, nulls and text",
         fnd::Value(fnd::Array{fnd::Value(1), fnd::Value(), fnd::Value("x"), fnd::Value(fnd::Array{})}), true},
        {"a rule whose field is a number and value an object",
         fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{{"field", fnd::Value(5)},
                                                          {"value", fnd::Value(fnd::Dictionary{})}})}),
         false},
        {"an unknown function", fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{
                                    {"function", fnd::Value("noSuchFunction")}}), matching}),
         true},
        {"a function without parameters given an argument",
         fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{{"function", fnd::Value("shellNo")},
                                                          {"args", fnd::Value(5)}})}),
         true},
        {"a hint that is a number",
         fnd::Value(fnd::Dictionary{{"visibilityHint", fnd::Value(3)}, {"visibility", fnd::Value(7)}}), false},
        {"a hint whose rule list is text that holds no list",
         fnd::Value(fnd::Dictionary{{"visibility", fnd::Value(R"({"field":"status","value":"Adams"})")}}), false},
        {"a role type that is an object",
         fnd::Value(fnd::Dictionary{{"visibilityHint", fnd::Value("roleType")},
                                    {"roleType", fnd::Value(fnd::Dictionary{})}}),
         false},
        // Deeper than the JSON reader takes: text that does not parse, so hidden.
        {"user rules nested a hundred thousand deep as JSON text", userRules(fnd::Value(deepJson)), false},
        {"user rules that are a number", userRules(fnd::Value(5)), false},
        {"user rules whose text is an object", userRules(fnd::Value("{}")), false},
        {"user rules that are empty text", userRules(fnd::Value("")), false},
        {"user rules that are an empty list as text", userRules(fnd::Value("[]")), true},
        {"user rules that are null", userRules(fnd::Value(fnd::Null{})), true},
        {"a hundred thousand rules that hold", fnd::Value(manyRules), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(TQCVisibilityManager::evaluateVisibility(row.visibility, order), row.shown);
    }
}

// The server often sends a rule list as its JSON text: the text decides
// exactly as the list it holds, wherever a rule list is read; only text that
// holds no list (or hint dictionary, where one may stand) hides.
TEST_F(VisibilityTest, JsonTextOfARuleListDecidesAsTheListDoes) {
    // The order's status is "Adams", so this list shows it and the next one hides it. Rows built
    // on the failing text prove that wrapped text is really read, and not just let through.
    const std::string holds = R"([{"field": "status", "value": "Adams", "comparison": "Equals"}])";
    const std::string fails = R"([{"field": "status", "value": "Baker", "comparison": "Equals"}])";
    struct Row {
        const char* why;
        std::string text;
        bool shown;
        // False for the hint dictionaries: they can stand as a whole visibility value, but not
        // where a hint expects its list of rules.
        bool ruleList;  // also stands as a hint's or a template's rule list
    };
    // In the user hint the rules are text within text, so they are parsed twice, and the rule has
    // no comparison and counts as Equals. In the inverted hint the rule holds, which the inversion
    // turns into hidden. "5" and the quoted "status" are valid JSON, but hold no list and so hide
    // like broken text.
    const std::vector<Row> rows = {
        {"a list that holds", holds, true, true},
        {"a list that fails", fails, false, true},
        {"an empty list", "[]", true, true},
        {"a list wrapped in whitespace", " \n\t" + holds + "\r\n ", true, true},
        {"a failing list wrapped in whitespace", "  " + fails + "\n", false, true},
        {"a list after a byte order mark", "\xEF\xBB\xBF" + holds, true, true},
        {"a hint dictionary", R"({"visibility": )" + holds + "}", true, false},
        {"an inverted hint dictionary", R"({"visibility": )" + holds + R"(, "invertVisibility": true})", false, false},
        {"a user hint with its rules nested as text",
         R"({"visibilityHint": "user", "visibility": "[{\"itemType\": \"User\", \"field\": \"lastName\", \"value\": \"Adams\"}]"})",
         true, false},
        {"text that is no JSON", "[not json", false, true},
        {"JSON that is a number", "5", false, true},
        {"JSON that is text", R"("status")", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const fnd::Value text(row.text);
        EXPECT_EQ(TQCVisibilityManager::evaluateVisibility(text, order), row.shown);
        // The same text again one level down, under "visibility" of a dictionary and through
        // shouldLoadItemForDict. Both ways of reading have to agree.
        if (row.ruleList)
            EXPECT_EQ(
                TQCVisibilityManager::shouldLoadItemForDict(order, fnd::Value(fnd::Dictionary{{"visibility", text}})),
                row.shown);
    }
}

}  // namespace
}  // namespace shelltest
