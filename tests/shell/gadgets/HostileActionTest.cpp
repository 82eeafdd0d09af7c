// Hostile action names and arguments, as synced definitions hand them to the
// registry built from the stored application definitions: every execution
// path refuses what it cannot resolve the same way, and wrong-typed arguments
// of a known action never reach it in their wrong type.
#include <gtest/gtest.h>

#include <functional>

#include "ShellStoreFixture.h"
#include "datamodel/TQCItemProperty.h"
#include "support/RecordedLog.h"

namespace shelltest {
namespace {

// Feeds the registry names, touch actions and shorthands that do not resolve or have the wrong
// types, and checks that nothing runs, or that a known action runs once with usable arguments. The
// fixture stores two gadgets, an order with its customer, and grid definitions both well formed
// and malformed. Each table row starts one execution, and its effect is read after drain() from
// the recorded calls, the log and the registry's names. Recorded calls pile up across rows, so the
// test that expects some clears them first.
class HostileActionTest : public ShellStoreFixture {
  protected:
    void SetUp() override {
        ShellStoreFixture::SetUp();
        // A fatal failure in the base set-up does not leave this function by itself, so the check
        // keeps rows from being saved after one.
        if (HasFatalFailure()) return;
        appDef("Orders", "ShellOrdersGadget", 1);
        appDef("Customers", "ShellCustomersGadget", 2);
        order = saveItem("Order", {{"code", fnd::Value("O1")}, {"customerNo", fnd::Value("C1")}});
        saveItem("Customer", {{"customerNo", fnd::Value("C1")}, {"name", fnd::Value("Acme")}});
        // G1 is the well-formed grid: its single entry refers by functionId to the Function row
        // saved next.
        saveItem("DataGridDef", {{"dataGridDefId", fnd::Value("G1")},
                                 {"functions", fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{
                                                   {"functionId", fnd::Value("F1")}})})}});
        saveItem("Function", {{"functionId", fnd::Value("F1")}, {"functionType", fnd::Value("/Type/View")}});
        // Grid definitions whose function list is not a list of entries.
        saveItem("DataGridDef", {{"dataGridDefId", fnd::Value("GObject")},
                                 {"functions", fnd::Value(fnd::Dictionary{{"functionId", fnd::Value("F1")}})}});
        // A number, a list and a null: none of these entries can hold a functionId.
        saveItem("DataGridDef",
                 {{"dataGridDefId", fnd::Value("GNumbers")},
                  {"functions", fnd::Value(fnd::Array{fnd::Value(1), fnd::Value(fnd::Array{}), fnd::Value()})}});
    }
    // Passed to every row; the second test compares it by pointer with the item the action
    // receives.
    std::shared_ptr<tq::TQMItem> order;
};

// One way to start an action. The callback gets the registry and the stored order, and rows that
// need no item leave that parameter unnamed.
struct HostileActionRow {
    const char* why;
    std::function<void(tq::TQCGadgetController&, const std::shared_ptr<tq::TQMItem>&)> run;
};

TEST_F(HostileActionTest, UnknownActionsOnEveryPathLogOneLineAndRunNothing) {
    tq::TQCItemProperty::registerClasses();
    const fnd::Value sender("cell");
    // The rows fail for different reasons, such as an unknown action or gadget, an empty name, a
    // wrong type or a missing key, yet the loop expects the same outcome from each.
    const std::vector<HostileActionRow> rows = {
        {"by type", [](auto& r, auto&) { r.executeActionForType("Order", fnd::Value("nothing")); }},
        {"by type, a name that is an object",
         [](auto& r, auto&) { r.executeActionForType("", fnd::Value(fnd::Dictionary{{"a", fnd::Value(1)}})); }},
        {"by type, an empty name", [](auto& r, auto&) { r.executeActionForType("Order", fnd::Value("")); }},
        {"by name", [](auto& r, auto&) { r.executeActionForName("nothing"); }},
        {"by name, an unknown gadget", [](auto& r, auto&) { r.executeActionForName("Nobody://list"); }},
        {"by name, an unknown action of a gadget", [](auto& r, auto&) { r.executeActionForName("Orders://nothing"); }},
        {"with relation and options",
         [&](auto& r, auto&) {
             r.executeActionForTypeWithRelationAndOptions("Order", fnd::Value("nothing"), fnd::Value(),
                                                          std::string("OrderToCustomer"), sender, 0);
         }},
        {"with relation", [&](auto& r, auto&) { r.executeActionForTypeAndRelation("Order", std::nullopt,
                                                                                    fnd::Value("nothing"), sender); }},
        {"for an item", [&](auto& r, auto& item) { r.executeActionForItem(item, std::nullopt, "nothing", sender); }},
        {"for an item property",
         [&](auto& r, auto&) {
             auto property = std::make_shared<tq::TQCItemProperty>();
             property->setValueForKey("itemType", fnd::Value("Order"));
             property->setValueForKey("action", fnd::Value("nothing"));
             r.executeActionWithItemPropery(*property, sender, 0);
         }},
        {"a touch action whose action is a number",
         [&](auto& r, auto& item) { r.executeTouchActionForItemWithSender({{"action", fnd::Value(42)}}, item, sender); }},
        {"a touch action whose action is a list",
         [&](auto& r, auto& item) {
             // The list holds "list", the name of a real action. Unwrapping it would run
             // something, so the row shows that a list does not count as a name.
             r.executeTouchActionForItemWithSender(
                 {{"action", fnd::Value(fnd::Array{fnd::Value("list")})}, {"options", fnd::Value("x")}}, item, sender);
         }},
        {"a touch action without an action",
         [&](auto& r, auto& item) {
             r.executeTouchActionForItemWithSender({{"closeAfterEdit", fnd::Value(true)}}, item, sender);
         }},
        {"a touch action on the grid route",
         [&](auto& r, auto& item) {
             // Grid and function type both match stored rows, so the unknown name is the only
             // reason to refuse.
             r.executeTouchActionForItemWithSender({{"action", fnd::Value("nothing")},
                                                    {"dataGridDefId", fnd::Value("G1")},
                                                    {"functionType", fnd::Value("/Type/View")}},
                                                   item, sender);
         }},
        {"a shorthand", [](auto& r, auto&) {
             // Type and key name the stored order, so here too only the action is unknown.
             r.executeShortHandActionForArray(
                 fnd::Value(fnd::Array{fnd::Value("nothing"), fnd::Value("Order"), fnd::Value("O1")}));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto registry = tq::TQCGadgetController::sharedInstance();
        // Both names get known values before each row, so a row that changes one is caught and
        // none inherits state from the row before.
        registry->setActiveGadgetName(std::string("Customers"));
        registry->setLastExecutedActionName(std::string("before"));
        // Opened for each row after the names are set, so the count below belongs to this row
        // alone.
        tqtest::RecordedLog log(16);
        row.run(*registry, order);
        // Comes before the checks, so that a call or log line from work put off by a path is
        // counted too.
        drain();
        EXPECT_TRUE(recordedActionCalls().empty());
        // A count of 0 would be a silent refusal, and 2 a failure reported twice on its way
        // through the registry.
        EXPECT_EQ(log.countContaining("Gadget Action configuration error! could not find action named"), 1u);
        EXPECT_EQ(registry->activeGadgetName(), std::optional<std::string>("Customers"));
        EXPECT_EQ(registry->lastExecutedActionName(), std::optional<std::string>("before"));
    }
}

TEST_F(HostileActionTest, WrongTypedArgumentsOfAKnownActionRunItOnceWithSaneValues) {
    struct Row {
        const char* why;
        fnd::Dictionary touch;
        fnd::Value functionId;  // what the options hand on (nil: no options)
    };
    // Each row names the known action "list", so it has to run. Broken neighbours do not spoil a
    // good grid id: with a functionType of 7, or a dataGridDef that is a list, G1 still leads to
    // F1.
    const std::vector<Row> rows = {
        {"options that are text, a relation that is a number",
         {{"action", fnd::Value("list")}, {"dataGridDefId", fnd::Value("G1")}, {"functionType", fnd::Value(7)},
          {"options", fnd::Value("x")}, {"relation", fnd::Value(5)}},
         fnd::Value("F1")},
        {"a grid whose functions are an object",
         {{"action", fnd::Value("list")}, {"dataGridDefId", fnd::Value("GObject")},
          {"functionType", fnd::Value("/Type/View")}},
         fnd::Value()},
        {"a grid whose functions are not entries",
         {{"action", fnd::Value("list")}, {"dataGridDefId", fnd::Value("GNumbers")},
          {"functionType", fnd::Value("/Type/View")}},
         fnd::Value()},
        {"a grid definition that is a list",
         {{"action", fnd::Value("list")}, {"dataGridDef", fnd::Value(fnd::Array{})},
          {"dataGridDefId", fnd::Value("G1")}, {"functionType", fnd::Value(fnd::Dictionary{})}},
         fnd::Value("F1")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        recordedActionCalls().clear();
        registry()->executeTouchActionForItemWithSender(row.touch, order, fnd::Value());
        drain();
        ASSERT_EQ(recordedActionCalls().size(), 1u);
        // This refers into the recorded list, so it holds only until that list is cleared or
        // grows.
        const fnd::Value& arguments = recordedActionCalls()[0].arguments;
        EXPECT_EQ(arguments["item"].objectAs<tq::TQMItem>(), order);
        if (row.functionId.isNil()) {
            // No options at all and options without a functionId are both accepted here.
            EXPECT_FALSE(arguments.contains("options") && arguments["options"].contains("functionId"));
        } else {
            // In the first row the touch action's own options are the text "x"; the action must
            // still be given a dictionary.
            EXPECT_TRUE(arguments["options"].isDictionary());
            EXPECT_EQ(arguments["options"]["functionId"], row.functionId);
        }
    }
    // A shorthand of the wrong shape or wrong types does nothing.
    recordedActionCalls().clear();
    // The shapes are two elements, bare text, and three elements whose type and key are
    // containers. Each names the real action "list", so one that got through would leave a call.
    for (const fnd::Value& shorthand :
         {fnd::Value(fnd::Array{fnd::Value("list"), fnd::Value("Order")}), fnd::Value("list"),
          fnd::Value(fnd::Array{fnd::Value("list"), fnd::Value(fnd::Array{}), fnd::Value(fnd::Dictionary{})})})
        registry()->executeShortHandActionForArray(shorthand);
    // Without this, an empty list could just mean that work was still waiting.
    drain();
    EXPECT_TRUE(recordedActionCalls().empty());
}

}  // namespace
}  // namespace shelltest
