// The edit detail form over the synced forms dataset: a typed change saved
// through its named transaction reaches the loopback server.
#include <gtest/gtest.h>

#include "forms/FormKeys.h"
#include "forms/TQKEditDetailCollectionViewCell.h"
#include "forms/editdetail/TQKEditDetailViewController.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "controls/TQKKeyPadPopoverViewController.h"
#include "forms/FormsFixture.h"
#include "ui/Button.h"
#include "ui/Device.h"
#include "uikit/LRPopoverManager.h"
#include "statements/TQMContext.h"
#include "ui/TextView.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKCollectionView.h"

namespace formstest {
namespace {

// Saves an Order through the edit detail form and follows the change to the server and, in one
// test, back into the store. Each save test opens the form with open(), which sets config, item,
// context and completion callback before pushing it. Edits go into the item while the form is
// still open, and pressing Save starts asynchronous work that ends in the callback, which fills
// the shared outcome. Only after outcome.calls has risen do the tests run submitTick() to send the
// queued event. The first test then runs pollTick() and compares the local header with the
// server's.
class EditDetailToServerTest : public FormsOverSyncFixture {
  protected:
    // The calls are counted, not just flagged, so that a completion delivered twice shows as 2.
    struct Outcome {
        int calls = 0;
        bool saved = false;
        std::shared_ptr<tq::TQMItem> item;
    };

    // The edit detail form on the item, pushed and laid out.
    std::shared_ptr<tq::TQKEditDetailViewController> open(const std::shared_ptr<tq::TQMItem>& item,
                                                          const std::shared_ptr<tq::TQMContext>& context) {
        auto form = tq::TQKEditDetailViewController::editDetailViewController();
        form->setConfig(stored("EditDetailForm", "OrderEdit"));
        form->setItem(item);
        form->setContext(context);
        // The callback captures the fixture and writes to its outcome, so a test learns of the end
        // of a save only by watching that member.
        form->setDidComplete([this](bool saved, const std::shared_ptr<tq::TQMItem>& done) {
            ++outcome.calls;
            outcome.saved = saved;
            outcome.item = done;
        });
        navigation->push(form, false);
        settle();
        // Cells exist only once the collection view has been laid out, so a test that looked up a
        // row earlier would get nothing. This is an EXPECT because a fatal assertion cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(fnd::testing::runUntil([&] { return form->collectionView() && !form->collectionView()->allCells().empty(); }));
        settle();
        return form;
    }
    // A section is one cell of the form and a row is one field within it, so the section picks the
    // cell and the row is looked up among that cell's value views. The result is null when the
    // cell, its view, the row or a text view is lacking, so callers must check it before use.
    static std::shared_ptr<ui::TextView> textOfRow(tq::TQKEditDetailViewController& form, std::size_t section,
                                                   std::size_t row) {
        auto cell = std::dynamic_pointer_cast<tq::TQKFieldValueCollectionViewCell>(form.cellForRow(section));
        if (!cell || !cell->fieldValueView()) return nullptr;
        auto found = cell->fieldValueView()->valueViewsByIndex().find(row);
        if (found == cell->fieldValueView()->valueViewsByIndex().end()) return nullptr;
        return std::dynamic_pointer_cast<ui::TextView>(found->second);
    }

    Outcome outcome;
};

TEST_F(EditDetailToServerTest, SyncedDefinitionsReadAsTypedSections) {
    auto form = stored("EditDetailForm", "OrderEdit");
    ASSERT_TRUE(form);
    auto sections = tq::FormKeys::sectionItems(*form);
    ASSERT_TRUE(sections);
    ASSERT_EQ(sections->size(), 1u);
    EXPECT_EQ(tq::FormKeys::sectionKind(*sections->front()), "FieldValue");
    const auto config = tq::FormKeys::sectionConfig(*sections->front());
    ASSERT_TRUE(config.count("label"));
    EXPECT_EQ(config.at("label").stringValue(), "Order");
    // Wrongly typed keys count as absent.
    EXPECT_FALSE(tq::FormKeys::boolean(form->valueForKey("itemType")));
    EXPECT_FALSE(tq::FormKeys::text(form->valueForKey("showDelete")));
    // The same key that gave no text above reads as a boolean here. An absent value becomes false
    // and fails the check instead of dereferencing an empty optional.
    EXPECT_TRUE(tq::FormKeys::boolean(form->valueForKey("showDelete")).value_or(false));
    // "setFields" hides "set", even when empty.
    const auto set = tq::FormKeys::createOptionsSet(form->valueForKey("createOptions"));
    // This stops the test before set[0] is read from a list that may be empty.
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0]["field"].stringValue(), "customerNo");
    EXPECT_TRUE(tq::FormKeys::createOptionsSet(fnd::Value(fnd::Dictionary{{"setFields", fnd::Value(fnd::Array{})},
                                                                         {"set", fnd::Value(fnd::Array{fnd::Value(1)})}}))
                    .empty());
}

TEST_F(EditDetailToServerTest, ATypedChangeIsSavedThroughTheTransactionAndReachesTheServer) {
    auto order = stored("Order", "O1");
    ASSERT_TRUE(order);
    auto form = open(order, tq::TQMContext::contextWithItem(order));
    ASSERT_EQ(navigation->viewControllers().back(), form);
    EXPECT_FALSE(form->saveButton()->isEnabled()) << "nothing typed yet";

    auto status = textOfRow(*form, 0, 1);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), "open");
    ASSERT_TRUE(status->becomeFirstResponder());
    // The caret goes after the four characters of "open" with nothing selected, so typing "
    // shipped" appends and gives "open shipped".
    status->setSelectedRange({4, 0});
    ui::testing::Finger(*window).typeText(*status, " shipped");
    // Typing writes straight into the item given to the form, before any save.
    EXPECT_EQ(order->valueForKey("status").stringValue(), "open shipped");
    EXPECT_TRUE(form->saveButton()->isEnabled());

    ui::testing::press(*form->saveButton());
    EXPECT_TRUE(form->isSaving());
    EXPECT_FALSE(form->saveButton()->isEnabled());
    ui::testing::press(*form->saveButton());  // a second press while saving changes nothing
    ASSERT_TRUE(fnd::testing::runUntil([&] { return outcome.calls > 0; }, 30));
    // Draining the queue gives a second completion the chance to arrive, so that the count of
    // exactly 1 below means something.
    fnd::testing::drainMainQueue();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.item, order);
    EXPECT_NE(navigation->viewControllers().back(), form) << "the form popped itself";
    // One open submit event shows that the second press queued no second transaction.
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);

    // Searching backwards from position 0 matches only at the start, so this asks whether the text
    // begins with the prefix. The submit must come before the poll, since the server has no "open
    // shipped" until it ran.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    const auto serverCopy = server->item("Acme", "Order", "O1");
    ASSERT_TRUE(serverCopy);
    EXPECT_EQ((*serverCopy)["data"]["status"].stringValue(), "open shipped");
    auto local = stored("Order", "O1");
    EXPECT_EQ(local->header()->syncStatus(), "3");
    EXPECT_EQ(local->header()->valueForKey("revisionId").stringValue(),
              (*serverCopy)["headers"]["revisionId"].stringValue());
}

// A newer copy of the order syncs down while the edit form is open (the back
// office closed it and lowered its priority); the user changes the quantity
// alone and saves: the quantity goes onto the newer row, in the store and on
// the server, and the office's status and priority stay.
TEST_F(EditDetailToServerTest, ASaveOfOneFieldGoesOntoTheNewerCopySyncedWhileTheFormWasOpen) {
    auto order = stored("Order", "O1");
    ASSERT_TRUE(order);
    auto form = open(order, tq::TQMContext::contextWithItem(order));
    // A fatal failure inside the helper only leaves the helper; the wrapper makes it end this test
    // too.
    ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync(
        "Order", "O1", {{"status", fnd::Value("closed by the office")}, {"priority", fnd::Value("Low")}}));

    // The quantity is typed on the key pad, in a popover on a tablet.
    struct TabletIdiom {
        TabletIdiom() { ui::Device::current().setIdiom(ui::Idiom::Pad); }
        // The destructor also runs when an ASSERT returns early, so later tests do not inherit the
        // tablet idiom or an open popover.
        ~TabletIdiom() {
            ui::Device::current().setIdiom(ui::Idiom::Phone);
            tq::LRPopoverManager::resetForTesting();
        }
    } tablet;
    auto cell = std::dynamic_pointer_cast<tq::TQKFieldValueCollectionViewCell>(form->cellForRow(0));
    ASSERT_TRUE(cell && cell->fieldValueView());
    auto button = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect{600, 10, 100, 30});
    form->view()->addSubview(button);
    // Index 2 is the quantity's row; it selects the config and also tells the cell which row the
    // answer belongs to.
    cell->pushControlForConfig(*cell->fieldValueView(), cell->configForFieldAtIndex(*cell->fieldValueView(), 2), *button, 2);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    auto popovers = ui::testing::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    auto keypad = std::dynamic_pointer_cast<tq::TQKKeyPadPopoverViewController>(popovers.front().content);
    ASSERT_TRUE(keypad);
    keypad->valueChangedblock()(*keypad, "7");
    keypad->doneblock()(*keypad, "7");
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    ASSERT_EQ(order->valueForKey("qty").integerValue(), 7);
    ASSERT_TRUE(form->saveButton()->isEnabled());
    ui::testing::press(*form->saveButton());
    ASSERT_TRUE(fnd::testing::runUntil([&] { return outcome.calls > 0; }, 30));
    fnd::testing::drainMainQueue();
    ASSERT_TRUE(outcome.saved);

    // The three columns are joined in one expression, so a single comparison covers the row.
    // Writing back every field as the form opened it would restore the old status in the first
    // part.
    EXPECT_EQ(storedOrderRow("O1", "status || '/' || priority || '/' || qty"), "closed by the office/Low/7");
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(serverOrder("O1", {"status", "priority", "qty"}), "closed by the office/Low/7");
}

}  // namespace
}  // namespace formstest
