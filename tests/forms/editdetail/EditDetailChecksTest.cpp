// The edit detail form's checks and its opening rules: every section is
// asked on save, a failed commit keeps the edits and the transaction, and a
// form opened without an item makes one from its create options and defaults.
#include <gtest/gtest.h>

#include <future>

#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItemSchema.h"
#include "forms/FormSeams.h"
#include "forms/FormsFixture.h"
#include "forms/TQKEditDetailCollectionViewCell.h"
#include "forms/editdetail/TQKEditDetailViewController.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Text.h"
#include "foundation/testing/ScopedManualClock.h"
#include "statements/TQMContext.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "ui/TextView.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKCollectionView.h"

namespace formstest {
namespace {

// A section kind whose check always refuses, naming its section.
class RefusingSectionCell : public tq::TQKEditDetailCollectionViewCell {
  public:
    RefusingSectionCell() : tq::TQKEditDetailCollectionViewCell("MultiLineText") {}
    fnd::Size sizeNeeded() const override { return {bounds().width(), 50}; }
    bool editDetailViewController(tq::TQKEditDetailViewController*, const std::string&,
                                  std::string& message) override {
        // Appends to the message, so that two refusing sections both show up in the one alert.
        message += "\n* " + config()["label"].stringValue();
        return false;
    }
};

// Holds a concurrent queue with a barrier until released (at the latest when
// it goes), so the work queued behind it finishes when the test says.
class EditDetailHeldQueue {
  public:
    // The block captures the shared future and not this object, so it can still finish after the
    // object is gone. As a barrier it starts once earlier work on the queue is done, and work
    // queued later waits behind it.
    explicit EditDetailHeldQueue(fnd::DispatchQueue& queue) {
        queue.barrierAsync([held = released_.get_future().share()] { held.wait(); });
    }
    ~EditDetailHeldQueue() { release(); }
    void release() {
        // A promise can be set only once; a second set_value throws. The destructor calls
        // release() again after a test has done so, and a throw from there would end the program.
        if (done_) return;
        done_ = true;
        released_.set_value();
    }

  private:
    std::promise<void> released_;
    bool done_ = false;
};

// A device calendar that grants access when the test says so.
class EditDetailFakeCalendar : public tq::FormsCalendarWriter {
  public:
    // Answers nothing by itself: the closure keeps the item and the completion until the test runs
    // it. The event id is set before the completion is called, so a save that goes on from there
    // finds it on the item.
    void addOrUpdateActivityInCalendar(const std::shared_ptr<tq::TQMItem>& item,
                                       std::function<void(bool)> completion) override {
        pending.push_back([item, completion] {
            item->setValueForKey("appleEventId", fnd::Value("EV-7"));
            completion(true);
        });
    }
    std::vector<std::function<void()>> pending;
};

class EditDetailChecksTest : public FormsOverSyncFixture {
  protected:
    // Opens the form on the navigation stack and returns once it has an item and at least one
    // cell. Passing a null item is allowed: the screen then makes its own, which is why the wait
    // looks at item() too. Each call of the completion callback adds its saved flag to
    // completions, so an empty vector means that the form has not finished.
    std::shared_ptr<tq::TQKEditDetailViewController> push(const std::shared_ptr<tq::TQMItem>& form,
                                                          const std::shared_ptr<tq::TQMItem>& item,
                                                          const std::shared_ptr<tq::TQMContext>& context) {
        auto screen = tq::TQKEditDetailViewController::editDetailViewController();
        screen->setConfig(form);
        screen->setItem(item);
        screen->setContext(context);
        screen->setDidComplete(
            [this](bool saved, const std::shared_ptr<tq::TQMItem>&) { completions.push_back(saved); });
        navigation->push(screen, false);
        settle();
        EXPECT_TRUE(fnd::testing::runUntil([&] {
            return screen->item() && screen->collectionView() &&
                   !screen->collectionView()->allCells().empty();
        }));
        settle();
        return screen;
    }
    // Finds the text view of one row inside a field value section. The result is null when the
    // section has another kind of cell, the row has no view, or the view is not a text view, so
    // callers assert it before use.
    std::shared_ptr<ui::TextView> textOfRow(tq::TQKEditDetailViewController& screen, std::size_t row,
                                            std::size_t section = 0) {
        auto cell =
            std::dynamic_pointer_cast<tq::TQKFieldValueCollectionViewCell>(screen.cellForRow(section));
        if (!cell || !cell->fieldValueView()) return nullptr;
        auto found = cell->fieldValueView()->valueViewsByIndex().find(row);
        return found == cell->fieldValueView()->valueViewsByIndex().end()
                   ? nullptr
                   : std::dynamic_pointer_cast<ui::TextView>(found->second);
    }
    // An ASSERT in here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. The caret is moved to the end first, so the text is appended: "open" and "!"
    // give "open!".
    void type(ui::TextView& view, const std::string& text) {
        ASSERT_TRUE(view.becomeFirstResponder());
        view.setSelectedRange({fnd::text::length(view.text()), 0});
        ui::testing::Finger(*window).typeText(view, text);
    }
    // Makes the database itself refuse writes to the order table, through triggers that abort the
    // statement. Inserts and updates are both covered, so the test need not know which of them a
    // save uses. Returns false if the schema is unknown or a trigger could not be made.
    bool refuseOrderWrites() {
        const auto schema = store->itemSchemaByNameForItemType("Order");
        if (!schema) return false;
        const std::string table = schema->tableName();
        bool made = true;
        store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
            // The statement stands before "&& made", so the second trigger is tried even when the
            // first one failed.
            for (const char* when : {"INSERT", "UPDATE"})
                made =
                    db.executeUpdate(std::string("CREATE TRIGGER refuse_order_") + when + " BEFORE " + when +
                                         " ON \"" + table + "\" BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                     {}) &&
                    made;
        });
        return made;
    }
    void allowOrderWrites() {
        store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
            // These names must match the ones refuseOrderWrites() puts together from
            // "refuse_order_" and INSERT or UPDATE; otherwise the triggers stay and the retry
            // fails too.
            db.executeUpdate("DROP TRIGGER refuse_order_INSERT", {});
            db.executeUpdate("DROP TRIGGER refuse_order_UPDATE", {});
        });
    }

    std::vector<bool> completions;
};

TEST_F(EditDetailChecksTest, AFailedCommitKeepsTheFormTheEditsAndTheTransaction) {
    auto order = stored("Order", "O1");
    auto screen = push(stored("EditDetailForm", "OrderEdit"), order, tq::TQMContext::contextWithItem(order));
    auto status = textOfRow(*screen, 1);
    ASSERT_TRUE(status);
    ASSERT_NO_FATAL_FAILURE(type(*status, "!"));
    // The triggers come after the form has opened and the text is typed, so it is the save that
    // runs into them.
    ASSERT_TRUE(refuseOrderWrites());
    // Kept to show after the failure that the form still works in the same transaction and did not
    // begin a new one.
    const std::string name = screen->transactionId();

    ui::testing::press(*screen->saveButton());
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !screen->isSaving(); }, 30));
    fnd::testing::drainMainQueue();
    auto alert = ui::testing::lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Error");
    EXPECT_EQ(alert->message, "The changes could not be saved.");
    EXPECT_EQ(alert->buttonTitles, std::vector<std::string>{"Ok"});
    EXPECT_TRUE(completions.empty()) << "no callback runs";
    EXPECT_EQ(navigation->viewControllers().back(), screen) << "the form stays";
    EXPECT_EQ(screen->transactionId(), name);
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    // The failed commit must leave no submit event behind, or the retry would send the change
    // twice.
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
    ASSERT_TRUE(ui::testing::answerAlert("Ok"));

    allowOrderWrites();
    ui::testing::press(*screen->saveButton());
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !completions.empty(); }, 30));
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    std::size_t submitted = 0;
    // One request can carry several transactions in its JSON array, so the entries are added up
    // rather than the requests. One entry in total means that the failed attempt reached the
    // server in no form.
    for (const auto& request : server->requests())
        if (request.path == "/tz/api/transactions/submit") submitted += request.json.array().size();
    EXPECT_EQ(submitted, 1u) << "the server gets the change once";
    EXPECT_EQ((*server->item("Acme", "Order", "O1"))["data"]["status"].stringValue(), "open!");
}

TEST_F(EditDetailChecksTest, EverySectionIsAskedAlsoThoseNeverShown) {
    // Registered before the form opens, so that sections of the type MultiLineText get the
    // refusing cell instead of the usual one.
    ui::InterfaceRegistry::shared().add(
        fnd::Bundle::main(), "TQKMultiLineTextCollectionViewCell",
        [](ui::Responder*) { return std::make_shared<RefusingSectionCell>(); });
    auto form = stored("EditDetailForm", "OrderEdit")->copy();
    const auto template_ = form->valueForKey("sections").array().front().objectAs<tq::TQMItem>();
    fnd::Array sections;
    // Twelve copies of the stored section, of which the first and the last become refusing ones
    // labelled "First" and "Last". The ten between keep their fields, and one of them is typed
    // into below.
    for (int i = 0; i < 12; ++i) {
        auto section = template_->copy();
        if (i == 0 || i == 11) {
            section->setValueForKey(
                "type", fnd::Value(tq::TQMEnumeration::enumerationNamed("FormSectionType", "MultiLineText")));
            section->setValueForKey(
                "config", fnd::Value(fnd::Dictionary{{"label", fnd::Value(i == 0 ? "First" : "Last")}}));
        }
        sections.push_back(fnd::Value(section));
    }
    form->setValueForKey("sections", fnd::Value(sections));
    // The window is too low for twelve sections, so the last refusing one has no cell yet when
    // Save is pressed.
    window->setFrame({0, 0, 1024, 600});
    auto order = stored("Order", "O2");
    auto screen = push(form, order, tq::TQMContext::contextWithItem(order));
    auto collection = screen->collectionView();
    ASSERT_LT(collection->allCells().size(), 12u) << "the last sections were never shown";
    // Section 0 is a refusing one without field rows, so the status is taken from section 1.
    auto status = textOfRow(*screen, 1, 1);
    ASSERT_TRUE(status);
    ASSERT_NO_FATAL_FAILURE(type(*status, "?"));

    ui::testing::press(*screen->saveButton());
    fnd::testing::drainMainQueue();
    // One alert names both refusing sections in the order of the form, so the check does not stop
    // at the first refusal.
    ASSERT_EQ(ui::testing::alerts().size(), 1u);
    EXPECT_EQ(ui::testing::alerts()[0].title, "Invalid Entry");
    EXPECT_EQ(ui::testing::alerts()[0].message,
              "Please revise your entry for the following fields:\n* First\n* Last");
    // There were fewer than twelve cells before the save. To ask each section, the save had to
    // make cells for those never scrolled into view.
    EXPECT_EQ(collection->allCells().size(), 12u);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
    EXPECT_FALSE(screen->isSaving());

    // The transaction is still open for the cells.
    store->transactCreateOrUpdateWithItemInTransaction(order, screen->transactionId());
    // The commit succeeds and leaves exactly one submit event, so the refused save neither
    // committed the transaction nor dropped it.
    EXPECT_TRUE(store->commitTransaction(screen->transactionId()));
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
}

TEST_F(EditDetailChecksTest, OpeningWithoutAnItemMakesOneFromCreateOptionsAndDefaults) {
    // The clock stands still from before the form opens, so the date default can be compared
    // exactly.
    fnd::testing::ScopedManualClock clock(fnd::Date(1'700'000'000.0));
    auto customer = stored("Customer", "C1");
    ASSERT_TRUE(customer);
    // No item is given, only the customer as context; the create options take the order's
    // customerNo "C-1" from there.
    auto screen =
        push(stored("EditDetailForm", "OrderEdit"), nullptr, tq::TQMContext::contextWithItem(customer));
    // The item exists before its defaults do, so the test waits for one of them, qty 1, before it
    // looks at the others.
    ASSERT_TRUE(fnd::testing::runUntil(
        [&] { return screen->item() && screen->item()->valueForKey("qty").intValue() == 1; }));
    auto order = screen->item();
    EXPECT_EQ(order->header()->type(), "Order");
    EXPECT_EQ(order->valueForKey("customerNo").stringValue(), "C-1")
        << "a \"value\" copies the related field";
    ASSERT_TRUE(order->valueForKey("dueAt").isDate());
    EXPECT_EQ(order->valueForKey("dueAt").date(), fnd::Date(1'700'000'000.0))
        << "\"$now\" is the clock's time";
    EXPECT_EQ(order->valueForKey("status").stringValue(), "draft")
        << "\"set\" beside \"setFields\" is ignored";
    EXPECT_EQ(order->valueForKey("orderNo").stringValue(), "alice") << "a statement default reads the user";
    EXPECT_FALSE(screen->hasUserModified()) << "options and defaults are no user change";
    EXPECT_FALSE(screen->saveButton()->isEnabled());

    // Posts the event and returns the answers of whoever listens. The form answers false while
    // untouched and true once a character is typed; after Cancel the array is empty.
    auto ask = [] { return tq::TQKEvent::sharedInstance().postEventName("tqkEditDetailShouldClose", {}); };
    EXPECT_EQ(ask(), fnd::Array{fnd::Value(false)});
    auto status = textOfRow(*screen, 1);
    ASSERT_TRUE(status);
    ASSERT_NO_FATAL_FAILURE(type(*status, "x"));
    EXPECT_EQ(ask(), fnd::Array{fnd::Value(true)});
    // The status had become "draftx". Cancel returns it to "draft" and not to empty, because for
    // an item made by the form the defaults belong to its starting state.
    ui::testing::press(*screen->cancelButton());
    settle();
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_TRUE(ask().empty()) << "nothing answers once the form is off screen";
    EXPECT_EQ(order->valueForKey("status").stringValue(), "draft")
        << "Cancel puts back what the form began with";
}

// The defaults wait for the user's record, read on the store's background
// queue; holding that queue lets the user type before they arrive.
TEST_F(EditDetailChecksTest, DefaultsArrivingWhileTheUserTypesLeaveTheEditorInPlace) {
    auto customer = stored("Customer", "C1");
    ASSERT_TRUE(customer);
    // The queue has to be held before the form opens, or the user's record could be read and the
    // defaults set before anything is typed.
    EditDetailHeldQueue held(*store->backgroundQueue());

    auto screen =
        push(stored("EditDetailForm", "OrderEdit"), nullptr, tq::TQMContext::contextWithItem(customer));
    ASSERT_TRUE(screen->item());
    // push() returns although the defaults are missing, so the form shows its cells without
    // waiting for them.
    ASSERT_TRUE(screen->item()->valueForKey("qty").isNilOrNull()) << "the defaults are still held back";
    auto status = textOfRow(*screen, 1);
    ASSERT_TRUE(status);
    ASSERT_NO_FATAL_FAILURE(type(*status, "x"));
    ASSERT_TRUE(status->isFirstResponder());

    held.release();
    // After the release the held read goes through and the defaults arrive. The qty shows this,
    // since the user did not touch it.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return screen->item()->valueForKey("qty").intValue() == 1; }));
    // Right as they arrive, before any layout pass: the cell being edited is
    // still in the window and its text view still takes the keys.
    EXPECT_EQ(status->window(), window.get());
    EXPECT_TRUE(status->isFirstResponder());
    // The "y" lands behind the "x", so the arriving defaults left both the text and the caret
    // alone. Had the default "draft" been applied to the status, "xy" could not come out.
    ui::testing::Finger(*window).typeText(*status, "y");
    EXPECT_EQ(screen->item()->valueForKey("status").stringValue(), "xy")
        << "a default does not overwrite what was typed";
    EXPECT_EQ(screen->item()->valueForKey("orderNo").stringValue(), "alice");
    settle();
    // The same view object is expected, not just the same text: a rebuilt cell would have dropped
    // the keyboard focus.
    EXPECT_EQ(textOfRow(*screen, 1), status) << "the same editor after the layout pass";
    EXPECT_TRUE(status->isFirstResponder());
    EXPECT_EQ(status->text(), "xy");
}

TEST_F(EditDetailChecksTest, AnOverwritingDefaultReplacesAValueAndOthersKeepIt) {
    auto order = stored("Order", "O1");
    ASSERT_EQ(order->valueForKey("qty").intValue(), 2);
    auto screen = push(stored("EditDetailForm", "OrderEdit"), order, tq::TQMContext::contextWithItem(order));
    // Of the defaults checked here only the one for qty overwrites, taking 2 to 1. The status
    // "open" and the number "A-1" were already filled, so their defaults "draft" and "alice" are
    // not used.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return order->valueForKey("qty").intValue() == 1; }));
    EXPECT_EQ(order->valueForKey("status").stringValue(), "open");
    EXPECT_EQ(order->valueForKey("orderNo").stringValue(), "A-1");
    EXPECT_EQ(order->valueForKey("customerNo").stringValue(), "C-1") << "no create options for a given item";
}

TEST_F(EditDetailChecksTest, AnAppointmentCommitsOnlyAfterTheCalendarAnswers) {
    auto calendar = std::make_shared<EditDetailFakeCalendar>();
    // The fake has to be in place before Save is pressed, since the save hands the activity to the
    // calendar writer.
    tq::FormSeams::setCalendarWriter(calendar);
    auto activity = store->itemInstanceForItemSchema(store->itemSchemaByNameForItemType("Activity"));
    ASSERT_TRUE(activity);
    activity->setValueForKey("subject", fnd::Value("Visit"));
    activity->setValueForKey("activityType", fnd::Value("/Goal/activityType[Appointment]"));
    auto form = stored("EditDetailForm", "OrderEdit")->copy();
    // Form and section are both copied, so the stored form keeps its fields. The copy shows just
    // the subject, which is therefore row 0 below.
    auto section = form->valueForKey("sections").array().front().objectAs<tq::TQMItem>()->copy();
    section->setValueForKey(
        "config", fnd::Value(fnd::Dictionary{{"fields", fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{
                                                            {"field", fnd::Value("subject")}})})}}));
    form->setValueForKey("sections", fnd::Value(fnd::Array{fnd::Value(section)}));
    auto screen = push(form, activity, tq::TQMContext::contextWithItem(activity));
    auto subject = textOfRow(*screen, 0);
    ASSERT_TRUE(subject);
    ASSERT_NO_FATAL_FAILURE(type(*subject, " at noon"));

    ui::testing::press(*screen->saveButton());
    // Gives a commit that did not wait for the calendar the time to finish, so that the checks for
    // "nothing yet" mean something.
    fnd::testing::waitUntilIdle(10);
    fnd::testing::drainMainQueue();
    ASSERT_EQ(calendar->pending.size(), 1u);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0)
        << "nothing before the calendar answers";
    // Runs the kept answer by hand: it sets the event id on the activity and reports success, and
    // only then does the save go on to commit.
    calendar->pending.front()();
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !completions.empty(); }, 30));
    // Read from the store by its client id rather than taken from the form. The id "EV-7" was set
    // after Save was pressed, so finding it here shows that the commit wrote the item as it stood
    // after the answer.
    auto saved = store->itemOfType("Activity", activity->header()->clientId());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->valueForKey("appleEventId").stringValue(), "EV-7");
    EXPECT_EQ(saved->valueForKey("subject").stringValue(), "Visit at noon");
}

}  // namespace
}  // namespace formstest
