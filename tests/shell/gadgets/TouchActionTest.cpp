// Touch actions over stored grid definitions, functions and a relationship.
#include <gtest/gtest.h>

#include "ShellStoreFixture.h"
#include "shell/TQCGridDefinitionChooser.h"
#include "statements/TQMFunctionManager.h"
#include "support/RecordedLog.h"

namespace shelltest {
namespace {

class TouchActionTest : public ShellStoreFixture {
  protected:
    void SetUp() override {
        ShellStoreFixture::SetUp();
        // The base SetUp may have stopped early, and then the store below may not be open.
        if (HasFatalFailure()) return;
        appDef("Orders", "ShellOrdersGadget", 1);
        appDef("Customers", "ShellCustomersGadget", 2);
        // The order and the customer share customerNo C1, which is what lets OrderToCustomer lead
        // from O1 to that customer.
        order = saveItem("Order", {{"code", fnd::Value("O1")}, {"customerNo", fnd::Value("C1")}});
        saveItem("Customer", {{"customerNo", fnd::Value("C1")}, {"name", fnd::Value("Acme")}});
        // The grid lists only function ids; their types are in the Function items saved below. F2,
        // the View function, comes second on purpose: a lookup that just took the first entry
        // would give F1 and be noticed.
        fnd::Array functions{fnd::Value(fnd::Dictionary{{"functionId", fnd::Value("F1")}}),
                             fnd::Value(fnd::Dictionary{{"functionId", fnd::Value("F2")}})};
        saveItem("DataGridDef", {{"dataGridDefId", fnd::Value("G1")}, {"functions", fnd::Value(functions)}});
        saveItem("Function", {{"functionId", fnd::Value("F1")}, {"functionType", fnd::Value("/Type/Edit")}});
        saveItem("Function", {{"functionId", fnd::Value("F2")}, {"functionType", fnd::Value("/Type/View")}});
    }
    // A new dictionary on each call, so a test can add or replace keys without touching another
    // test's touch.
    fnd::Dictionary gridTouch() {
        return {{"action", fnd::Value("list")},
                {"dataGridDefId", fnd::Value("G1")},
                {"functionType", fnd::Value("/Type/View")}};
    }
    std::shared_ptr<tq::TQMItem> order;
};

TEST_F(TouchActionTest, GridRouteResolvesTheRelationAndRunsOnceOnTheMainThread) {
    fnd::Dictionary touch = gridTouch();
    touch["relation"] = fnd::Value("OrderToCustomer");
    // Kept to show at the end that the call works on a copy and leaves the caller's dictionary as
    // it was.
    const fnd::Dictionary original = touch;
    registry()->executeTouchActionForItemWithSender(touch, order, fnd::Value("cell"));
    EXPECT_TRUE(recordedActionCalls().empty());  // returns at once
    drain();
    ASSERT_EQ(recordedActionCalls().size(), 1u);
    const auto& call = recordedActionCalls()[0];
    EXPECT_TRUE(call.onMainThread);
    EXPECT_EQ(call.gadget, "Orders");  // looked up with the tapped item's type
    const fnd::Value& arguments = call.arguments;
    auto item = arguments["item"].objectAs<tq::TQMItem>();
    ASSERT_TRUE(item);
    // The relation has replaced the order by its customer. Both gadgets have a "list" action, so a
    // lookup with the customer's type would have recorded "Customers" above.
    EXPECT_EQ(item->header()->type(), "Customer");
    EXPECT_FALSE(arguments.contains("relation"));
    // G1 offers F1 (/Type/Edit) and F2 (/Type/View), and the touch asks for /Type/View. The touch
    // has no closeAfterEdit, so the options get false.
    EXPECT_EQ(arguments["options"]["functionId"], fnd::Value("F2"));
    EXPECT_EQ(arguments["options"]["closeAfterEdit"], fnd::Value(false));
    EXPECT_EQ(touch, original);
}

TEST_F(TouchActionTest, GivenFunctionIdInOptionsStaysAndFunctionTypeGoes) {
    fnd::Dictionary touch = gridTouch();
    // F9 is neither in G1 nor stored. It has to come through untouched, although /Type/View alone
    // would have chosen F2.
    touch["options"] = fnd::Value(fnd::Dictionary{{"functionId", fnd::Value("F9")}});
    // Given beside the options, not in them; the action is expected to find it inside the options.
    touch["closeAfterEdit"] = fnd::Value(true);
    registry()->executeTouchActionForItemWithSender(touch, order, fnd::Value());
    drain();
    ASSERT_EQ(recordedActionCalls().size(), 1u);
    const fnd::Value& arguments = recordedActionCalls()[0].arguments;
    EXPECT_EQ(arguments["options"]["functionId"], fnd::Value("F9"));
    EXPECT_EQ(arguments["options"]["closeAfterEdit"], fnd::Value(true));
    EXPECT_FALSE(arguments.contains("functionType"));
}

TEST_F(TouchActionTest, UnmatchedTypeTakesTheFirstFunctionAndAMissingGridRunsNothing) {
    fnd::Dictionary touch = gridTouch();
    // Neither F1 nor F2 has this type, so the choice falls back to F1, the first in the grid's
    // list.
    touch["functionType"] = fnd::Value("/Type/Other");
    registry()->executeTouchActionForItemWithSender(touch, order, fnd::Value());
    drain();
    ASSERT_EQ(recordedActionCalls().size(), 1u);
    EXPECT_EQ(recordedActionCalls()[0].arguments["options"]["functionId"], fnd::Value("F1"));

    tqtest::RecordedLog log(16);
    touch["dataGridDefId"] = fnd::Value("G404");
    registry()->executeTouchActionForItemWithSender(touch, order, fnd::Value());
    drain();
    // The one call is still that of the first touch, so an unchanged size means the second ran
    // nothing.
    EXPECT_EQ(recordedActionCalls().size(), 1u);
    // Matches the logged text literally, so this string and the message have to change together.
    EXPECT_EQ(log.countContaining("CONIFIGURATION ERRROR! could not find a DataGridDef with id G404"), 1u);
}

TEST_F(TouchActionTest, PreActionTextVetoesAndEmptyTextLetsItRun) {
    tq::TQMFunctionManager::sharedInstance().registerFunction0("shellVeto", [] { return fnd::Value("locked"); });
    tq::TQMFunctionManager::sharedInstance().registerFunction0("shellNoVeto", [] { return fnd::Value(""); });
    // Without a dataGridDefId the action runs within the call. That is why the results are checked
    // here with no drain(), unlike in the grid tests.
    fnd::Dictionary touch{{"action", fnd::Value("list")}, {"preActionFunction", fnd::Value("shellVeto()")}};
    registry()->executeTouchActionForItemWithSender(touch, order, fnd::Value());
    EXPECT_TRUE(recordedActionCalls().empty());
    touch["preActionFunction"] = fnd::Value("shellNoVeto()");
    registry()->executeTouchActionForItemWithSender(touch, order, fnd::Value());
    ASSERT_EQ(recordedActionCalls().size(), 1u);
    // Compares pointers: with no relation the action gets the very order that was passed in, under
    // "item".
    EXPECT_EQ(recordedActionCalls()[0].arguments["item"].objectAs<tq::TQMItem>(), order);
}

TEST_F(TouchActionTest, OneKeyHandsTheItemItselfAndTheChooserAnswersNoneByDefault) {
    // A touch with "action" as its only key gives the action the bare item as its arguments. With
    // a second key, as in the test above, the arguments are a dictionary that holds the item under
    // "item".
    registry()->executeTouchActionForItemWithSender({{"action", fnd::Value("reorder")}}, order, fnd::Value());
    ASSERT_EQ(recordedActionCalls().size(), 1u);
    EXPECT_EQ(recordedActionCalls()[0].arguments.objectAs<tq::TQMItem>(), order);
    EXPECT_FALSE(tq::TQCGridDefinitionChooser::shared()->dataGridDefIdForDataGridDefDict(
        fnd::Value(fnd::Dictionary{{"field", fnd::Value("code")}}), order));
}

}  // namespace
}  // namespace shelltest
