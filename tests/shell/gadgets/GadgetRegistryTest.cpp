// The registry built from the stored application definitions, its look-ups
// and the executions with their usage-metric records.
#include <gtest/gtest.h>

#include "ShellStoreFixture.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQCItemProperty.h"
#include "support/RecordedLog.h"

namespace shelltest {
namespace {

// Runs the gadget registry against definitions that a test first writes to the store, then checks
// which gadgets it holds, how names resolve to actions and what an execution leaves behind. Rows
// are saved before the registry is first asked for its gadgets, since a registry already built
// keeps its set until a reset. Results are read from the registry's active and last-executed
// names, from recordedActionCalls() and from the lines a RecordedLog collects. Gadgets and actions
// are compared by pointer, so a rebuilt gadget counts as a different one.
class GadgetRegistryTest : public ShellStoreFixture {
  protected:
    // Three rows yield two gadgets. The class named for "Missing" cannot be found, and its sort
    // value 1 puts it ahead of the good rows (2 and 3), so a registry that stopped at the first
    // bad row would come out empty.
    void twoGadgets() {
        appDef("Customers", "ShellCustomersGadget", 2);
        appDef("Missing", "NoSuchGadget", 1);
        appDef("Orders", "ShellOrdersGadget", 3);
    }
    // Keeps the container's own iteration order and does not sort, so comparing with an expected
    // vector checks the order as well as the content.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& [name, gadget] : registry()->gadgetsByName()) out.push_back(name);
        return out;
    }
};

TEST_F(GadgetRegistryTest, BuildsThePermittedGadgetsInSortOrderAndSkipsUnknownClasses) {
    twoGadgets();
    EXPECT_EQ(names(), (std::vector<std::string>{"Customers", "Orders"}));
    // at() throws for an absent key and the cast gives null for another class, so this proves both
    // the entry and the concrete type chosen from the stored class name.
    auto orders = std::dynamic_pointer_cast<ShellOrdersGadget>(registry()->gadgetsByName().at("Orders"));
    ASSERT_TRUE(orders);
    // The definition is attached only after the gadget's setup has run, so setup code cannot read
    // it; appDef() answers afterwards.
    EXPECT_FALSE(orders->sawAppDefInSetup);
    ASSERT_TRUE(orders->appDef());
    EXPECT_EQ(orders->appDef()->valueForKey("gadgetId").stringValue(), "Orders");
    EXPECT_EQ(orders->gadgetController(), registry());
    // No user row exists yet. The empty answer is not kept: after the save the same registry finds
    // the item without a reset.
    EXPECT_FALSE(registry()->userItem());
    saveItem("User", {{"userId", fnd::Value("user")}, {"lastName", fnd::Value("Adams")}});
    ASSERT_TRUE(registry()->userItem());
    EXPECT_EQ(registry()->userItem()->valueForKey("lastName").stringValue(), "Adams");
}

TEST_F(GadgetRegistryTest, ReadsTheStoreAHostInstalledRatherThanTheSharedOne) {
    twoGadgets();  // in the shared store
    // This second handle keeps the shared store alive while the member points to the other one,
    // and lets the last line put it back.
    const auto shared = store;
    store = std::make_shared<tq::TQMDataManager>();
    ASSERT_TRUE(store->openDatabaseWithName("HostShell"));
    // Schemas are registered on one manager at a time, so the new database needs its own before a
    // row is written to it.
    ASSERT_TRUE(storetest::registerSchemas(*store, {kShellAppDef, kShellUser, kShellSystemUser, kShellRole}));
    tq::StoreServices::setShared(store);
    appDef("Customers", "ShellCustomersGadget", 1);
    // Drops any registry built earlier, so the next look-up has to build one from the store just
    // installed. Finding "Orders" as well would mean that the shared store was still read.
    tq::TQCGadgetController::resetForTesting();
    EXPECT_EQ(names(), (std::vector<std::string>{"Customers"}));
    tq::TQCGadgetController::resetForTesting();
    store->closeDatabase();
    store = shared;
}

TEST_F(GadgetRegistryTest, RolesListingOnlyOrdersKeepOnlyOrders) {
    twoGadgets();
    saveItem("Role", {{"name", fnd::Value("clerk")}, {"includeGadgets", fnd::Value(fnd::Array{fnd::Value("Orders")})}});
    // The roles have to be loaded before the registry is built, because the permission decides
    // which gadgets it takes in. "Customers" falls out here although its row and class are both
    // good.
    store->loadRolesFromDatabase();
    EXPECT_EQ(names(), (std::vector<std::string>{"Orders"}));
}

// A role that arrives after registration narrows the rights at once; the
// registry built before keeps its gadgets until its next reset, but one the
// roles no longer permit is not shown from then on.
TEST_F(GadgetRegistryTest, ARoleArrivingLaterKeepsAGadgetItNoLongerPermitsFromShowing) {
    twoGadgets();
    EXPECT_EQ(names(), (std::vector<std::string>{"Customers", "Orders"}));
    // Both pointers are taken before the role arrives, so the counters can be read from the very
    // instances that the registry is asked to show.
    auto customers = std::dynamic_pointer_cast<ShellCustomersGadget>(registry()->gadgetsByName().at("Customers"));
    auto orders = std::dynamic_pointer_cast<ShellOrdersGadget>(registry()->gadgetsByName().at("Orders"));
    ASSERT_TRUE(customers && orders);

    // With this set, saving the role is enough to change the rights; no loadRolesFromDatabase()
    // call follows as in the test above.
    sync->synced = true;
    saveItem("Role", {{"name", fnd::Value("clerk")}, {"includeGadgets", fnd::Value(fnd::Array{fnd::Value("Orders")})}});
    EXPECT_FALSE(store->hasPermissionForGadgetId("Customers"));
    registry()->showGadgetNamed("Customers");
    // This call is the control: the 1 for Orders proves that showing works here, so the 0 for
    // Customers comes from the permission.
    registry()->showGadgetNamed("Orders");
    EXPECT_EQ(customers->shows, 0);
    EXPECT_EQ(orders->shows, 1);
    registry()->reset();
    EXPECT_EQ(names(), (std::vector<std::string>{"Orders"}));
}

TEST_F(GadgetRegistryTest, ResetKeepsTheActiveNameAndAnswersTheNewInstance) {
    twoGadgets();
    // Holding the old instance lets its counter be read after the reset. It also keeps its address
    // in use, so the new gadget cannot land there and upset the pointer comparison below.
    auto first = registry()->gadgetsByName().at("Orders");
    registry()->setActiveGadgetName("Orders");
    registry()->reset();
    EXPECT_EQ(std::dynamic_pointer_cast<ShellOrdersGadget>(first)->resets, 1);
    EXPECT_EQ(registry()->activeGadgetName(), std::optional<std::string>("Orders"));
    ASSERT_TRUE(registry()->activeGadget());
    EXPECT_NE(registry()->activeGadget(), first);

    registry()->setActiveGadgetName("Customers");
    // Restoring swaps the two names: active Customers and previous Orders become active Orders and
    // previous Customers.
    registry()->restorePreviousActiveGadget();
    EXPECT_EQ(registry()->activeGadgetName(), std::optional<std::string>("Orders"));
    EXPECT_EQ(registry()->previousActiveGadgetName(), std::optional<std::string>("Customers"));
}

TEST_F(GadgetRegistryTest, LooksUpByTypeNameQualifiedNameAndPrefersTheActiveGadget) {
    twoGadgets();
    auto r = registry();
    // The query is cut off and case is ignored on this path: "LIST?x=1" is searched as "LIST" and
    // finds "list".
    EXPECT_EQ(r->actionForTypeAndName("Order", fnd::Value("LIST?x=1"))->name(), "list");
    EXPECT_FALSE(r->actionForTypeAndName("order", fnd::Value("list")));  // types compare exactly
    EXPECT_FALSE(r->actionNamed("LIST"));                                 // names exactly here
    EXPECT_EQ(r->gadgetNameForActionNamed("list"), std::optional<std::string>("Customers"));
    r->setActiveGadgetName("Orders");
    EXPECT_EQ(r->gadgetForActionNamed("list")->name(), "Customers");  // owner search ignores the active gadget
    // The same name gives another answer here, because actionForName asks the active gadget first.
    EXPECT_EQ(r->actionForName("list"), r->gadgetsByName().at("Orders")->actionNamed("list"));
    EXPECT_EQ(r->actionNameForActionAlias("VIEW"), "/Data/action[New]/gadget[Quote]");
    EXPECT_FALSE(r->actionNamed("Orders:reorder"));  // ":" without "://" finds nothing
}

TEST_F(GadgetRegistryTest, AQualifiedLookupActivatesItsGadgetOnlyForItsOwnActions) {
    twoGadgets();
    auto r = registry();
    auto reorder = r->actionNamed("Orders://reorder?from=mail");
    ASSERT_TRUE(reorder);
    EXPECT_EQ(reorder, r->gadgetsByName().at("Orders")->actionNamed("reorder"));
    // The look-up alone has recorded this; nothing has run yet.
    EXPECT_EQ(r->gadgetNameForCurrentAction(), std::optional<std::string>("Orders"));
    r->executeActionForName("Orders://reorder?from=mail");
    EXPECT_EQ(r->activeGadgetName(), std::optional<std::string>("Orders"));
    ASSERT_EQ(recordedActionCalls().size(), 1u);
    // The function receives the name with its query and loses only the gadget part, so it can
    // still read "from=mail".
    EXPECT_EQ(recordedActionCalls()[0].name, "reorder?from=mail");

    // The Customers gadget's own action makes Customers active, whatever the
    // last qualified look-up named.
    r->executeActionForName("visit");
    EXPECT_EQ(r->activeGadgetName(), std::optional<std::string>("Customers"));
    EXPECT_EQ(r->lastExecutedActionName(), std::optional<std::string>("visit"));
}

TEST_F(GadgetRegistryTest, TheUsageRecordEscapesServerTextsAndNamesTheItem) {
    twoGadgets();
    // The value holds a quote and a backslash, as does the id below. JSON needs both escaped, so a
    // record joined from raw text would not parse.
    auto order = saveItem("Order", {{"code", fnd::Value("O\"1\\x")}});
    order->header()->setValueForKey("id", fnd::Value("id\"with\\quote"));
    tqtest::RecordedLog log(32);
    registry()->executeActionForType("Order", fnd::Value("list"),
                                     fnd::Value(std::static_pointer_cast<fnd::Object>(order)));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    const fnd::Value record = tq::TQMJsonSerialization::parseJsonString(fnd::Value(lines[0]));
    ASSERT_TRUE(record.isDictionary()) << lines[0];
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.dictionary()) keys.push_back(key);
    // The dictionary is walked in its own order, so this fixes the order of the keys too.
    // DateStamp is checked for presence only.
    EXPECT_EQ(keys, (std::vector<std::string>{"LogType", "Identifier", "ArgumentType", "ArgumentId",
                                              "ArgumentRevision", "Relationship", "DateStamp"}));
    EXPECT_EQ(record["LogType"].stringValue(), "/uxMetric/type[Action]");
    EXPECT_EQ(record["Identifier"].stringValue(), "/Data/action/list");
    EXPECT_EQ(record["ArgumentType"].stringValue(), "Order");
    EXPECT_EQ(record["ArgumentId"].stringValue(), "id\"with\\quote");
    // JSON allows an escaped slash, and parsing would hide the difference, so the raw line is
    // searched.
    EXPECT_EQ(lines[0].find("\\/"), std::string::npos);  // "/" stays as it is

    // An unknown action logs its configuration error and runs nothing.
    tqtest::RecordedLog verbose(16);
    registry()->executeActionForType("Order", fnd::Value("nothing"));
    EXPECT_EQ(verbose.countContaining("Gadget Action configuration error! could not find action named nothing (type "
                                      "Order)"),
              1u);
    EXPECT_EQ(recordedActionCalls().size(), 1u);
}

TEST_F(GadgetRegistryTest, VariantsHandTheSenderInTheirOwnPositions) {
    twoGadgets();
    auto action = registry()->gadgetsByName().at("Orders")->actionNamed("reorder");
    tqtest::RecordedLog log(32);
    // The sender is passed fourth and comes back as the call's arguments, while the type stays
    // "Order".
    EXPECT_TRUE(action->executeFunctionWithTypeAndRelation("Order", std::string("rel"), "reorder",
                                                           fnd::Value("button"), 0));
    ASSERT_EQ(recordedActionCalls().size(), 1u);
    EXPECT_EQ(recordedActionCalls()[0].arguments, fnd::Value("button"));
    const fnd::Value record = tq::TQMJsonSerialization::parseJsonString(fnd::Value(log.lines().at(0)));
    // The argument is plain text and no item, so the record states the lack of a revision in words
    // and keeps the key.
    EXPECT_EQ(record["ArgumentRevision"].stringValue(), "Not specified");
    EXPECT_EQ(record["Relationship"].stringValue(), "rel");

    // This variant hands the sender on in the type position instead.
    EXPECT_TRUE(action->executeFunctionWithSender(fnd::Value("button"), fnd::Value(), std::nullopt,
                                                  tq::TQCGadgetAction::kKeepActiveGadget, "reorder"));
    EXPECT_EQ(recordedActionCalls()[1].type, "button");

    tq::TQCItemProperty::registerClasses();
    auto property = std::make_shared<tq::TQCItemProperty>();
    property->setValueForKey("itemType", fnd::Value("Order"));
    property->setValueForKey("action", fnd::Value("reorder"));
    property->setValueForKey("relationship", fnd::Value("OrderToCustomer"));
    // The property supplies the whole call: itemType becomes the type, action the name to look up
    // and relationship the relation.
    registry()->executeActionWithItemPropery(*property, fnd::Value(), 0);
    ASSERT_EQ(recordedActionCalls().size(), 3u);
    EXPECT_EQ(recordedActionCalls()[2].type, "Order");
    EXPECT_EQ(recordedActionCalls()[2].relation, std::optional<std::string>("OrderToCustomer"));

    // An action without a function answers false and still logs its record.
    auto bare = tq::TQCGadgetAction::initWithName("bare");
    EXPECT_FALSE(bare->executeFunctionWithArguments(fnd::Value()));
    // Two direct executions, one through the property and the bare one make four. A record
    // therefore does not prove that a function ran.
    EXPECT_EQ(log.count("{\"LogType\""), 4u);
}

TEST_F(GadgetRegistryTest, ShorthandRunsForAStoredItemOnly) {
    twoGadgets();
    saveItem("Order", {{"code", fnd::Value("O2")}});
    registry()->executeShortHandActionForArray(
        fnd::Value(fnd::Array{fnd::Value("reorder"), fnd::Value("Order"), fnd::Value("O2")}));
    // Action and type are good, but no order has the code "O9", so nothing runs.
    registry()->executeShortHandActionForArray(
        fnd::Value(fnd::Array{fnd::Value("reorder"), fnd::Value("Order"), fnd::Value("O9")}));
    registry()->executeShortHandActionForArray(fnd::Value(fnd::Array{fnd::Value("reorder"), fnd::Value("Order")}));
    drain();
    ASSERT_EQ(recordedActionCalls().size(), 1u);
    // The function gets the item found for the key, not the text "O2".
    auto item = recordedActionCalls()[0].arguments.objectAs<tq::TQMItem>();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->valueForKey("code").stringValue(), "O2");
}

}  // namespace
}  // namespace shelltest
