// The form view's sections on screen: visibility by rules, refresh against
// reloadRow, title taps with their touch actions, the keyboard, and an
// appointment's calendar event id.
#include <gtest/gtest.h>

#include "datamodel/TQMEnumeration.h"
#include "forms/FormSeams.h"
#include "forms/FormSupport.h"
#include "forms/FormsFixture.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/formview/TQKFormViewController.h"
#include "foundation/ClassRegistry.h"
#include "foundation/NotificationCenter.h"
#include "foundation/testing/ScopedManualClock.h"
#include "shell/TQCGadget.h"
#include "shell/TQCGadgetAction.h"
#include "shell/TQCGadgetController.h"
#include "statements/TQKContext.h"
#include "store/frame/StoreFixture.h"
#include "support/RecordedLog.h"
#include "ui/Animator.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/controllers/BarButtonItem.h"
#include "uikit/TQKObjectHolder.h"

namespace formstest {
namespace {

// Answers like a device calendar that grants access: writes an event id.
class FakeCalendar : public tq::FormsCalendarWriter {
  public:
    // The write is parked in pending instead of being done here, so the test decides when the
    // calendar answers. The closure captures item and completion by value, so both stay usable
    // after this call has returned.
    void addOrUpdateActivityInCalendar(const std::shared_ptr<tq::TQMItem>& item,
                                       std::function<void(bool)> completion) override {
        pending.push_back([item, completion] {
            // An item that already carries an event id keeps it; a nil or null one gets "EV-1".
            // The id is set before completion runs, so the form can read it from the item in its
            // callback.
            if (item->valueForKey("appleEventId").isNilOrNull()) item->setValueForKey("appleEventId", fnd::Value("EV-1"));
            completion(true);
        });
    }
    // Waiting answers in request order. Running one does not remove it, so the vector's size is
    // also the number of requests made so far.
    std::vector<std::function<void()>> pending;
};

// Builds a section by copying the prototype and replacing its config whole. The copy keeps
// sections made from one prototype apart, and no label, field list or rule of the prototype's old
// config carries over.
fnd::Value formSection(const std::shared_ptr<tq::TQMItem>& prototype, fnd::Dictionary config) {
    auto section = prototype->copy();
    section->setValueForKey("config", fnd::Value(std::move(config)));
    return fnd::Value(section);
}

// Wraps each name the way a section config lists its fields: fieldsOf({"orderNo", "status"}) gives
// [{"field": "orderNo"}, {"field": "status"}].
fnd::Value fieldsOf(std::initializer_list<const char*> names) {
    fnd::Array out;
    for (const char* name : names) out.push_back(fnd::Value(fnd::Dictionary{{"field", fnd::Value(name)}}));
    return fnd::Value(out);
}

// Each run of the title touch gadget's "showCustomer" for Orders: its
// arguments and its sender.
struct TitleTouchRun {
    fnd::Value arguments;
    fnd::Value sender;
};
// The action block captures nothing, so it reports through this function-local static. The list
// outlives a test case, which is why the test clears it before each tap it counts.
std::vector<TitleTouchRun>& titleTouchRuns() {
    static std::vector<TitleTouchRun> runs;
    return runs;
}

class TitleTouchGadget : public tq::TQCGadget {
  public:
    void setup() override {
        tq::TQCGadget::setup();
        // The action is registered under the type "Order", the type of the item in the form. A
        // lookup by name and item type therefore has a match.
        registerAction(tq::TQCGadgetAction::initWithNameAndBlock(
                           "showCustomer",
                           [](const fnd::Value&, const fnd::Value& arguments, const std::optional<std::string>&,
                              const std::string&, const fnd::Value& sender, unsigned) {
                               titleTouchRuns().push_back({arguments, sender});
                               return true;
                           }),
                       "Order");
    }
};

class FormViewBehaviourTest : public FormsOverSyncFixture {
  protected:
    // A form over Orders: "Order" always, "Rush" only while status is
    // "open", and "Customer" with a touch action.
    std::shared_ptr<tq::TQMItem> orderForm(const fnd::Value& touchAction) {
        // The sections are replaced on a copy, so the item returned by stored keeps its own
        // sections.
        auto form = stored("DetailForm", "OrderForm")->copy();
        // The stored form must have at least one section, since front() on an empty array is
        // undefined. The first one serves as the pattern for the three built below.
        auto prototype = form->valueForKey("sections").array().front().objectAs<tq::TQMItem>();
        // A list with one rule: the section shows while the item's status equals "open". Changing
        // the status to "closed" and reloading hides it.
        const fnd::Value openOnly(fnd::Array{fnd::Value(fnd::Dictionary{
            {"field", fnd::Value("status")}, {"value", fnd::Value("open")}, {"comparison", fnd::Value("Equals")}})});
        fnd::Dictionary customer{{"label", fnd::Value("Customer")}, {"fields", fieldsOf({"customerNo"})}};
        // A nil action leaves the key out of the config altogether, so the section has no touch
        // action rather than an entry holding nil.
        if (!touchAction.isNil()) customer["touchAction"] = touchAction;
        // The order here fixes the indexes the tests rely on: 0 is Order, 1 is Rush and 2 is
        // Customer, as long as all three are visible.
        form->setValueForKey("sections", fnd::Value(fnd::Array{
            formSection(prototype, {{"label", fnd::Value("Order")}, {"fields", fieldsOf({"orderNo", "status"})}}),
            formSection(prototype, {{"label", fnd::Value("Rush")}, {"fields", fieldsOf({"rush"})}, {"visibilityClause", openOnly}}),
            formSection(prototype, std::move(customer)),
        }));
        return form;
    }
};

TEST_F(FormViewBehaviourTest, ASectionWhoseRulesFailGoesAndTheSectionsBelowMoveUp) {
    auto order = stored("Order", "O1");
    auto screen = push(orderForm({}), order);
    EXPECT_EQ(titles(*screen), (std::vector<std::string>{"Order", "Rush", "Customer"}));
    // Held by reference because the same map is read again after the reload, when index 1 must
    // have gone from Rush to Customer. The old position is therefore saved as a plain number
    // below.
    const auto& bars = screen->accordionView()->titleViewsByIndex();
    const double customerTop = bars.at(2)->frame().minY();

    // The status is what the Rush rule looks at. The test changes the item first and then reloads,
    // so that the rule is judged against the new value.
    order->setValueForKey("status", fnd::Value("closed"));
    screen->reloadData(false);
    // Title bars are numbered by visible sections, while sections() still counts the hidden one.
    // After this reload bars.at(1) is Customer, but sections().at(1) is Rush, which is how its
    // cell is fetched below.
    EXPECT_EQ(titles(*screen), (std::vector<std::string>{"Order", "Customer"}));
    EXPECT_LT(bars.at(1)->frame().minY(), customerTop) << "the customer section moved up";
    EXPECT_EQ(bars.at(1)->titleLabel()->text(), "Customer");

    // refresh reaches the hidden section's cell; reloadRow never sets the item.
    auto hidden = std::dynamic_pointer_cast<tq::TQKEditDetailCollectionViewCell>(screen->sections().at(1)->view);
    auto other = stored("Order", "O2");
    // Setting the item and the transaction id on the screen does not by itself reach the cells.
    // The two checks below tell reloadRow and refresh apart by which item the cells hold
    // afterwards.
    screen->setItem(other);
    screen->setTransactionId("T1");
    auto first = std::dynamic_pointer_cast<tq::TQKEditDetailCollectionViewCell>(screen->sections().at(0)->view);
    screen->reloadRow(0);
    // Compares pointers, so this proves that the cell still holds the very object it had before,
    // not an equal copy.
    EXPECT_EQ(first->item(), order);
    screen->refresh();
    EXPECT_EQ(hidden->item(), other);
    EXPECT_EQ(hidden->transactionId(), "T1");
}

TEST_F(FormViewBehaviourTest, TitleTapsToggleAndRunTheTouchActionInViewMode) {
    // With the clock under the test's control the toggle's animation stays pending until it is
    // finished by hand, so its duration can be read.
    fnd::testing::ScopedManualClock clock;
    auto order = stored("Order", "O1");
    int added = 0;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver("TQKContextItemAdded", fnd::Value(), nullptr,
                                                                      [&](const fnd::Notification&) { ++added; });
    {
        tqtest::RecordedLog log;
        auto screen = push(orderForm(fnd::Value(fnd::Dictionary{{"action", fnd::Value("showCustomer")}})), order);
        auto customer = screen->sections().at(2);
        ASSERT_TRUE(customer->expanded);
        // The count is taken just before the tap, so items that joined the context while the
        // screen was opening are not mistaken for the tap's effect.
        const int before = added;
        screen->didPressTitle(2);
        EXPECT_FALSE(customer->expanded);
        EXPECT_GT(added, before) << "the item joins the shared context";
        // No action of this name can be found in this test, so the lookup's log line is the
        // evidence that the tap tried to run it, and with which type.
        EXPECT_EQ(log.countContaining("could not find action named showCustomer (type Order)"), 1u)
            << "a one-entry action runs by name for the item's type";
        ASSERT_FALSE(ui::Animator::pendingAnimations().empty()) << "the toggle animates";
        EXPECT_DOUBLE_EQ(ui::Animator::pendingAnimations().back().duration, 0.3);
        // The first toggle is brought to its end before the form goes into edit mode, so the next
        // tap does not start in the middle of an animation.
        ui::Animator::finishAllAnimations();

        // While editing a tap only toggles.
        ui::testing::press(*screen->toolbarItem("Edit"));
        settle();
        const int editing = added;
        screen->didPressTitle(2);
        EXPECT_EQ(added, editing);
        // The log spans both taps, so the expected count is still 1: that one line comes from the
        // tap in view mode, and the tap while editing added none.
        EXPECT_EQ(log.countContaining("could not find action named showCustomer"), 1u) << "nothing runs while editing";
        ui::testing::press(*screen->toolbarItem("Cancel"));
        settle();
    }
    {
        // A new log starts from nothing, so the line written by the first form's tap cannot affect
        // the count of 0 expected here.
        tqtest::RecordedLog log;
        // This touch action has a relation but no "action" entry. It separates what a tap does in
        // any case (toggling, joining the context) from what depends on an action name.
        auto screen = push(orderForm(fnd::Value(fnd::Dictionary{{"relation", fnd::Value("OrderCustomer")}})), order);
        const int before = added;
        screen->didPressTitle(2);
        EXPECT_FALSE(screen->sections().at(2)->expanded) << "the section still toggles";
        EXPECT_GT(added, before) << "the item still joins the shared context";
        EXPECT_EQ(log.countContaining("could not find action"), 0u) << "nothing runs without an action";
    }
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(FormViewBehaviourTest, ATitleTouchActionRunsFromTheFormOrFromItsView) {
    auto& classes = fnd::ClassRegistry<tq::TQCGadget>::shared();
    // The registry is emptied first, so that the gadget added next is the one class it holds.
    classes.resetForTesting();
    classes.add<TitleTouchGadget>("TitleTouchGadget");
    // Later tests find no gadgets, however this one ends.
    struct GadgetsReset {
        // A failed ASSERT returns from the test early. A destructor still runs then, while
        // clean-up lines at the end of the body would be skipped.
        ~GadgetsReset() {
            tq::TQCGadgetController::resetForTesting();
            fnd::ClassRegistry<tq::TQCGadget>::shared().resetForTesting();
        }
    } gadgetsReset;
    // The stored definition ties the gadget to its class by name: gadgetClass has to match the
    // string given to classes.add above.
    storetest::saveReceivedItem(*store, "AppDef",
                                {{"gadgetId", fnd::Value("Orders")},
                                 {"gadgetClass", fnd::Value("TitleTouchGadget")},
                                 {"label", fnd::Value("Orders")},
                                 {"hideInNavBar", fnd::Value(false)},
                                 {"sortOrder", fnd::Value(1)}});
    // Reset once the class is registered and the definition is stored, so the controller starts
    // over with both in place.
    tq::TQCGadgetController::resetForTesting();
    auto order = stored("Order", "O1");
    struct Case {
        const char* name;
        fnd::Dictionary touchAction;
        bool fromView;  // the sender is the form's root view, else the form
    };
    // The two shapes of a touch action. With "action" alone, the item itself is the argument and
    // the form is the sender. With a relation beside it, the argument is a dictionary holding item
    // and relation, and the sender is the form's root view.
    const std::vector<Case> cases = {
        {"a named action", {{"action", fnd::Value("showCustomer")}}, false},
        {"a touch action", {{"action", fnd::Value("showCustomer")}, {"relation", fnd::Value("OrderCustomer")}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        titleTouchRuns().clear();
        auto screen = push(orderForm(fnd::Value(c.touchAction)), order);
        screen->didPressTitle(2);
        // Work queued for the main thread has to run before the actions are counted, or a run that
        // is still waiting would be missed.
        fnd::testing::drainMainQueue();
        ASSERT_EQ(titleTouchRuns().size(), 1u);
        // The sender arrives inside a holder object, not as a bare pointer, so the test asks the
        // holder what it holds.
        const auto sender = titleTouchRuns()[0].sender.objectAs<tq::TQKObjectHolder>();
        ASSERT_TRUE(sender) << "the action runs with a sender";
        if (c.fromView) {
            EXPECT_TRUE(sender->holds(screen->view().get()));
            const auto& arguments = titleTouchRuns()[0].arguments;
            ASSERT_TRUE(arguments.isDictionary());
            EXPECT_EQ(arguments["item"].objectAs<tq::TQMItem>(), order);
            EXPECT_EQ(arguments["relation"].stringValue(), "OrderCustomer");
        } else {
            // The cast selects the ui::ViewController part of the form before the comparison,
            // because the address of a base part can differ from that of the whole object.
            EXPECT_TRUE(sender->holds(static_cast<ui::ViewController*>(screen.get())));
            EXPECT_EQ(titleTouchRuns()[0].arguments.objectAs<tq::TQMItem>(), order);
        }
        // Takes this case's form off the stack, so the next case pushes its own form onto the same
        // navigation state.
        navigation->pop(false);
        settle();
    }
}

TEST_F(FormViewBehaviourTest, ASectionThatStartsCollapsedOpensAtItsMeasuredHeight) {
    fnd::testing::ScopedManualClock clock;
    // Uses the stored form as it is, where the section at index 1 starts collapsed, unlike the
    // sections built by orderForm.
    auto screen = push(stored("DetailForm", "OrderForm"), stored("Order", "O1"));
    auto customer = screen->sections().at(1);
    ASSERT_FALSE(customer->expanded);
    EXPECT_EQ(customer->view->frame().height(), 0) << "laid at 0 while collapsed";
    // The needed height is known even while the section is laid out at 0. It is saved before the
    // tap, so the end result is checked against a value that opening the section cannot have
    // changed.
    ASSERT_TRUE(screen->heightNeededByIndex().count(1));
    const double measured = screen->heightNeededByIndex().at(1);
    // Rules out a trivial match: with a measured height of 0, the last check would pass for a
    // section that never opened.
    ASSERT_GT(measured, 44);

    screen->didPressTitle(1);
    ASSERT_FALSE(ui::Animator::pendingAnimations().empty());
    EXPECT_DOUBLE_EQ(ui::Animator::pendingAnimations().back().duration, 0.3);
    // The clock moves on by the full duration of 0.3 before the animations are finished, and
    // settle then lets the remaining layout run. The final height is read after all three.
    clock.clock().advance(0.3);
    ui::Animator::finishAllAnimations();
    settle();
    EXPECT_TRUE(customer->expanded);
    EXPECT_DOUBLE_EQ(customer->view->frame().height(), measured);
}

TEST_F(FormViewBehaviourTest, FocusUnderTheKeyboardScrollsTheFieldIntoView) {
    auto order = stored("Order", "O1");
    auto screen = push(orderForm({}), order);
    auto accordion = screen->accordionView();
    auto cell = std::dynamic_pointer_cast<tq::TQKEditDetailCollectionViewCell>(screen->sections().at(2)->view);
    // A plain view stands in for a text field at the top of the cell; what matters here is its
    // position, so no editable control is needed.
    auto field = std::make_shared<ui::View>(fnd::Rect{0, 0, 100, 30});
    cell->addSubview(field);

    fnd::NotificationCenter::defaultCenter().post(ui::Keyboard::kWillShowNotification, fnd::Value(), fnd::Value());
    EXPECT_FALSE(screen->keyboardSize()) << "a will-show without an end frame changes nothing";
    // Makes the list just 300 high so that its content overflows. The two assertions below guard
    // the setup: without overflow, or with the cell near the top, the scroll checks would prove
    // nothing.
    accordion->setFrame({0, 0, 1024, 300});
    ASSERT_GT(cell->frame().minY(), 100);
    ASSERT_GT(accordion->contentSize().height, 300);
    // Calls the cell's report directly, so focus is recorded without a real control becoming first
    // responder.
    screen->collectionViewCellDidChangeFirstResponder(*cell, field);
    EXPECT_EQ(accordion->contentOffset().y, 0) << "without a keyboard nothing scrolls";
    EXPECT_EQ(screen->currentFirstResponder(), field);

    // A keyboard of 200 over a list of 300 leaves the top 100 visible. The cell starts below 100,
    // so the field in it is covered and must be scrolled up.
    ui::Keyboard::shared().showKeyboard(200);
    ASSERT_TRUE(screen->keyboardSize());
    EXPECT_EQ(accordion->contentInset().bottom, 200);
    // Focus is reported a second time, now with the keyboard up. The scroll is animated, so the
    // animations are finished before the offset is read.
    screen->collectionViewCellDidChangeFirstResponder(*cell, field);
    ui::Animator::finishAllAnimations();
    EXPECT_GT(accordion->contentOffset().y, 0) << "the field under the keyboard came into view";
    ui::Keyboard::shared().hideKeyboard();
    EXPECT_FALSE(screen->keyboardSize());
    EXPECT_EQ(accordion->contentInset().bottom, 0);
    EXPECT_EQ(screen->currentFirstResponder(), field) << "will-hide keeps the focus record";
    // The keyboard object is shared by the whole process, so its state is put back for the tests
    // that follow.
    ui::Keyboard::shared().resetForTesting();
}

TEST_F(FormViewBehaviourTest, AnAppointmentSavesWithItsCalendarEventId) {
    auto calendar = std::make_shared<FakeCalendar>();
    // Installed before Save is pressed, since that is when the form asks for the calendar entry.
    tq::FormSeams::setCalendarWriter(calendar);
    auto schema = store->itemSchemaByNameForItemType("Activity");
    ASSERT_TRUE(schema);
    auto activity = store->itemInstanceForItemSchema(schema);
    activity->setValueForKey("subject", fnd::Value("Visit"));
    // This value is what makes the item count as an appointment. The assertion below checks it
    // first, because the calendar step tested here is about appointments.
    activity->setValueForKey("activityType", fnd::Value("/Goal/activityType[Appointment]"));
    ASSERT_TRUE(tq::FormSupport::isAppointment(*activity, false));
    auto form = stored("DetailForm", "CustomerForm")->copy();
    auto prototype = form->valueForKey("sections").array().front().objectAs<tq::TQMItem>();
    form->setValueForKey("sections", fnd::Value(fnd::Array{formSection(prototype, {{"label", fnd::Value("Visit")},
                                                                                  {"fields", fieldsOf({"subject"})}})}));
    auto screen = push(form, activity);
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    ui::testing::press(*screen->toolbarItem("Save"));
    // Save has asked the calendar once and is now waiting. No submit event may exist until the
    // completion is called.
    ASSERT_EQ(calendar->pending.size(), 1u);
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0) << "nothing before the calendar answers";
    calendar->pending.front()();
    settle();
    EXPECT_EQ(activity->valueForKey("appleEventId").stringValue(), "EV-1") << "the form's item gets the id too";
    // The item is new and has no server id yet, so the stored row is looked up by the client id it
    // was created with.
    auto saved = store->itemOfType("Activity", activity->header()->clientId());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->valueForKey("appleEventId").stringValue(), "EV-1");
}

}  // namespace
}  // namespace formstest
