// A form view saves what its user changed onto the order as the store holds
// it at Save: lines the back office changed or added while the form was open
// stay, an edit after Cancel is saved, an untouched notes box writes nothing,
// and a host's throw while the commit runs fails the save without losing it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "datamodel/TQMItem.h"
#include "forms/FormsFixture.h"
#include "forms/TQKEditDetailCollectionViewCell.h"
#include "forms/cells/TQKBlockFieldValueCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/formview/TQKFormViewController.h"
#include "ui/controllers/BarButtonItem.h"

namespace formstest {
namespace {

class FormSaveOntoNewerCopyTest : public FormsOverSyncFixture {
  protected:
    template <class Cell>
    std::shared_ptr<Cell> section(tq::TQKFormViewController& screen) {
        for (const auto& s : screen.sections())
            if (auto cell = std::dynamic_pointer_cast<Cell>(s->view)) return cell;
        return nullptr;
    }
    // The lines form over O1 (its required notes filled in memory), editing.
    std::shared_ptr<tq::TQKFormViewController> editLinesOfO1() {
        auto order = stored("Order", "O1");
        EXPECT_TRUE(order);
        if (!order) return nullptr;
        order->setValueForKey("notes", fnd::Value("n"));
        auto screen = push(stored("DetailForm", "OrderLinesForm"), order);
        ui::testing::press(*screen->toolbarItem("Edit"));
        settle();
        return screen;
    }
    // Changes the quantity of the line shown at the row.
    void setQuantity(tq::TQKFormViewController& screen, std::size_t row, int quantity) {
        auto lines = section<tq::TQKBlockFieldValueCollectionViewCell>(screen);
        ASSERT_TRUE(lines);
        ASSERT_GT(lines->fieldValueViews().size(), row);
        lines->fieldValueViews()[row]->writeValue(fnd::Value(quantity), 1);
    }
};

// The office changes X2 and adds X3 while the form is open; the user changes
// X1 alone: all three changes stand, in the store and on the server.
TEST_F(FormSaveOntoNewerCopyTest, ALineEditGoesOntoTheLinesTheOfficeChangedMeanwhile) {
    auto screen = editLinesOfO1();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(officeLines({{"X1", 2}, {"X2", 5}, {"X3", 4}}));
    ASSERT_NO_FATAL_FAILURE(setQuantity(*screen, 0, 3));
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    ASSERT_FALSE(screen->isEditing());
    EXPECT_EQ(storedLines(), "X1 3, X2 5, X3 4");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(serverLines(), "X1 3, X2 5, X3 4");
}

// The office removes or moves lines while the form is open; the user edits
// X2, shown second: the edit lands on X2 wherever it now stands. The save
// runs in a child process under a time limit, so a save that hangs fails
// this test alone.
TEST_F(FormSaveOntoNewerCopyTest, ALineEditFindsItsLineAfterTheOfficeRemovedOrMovedLines) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> office;
        const char* saved;
    };
    const auto run = [&] {
        for (const auto& c : {Case{"X1 removed", {{"X2", 1}}, "X2 5"},
                              Case{"X2 moved first", {{"X2", 1}, {"X1", 2}}, "X2 5, X1 2"},
                              Case{"X1 removed, X2 changed, X3 added", {{"X2", 9}, {"X3", 4}}, "X2 5, X3 4"}}) {
            SCOPED_TRACE(c.name);
            ASSERT_NO_FATAL_FAILURE(officeLines({{"X1", 2}, {"X2", 1}}));
            auto screen = editLinesOfO1();
            ASSERT_TRUE(screen);
            ASSERT_NO_FATAL_FAILURE(officeLines(c.office));
            ASSERT_NO_FATAL_FAILURE(setQuantity(*screen, 1, 5));
            ui::testing::press(*screen->toolbarItem("Save"));
            settle();
            ASSERT_FALSE(screen->isEditing());
            EXPECT_EQ(storedLines(), c.saved);
            EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
            EXPECT_EQ(serverLines(), c.saved);
            navigation->pop(false);
            settle();
        }
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(120);  // SIGALRM ends a child that hangs
            run();
            std::fflush(nullptr);
            std::_Exit(HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A line the user removes goes and one the user adds comes, around the
// office's: each is applied to the list stored at Save.
TEST_F(FormSaveOntoNewerCopyTest, RemovedAndAddedLinesApplyToTheNewerList) {
    auto screen = editLinesOfO1();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(officeLines({{"X1", 2}, {"X2", 5}, {"X3", 4}}));
    auto lines = section<tq::TQKBlockFieldValueCollectionViewCell>(*screen);
    ASSERT_TRUE(lines);
    lines->removeBlockAtIndex(0);
    lines->bottomAddButtonPressed();
    settle();
    ASSERT_EQ(lines->fieldValueViews().size(), 2u);
    lines->fieldValueViews()[1]->writeValue(fnd::Value("Y1"), 0);
    lines->fieldValueViews()[1]->writeValue(fnd::Value(6), 1);
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    ASSERT_FALSE(screen->isEditing());
    EXPECT_EQ(storedLines(), "X2 5, X3 4, Y1 6");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(serverLines(), "X2 5, X3 4, Y1 6");
}

// The office removes X2 and adds X3 of 4 while the form is open; the user
// removes X2, or sets its quantity to 5, as the screen showed it: X3 is never
// taken for X2. Nothing of X2's change is written, and the screen says the
// line was changed elsewhere.
TEST_F(FormSaveOntoNewerCopyTest, AChangeToALineTheOfficeReplacedLandsNowhereAndIsShown) {
    for (const bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "removed" : "edited");
        ASSERT_NO_FATAL_FAILURE(officeLines({{"X1", 2}, {"X2", 1}}));
        auto screen = editLinesOfO1();
        ASSERT_TRUE(screen);
        ASSERT_NO_FATAL_FAILURE(officeLines({{"X1", 2}, {"X3", 4}}));
        auto lines = section<tq::TQKBlockFieldValueCollectionViewCell>(*screen);
        ASSERT_TRUE(lines);
        if (remove)
            lines->removeBlockAtIndex(1);
        else
            ASSERT_NO_FATAL_FAILURE(setQuantity(*screen, 1, 5));
        ui::testing::press(*screen->toolbarItem("Save"));
        settle();
        ASSERT_FALSE(screen->isEditing());
        const auto alert = ui::testing::lastAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message, tq::TQKEditDetailCollectionViewCell::kLinesChangedElsewhere);
        EXPECT_TRUE(ui::testing::answerAlert(0));
        EXPECT_EQ(storedLines(), "X1 2, X3 4");
        submitTick();
        EXPECT_EQ(serverLines(), "X1 2, X3 4");
        navigation->pop(false);
        settle();
    }
}

// O1 holds two identical lines. The office sets the first to 7, and the user
// the first to 3: the edit lands on the line at its place. When the office
// removed one of them instead, which one the user saw is not to be told: the
// edit is written nowhere and the screen says so.
TEST_F(FormSaveOntoNewerCopyTest, AnEditOfOneOfTwoIdenticalLinesLandsAtItsPlaceOrNowhere) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> office;
        const char* saved;
        bool shown;
    };
    for (const auto& c : {Case{"first set to 7", {{"X1", 7}, {"X1", 1}}, "X1 3, X1 1", false},
                          Case{"second set to 7", {{"X1", 1}, {"X1", 7}}, "X1 3, X1 7", false},
                          Case{"one removed", {{"X1", 1}}, "X1 1", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(officeLines({{"X1", 1}, {"X1", 1}}));
        auto screen = editLinesOfO1();
        ASSERT_TRUE(screen);
        ASSERT_NO_FATAL_FAILURE(officeLines(c.office));
        ASSERT_NO_FATAL_FAILURE(setQuantity(*screen, 0, 3));
        const std::size_t alertsBefore = ui::testing::alerts().size();
        ui::testing::press(*screen->toolbarItem("Save"));
        settle();
        ASSERT_FALSE(screen->isEditing());
        ASSERT_EQ(ui::testing::alerts().size(), alertsBefore + (c.shown ? 1 : 0));
        if (c.shown) {
            EXPECT_EQ(ui::testing::lastAlert()->message, tq::TQKEditDetailCollectionViewCell::kLinesChangedElsewhere);
            EXPECT_TRUE(ui::testing::answerAlert(0));
        }
        EXPECT_EQ(storedLines(), c.saved);
        submitTick();
        EXPECT_EQ(serverLines(), c.saved);
        navigation->pop(false);
        settle();
    }
}

// Cancel puts the loaded values back; a line edited after it is still a
// change and is saved.
TEST_F(FormSaveOntoNewerCopyTest, ALineEditedAfterCancelIsSaved) {
    auto screen = editLinesOfO1();
    ASSERT_TRUE(screen);
    ui::testing::press(*screen->toolbarItem("Cancel"));
    settle();
    ASSERT_FALSE(screen->isEditing());
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    ASSERT_NO_FATAL_FAILURE(setQuantity(*screen, 0, 3));
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    ASSERT_FALSE(screen->isEditing());
    EXPECT_EQ(storedLines(), "X1 3, X2 1");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(serverLines(), "X1 3, X2 1");
}

// The user changes O1's status and cancels: the status goes back, and the
// lines Cancel did not change stay the very blocks the caller holds (a grid
// section's rows are the order's lines).
TEST_F(FormSaveOntoNewerCopyTest, CancelPutsBackOnlyWhatTheFormChanged) {
    auto form = syncForm("DetailForm", R"("sections": [)" + fieldSection("Order", R"([{"field": "status"}])") + "]");
    ASSERT_TRUE(form);
    auto order = stored("Order", "O1");
    ASSERT_TRUE(order);
    const std::string status = order->valueForKey("status").stringValue();
    ASSERT_EQ(linesText(order->valueForKey("lines")), "X1 2, X2 1");
    const fnd::Array lines = order->valueForKey("lines").array();
    auto screen = push(form, order);
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    auto fields = section<tq::TQKFieldValueCollectionViewCell>(*screen);
    ASSERT_TRUE(fields);
    fields->writeValue(fnd::Value("shipped"), 0);
    ASSERT_EQ(order->valueForKey("status").stringValue(), "shipped");
    ui::testing::press(*screen->toolbarItem("Cancel"));
    settle();
    EXPECT_EQ(order->valueForKey("status").stringValue(), status);
    const fnd::Value after = order->valueForKey("lines");
    ASSERT_EQ(after.array().size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(after.array()[i].objectAs<tq::TQMItem>().get(), lines[i].objectAs<tq::TQMItem>().get()) << i;
}

// O2 has no notes when its form opens; the office writes some; the user
// changes the status alone: the notes stay the office's.
TEST_F(FormSaveOntoNewerCopyTest, AnUntouchedNotesBoxWritesNothing) {
    auto form = syncForm("DetailForm", R"("sections": [)" + fieldSection("Order", R"([{"field": "status"}])") +
                                           R"(, {"type": "MultiLineText", "config": {"label": "Notes", "field": "notes"}}])");
    ASSERT_TRUE(form);
    auto screen = push(form, stored("Order", "O2"));
    ui::testing::press(*screen->toolbarItem("Edit"));
    settle();
    ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync("Order", "O2", {{"notes", fnd::Value("call before delivery")}}));
    auto fields = section<tq::TQKFieldValueCollectionViewCell>(*screen);
    ASSERT_TRUE(fields);
    fields->writeValue(fnd::Value("shipped"), 0);
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    ASSERT_FALSE(screen->isEditing());
    EXPECT_EQ(storedOrderRow("O2", "status || '/' || ifnull(notes, '<null>')"), "shipped/call before delivery");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(serverOrder("O2", {"status", "notes"}), "shipped/call before delivery");
}

// The host's user name throws while the commit runs: the save fails with the
// alert and Save works again; the next Save writes the change.
TEST_F(FormSaveOntoNewerCopyTest, AHostThrowInTheCommitFailsTheSaveAndLeavesItRetryable) {
    auto screen = editLinesOfO1();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(setQuantity(*screen, 1, 9));
    auto throwing = armThrowingHost();
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    const auto alert = ui::testing::lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, "The changes could not be saved.");
    EXPECT_TRUE(ui::testing::answerAlert(0));
    EXPECT_TRUE(screen->isEditing());
    EXPECT_TRUE(screen->toolbarItem("Save")->isEnabled());
    EXPECT_EQ(storedLines(), "X1 2, X2 1");

    throwing->armed = false;
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(storedLines(), "X1 2, X2 9");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(serverLines(), "X1 2, X2 9");
}

// After a failed commit the user sets the line back as it was loaded and
// saves again: the save writes nothing of the first try.
TEST_F(FormSaveOntoNewerCopyTest, ALineSetBackAfterAFailedCommitSavesAsShown) {
    auto screen = editLinesOfO1();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(setQuantity(*screen, 1, 9));
    auto throwing = armThrowingHost();
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    EXPECT_TRUE(ui::testing::answerAlert(0));
    ASSERT_TRUE(screen->isEditing());

    throwing->armed = false;
    ASSERT_NO_FATAL_FAILURE(setQuantity(*screen, 1, 1));
    ui::testing::press(*screen->toolbarItem("Save"));
    settle();
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(storedLines(), "X1 2, X2 1");
}

}  // namespace
}  // namespace formstest
