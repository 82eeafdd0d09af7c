// A form view whose Order has a required multi-line "notes" section and a
// block section of lines that require a "sku": both are checked together on
// Save, block edits count as unsaved changes, and the saved order reaches
// the loopback server with its lines in order.
#include <gtest/gtest.h>

#include "datamodel/TQMItem.h"
#include "forms/FormsFixture.h"
#include "forms/cells/TQKBlockFieldValueCollectionViewCell.h"
#include "forms/cells/TQKMultiLineTextCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/formview/TQKFormViewController.h"
#include "ui/Label.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKInsetLabel.h"

namespace formstest {
namespace {

// Both tests drive a whole form screen through its toolbar, from Edit to Save, and then read the
// result outside the screen: one from the server, the other from the store.
class BlockFormToServerTest : public FormsOverSyncFixture {
  protected:
    template <class Cell>
    std::shared_ptr<Cell> section(tq::TQKFormViewController& screen) {
        // Returns the first section whose view is of the requested cell type, or null if there is
        // none, so a form with two such sections would show only the earlier one.
        for (const auto& s : screen.sections())
            if (auto cell = std::dynamic_pointer_cast<Cell>(s->view)) return cell;
        return nullptr;
    }
    static bool red(const ui::Label& label) { return label.textColor() == gfx::Color::rgba(1, 0, 0); }
};

// Save is pressed twice: first with two empty required fields, which must keep the form open and
// mark both, then with both filled, which must store the lines and send them on.
TEST_F(BlockFormToServerTest, NotesAndLinesAreCheckedTogetherAndSavedInOrder) {
    auto order = stored("Order", "O1");
    ASSERT_TRUE(order);
    auto screen = std::make_shared<tq::TQKFormViewController>();
    screen->setForm(stored("DetailForm", "OrderLinesForm"));
    screen->setItem(order);
    // Keeps the screen in place after a successful save, so its editing state can still be read.
    screen->setAutoDismiss(false);
    navigation->push(screen, false);
    settle();
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    auto notes = section<tq::TQKMultiLineTextCollectionViewCell>(*screen);
    auto lines = section<tq::TQKBlockFieldValueCollectionViewCell>(*screen);
    ASSERT_TRUE(notes);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->fieldValueViews().size(), 2u);
    EXPECT_FALSE(screen->hasUnsavedChanges());

    // A third line at the bottom is an unsaved change.
    lines->bottomAddButtonPressed();
    settle();
    EXPECT_TRUE(screen->hasUnsavedChanges());
    ASSERT_EQ(lines->fieldValueViews().size(), 3u);
    // The line views are held from here on, so the labels checked after the failed save belong to
    // the same lines that were edited.
    auto second = lines->fieldValueViews()[1];
    auto third = lines->fieldValueViews()[2];
    third->writeValue(fnd::Value("X3"), 0);
    // Index 0 is the sku row of a line. Emptying it in the second line only makes "sku" appear
    // once in the message, although three lines have that field.
    second->writeValue(fnd::Value(""), 0);

    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    const auto alert = ui::testing::lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Invalid Entry");
    EXPECT_EQ(alert->message, "Please revise your entry for the following fields:\n* Notes\n* sku");
    EXPECT_TRUE(ui::testing::answerAlert(0));
    settle();
    EXPECT_TRUE(red(*notes->titleLabel()));
    EXPECT_TRUE(red(*second->fieldValueView()->labelAtIndex(0)));

    // Typing turns both back.
    ui::testing::Finger finger(*window);
    ASSERT_TRUE(notes->textView()->becomeFirstResponder());
    finger.typeText(*notes->textView(), "Ring twice");
    // Giving up the focus ends the typing before the label's colour is checked and the form is
    // saved.
    notes->textView()->resignFirstResponder();
    EXPECT_FALSE(red(*notes->titleLabel()));
    second->writeValue(fnd::Value("X2b"), 0);
    EXPECT_FALSE(red(*second->fieldValueView()->labelAtIndex(0)));

    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    EXPECT_FALSE(screen->isEditing());
    // Saving only puts the change into the local store. This tick submits it, so the server's copy
    // is read after it.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    const fnd::Value served = (*server->item("Acme", "Order", "O1"))["data"];
    EXPECT_EQ(served["notes"].stringValue(), "Ring twice");
    // Collected in the order the server holds them, so a line that was lost, doubled or moved
    // fails the comparison.
    std::vector<std::string> skus;
    for (const auto& line : served["lines"].array()) skus.push_back(line["sku"].stringValue());
    EXPECT_EQ(skus, (std::vector<std::string>{"X1", "X2b", "X3"}));
}

// A line added at the top shifts the others, so the stored sequence numbers have to follow the new
// positions and not the order in which the lines were created.
TEST_F(BlockFormToServerTest, AddingAtTheTopRenumbersTheLinesAtSave) {
    auto order = stored("Order", "O1");
    ASSERT_TRUE(order);
    // The form requires notes, and O1 has none; without this text the save would stop at the
    // check.
    order->setValueForKey("notes", fnd::Value("n"));
    auto screen = std::make_shared<tq::TQKFormViewController>();
    screen->setForm(stored("DetailForm", "OrderLinesForm"));
    screen->setItem(order);
    screen->setAutoDismiss(false);
    navigation->push(screen, false);
    settle();
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    auto lines = section<tq::TQKBlockFieldValueCollectionViewCell>(*screen);
    ASSERT_TRUE(lines);
    lines->topAddButtonPressed();
    settle();
    // The added line is now at index 0, ahead of the two loaded ones.
    lines->fieldValueViews()[0]->writeValue(fnd::Value("X0"), 0);
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    ASSERT_FALSE(screen->isEditing());

    // The order is read from the store again, so the comparison covers what was written and not
    // the object the form worked on.
    auto reloaded = store->itemOfType("Order", "O1");
    ASSERT_TRUE(reloaded);
    std::vector<std::pair<std::string, long long>> local;
    for (const auto& line : reloaded->valueForKey("lines").array()) {
        auto block = line.objectAs<tq::TQMItem>();
        local.emplace_back(block->valueForKey("sku").stringValue(), block->valueForKey("h_parent_sequence").integerValue());
    }
    // The numbers start at 0 and have no gaps: X0 takes 0, and X1 and X2 follow with 1 and 2.
    EXPECT_EQ(local, (std::vector<std::pair<std::string, long long>>{{"X0", 0}, {"X1", 1}, {"X2", 2}}));
}

}  // namespace
}  // namespace formstest
