// The edit detail form's section defaults are the screen's, not its user's:
// they do not overwrite what the back office set while the form was open.
// A host's throw while the save commits fails the save, which can be retried.
#include <gtest/gtest.h>

#include "forms/FormsFixture.h"
#include "forms/TQKEditDetailCollectionViewCell.h"
#include "forms/cells/TQKBlockFieldValueCollectionViewCell.h"
#include "forms/editdetail/TQKEditDetailViewController.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "foundation/Text.h"
#include "statements/TQMContext.h"
#include "ui/TextView.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKCollectionView.h"

namespace formstest {
namespace {

class EditDetailSaveOntoNewerCopyTest : public FormsOverSyncFixture {
  protected:
    std::shared_ptr<tq::TQKEditDetailViewController> open(const std::shared_ptr<tq::TQMItem>& item) {
        auto form = tq::TQKEditDetailViewController::editDetailViewController();
        form->setConfig(stored("EditDetailForm", "OrderEdit"));
        form->setItem(item);
        form->setContext(tq::TQMContext::contextWithItem(item));
        form->setDidComplete([this](bool saved, const std::shared_ptr<tq::TQMItem>&) {
            ++calls;
            this->saved = saved;
        });
        navigation->push(form, false);
        settle();
        EXPECT_TRUE(fnd::testing::runUntil([&] { return form->collectionView() && !form->collectionView()->allCells().empty(); }));
        settle();
        return form;
    }
    // Types the text at the end of the order number (the first row).
    void typeIntoOrderNo(tq::TQKEditDetailViewController& form, const std::string& text) {
        auto cell = std::dynamic_pointer_cast<tq::TQKFieldValueCollectionViewCell>(form.cellForRow(0));
        ASSERT_TRUE(cell && cell->fieldValueView());
        auto found = cell->fieldValueView()->valueViewsByIndex().find(0);
        ASSERT_NE(found, cell->fieldValueView()->valueViewsByIndex().end());
        auto box = std::dynamic_pointer_cast<ui::TextView>(found->second);
        ASSERT_TRUE(box);
        ASSERT_TRUE(box->becomeFirstResponder());
        box->setSelectedRange({fnd::text::length(box->text()), 0});
        ui::testing::Finger(*window).typeText(*box, text);
    }

    int calls = 0;
    bool saved = false;
};

// O1's status is empty, so the form's default fills "draft" (and its
// overwriting default sets qty 1); the office sets the status "approved" and
// qty 5 while the form is open; the user changes the order number alone.
TEST_F(EditDetailSaveOntoNewerCopyTest, DefaultsDoNotOverwriteWhatTheOfficeSetMeanwhile) {
    ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync("Order", "O1", {{"status", fnd::Value(fnd::Null{})}}));
    auto order = stored("Order", "O1");
    ASSERT_TRUE(order);
    ASSERT_TRUE(order->valueForKey("status").isNilOrNull());
    auto form = open(order);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return order->valueForKey("status").stringValue() == "draft"; }));
    ASSERT_NO_FATAL_FAILURE(
        changeOnServerAndSync("Order", "O1", {{"status", fnd::Value("approved")}, {"qty", fnd::Value(5)}}));
    ASSERT_NO_FATAL_FAILURE(typeIntoOrderNo(*form, "x"));
    ui::testing::press(*form->saveButton());
    ASSERT_TRUE(fnd::testing::runUntil([&] { return calls > 0; }, 30));
    fnd::testing::drainMainQueue();
    ASSERT_TRUE(saved);
    EXPECT_EQ(storedOrderRow("O1", "orderNo || '/' || status || '/' || qty"), "A-1x/approved/5");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(serverOrder("O1", {"orderNo", "status", "qty"}), "A-1x/approved/5");
}

// Cancel on a given order takes the screen's defaults off it again: the
// caller's copy (a grid row, a parent's block) saved later writes none of
// them as its user's change. Its lines, which Cancel did not change, stay the
// very blocks the caller holds.
TEST_F(EditDetailSaveOntoNewerCopyTest, CancelTakesTheScreensDefaultsOffAGivenItem) {
    ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync("Order", "O1", {{"status", fnd::Value(fnd::Null{})}}));
    auto order = stored("Order", "O1");
    ASSERT_TRUE(order);
    const fnd::Value qty = order->valueForKey("qty");
    const fnd::Array lines = order->valueForKey("lines").array();
    ASSERT_FALSE(lines.empty());
    auto form = open(order);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return order->valueForKey("status").stringValue() == "draft"; }));
    ASSERT_NO_FATAL_FAILURE(typeIntoOrderNo(*form, "x"));
    form->cancelButtonPressed();
    settle();
    EXPECT_TRUE(order->valueForKey("status").isNilOrNull()) << order->valueForKey("status").stringValue();
    EXPECT_EQ(order->valueForKey("qty").description(), qty.description());
    EXPECT_EQ(order->valueForKey("orderNo").stringValue(), "A-1");
    const fnd::Value after = order->valueForKey("lines");
    ASSERT_EQ(after.array().size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(after.array()[i].objectAs<tq::TQMItem>().get(), lines[i].objectAs<tq::TQMItem>().get()) << i;
}

// The host's user name throws while the save commits: the form hears of the
// failure, leaves its busy state, and the next Save writes the change.
TEST_F(EditDetailSaveOntoNewerCopyTest, AHostThrowInTheCommitFailsTheSaveAndLeavesItRetryable) {
    auto order = stored("Order", "O1");
    ASSERT_TRUE(order);
    auto form = open(order);
    ASSERT_NO_FATAL_FAILURE(typeIntoOrderNo(*form, "y"));
    auto throwing = armThrowingHost();
    ui::testing::press(*form->saveButton());
    EXPECT_TRUE(fnd::testing::runUntil([&] { return !form->isSaving(); }, 30)) << "the form stayed busy";
    fnd::testing::drainMainQueue();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(ui::testing::answerAlert("Ok")) << "the failure is shown";
    EXPECT_TRUE(form->saveButton()->isEnabled());
    EXPECT_EQ(storedOrderRow("O1", "orderNo"), "A-1");

    throwing->armed = false;
    ui::testing::press(*form->saveButton());
    ASSERT_TRUE(fnd::testing::runUntil([&] { return calls > 0; }, 30));
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(saved);
    EXPECT_EQ(storedOrderRow("O1", "orderNo"), "A-1y");
}

// An edit detail form over O1's lines. The office changes them while it is
// open and the user removes or edits a line as shown: the change lands on
// the line at its place, or, where that line is gone (X3 put in X2's place)
// or cannot be told from another, nowhere and the screen says so. Store and
// server hold the office's lines with only what landed.
TEST_F(EditDetailSaveOntoNewerCopyTest, ALineChangeLandsOnTheLineShownOrNowhereAndIsShown) {
    auto config = syncForm("EditDetailForm", R"("sections": [{"type": "BlockFieldValue", "config": {"label": "Lines",
        "blockField": "lines", "fields": [{"field": "sku"}, {"field": "quantity"}]}}])");
    ASSERT_TRUE(config);
    using Lines = std::vector<std::pair<std::string, int>>;
    struct Case {
        const char* name;
        Lines loaded, office;
        std::size_t row;
        int quantity;  // 0: the line is removed
        const char* saved;
        bool shown;
    };
    for (const auto& c : {Case{"X2 removed", {{"X1", 2}, {"X2", 1}}, {{"X1", 2}, {"X3", 4}}, 1, 0, "X1 2, X3 4", true},
                          Case{"X2 edited", {{"X1", 2}, {"X2", 1}}, {{"X1", 2}, {"X3", 4}}, 1, 5, "X1 2, X3 4", true},
                          Case{"twin edited", {{"X1", 1}, {"X1", 1}}, {{"X1", 7}, {"X1", 1}}, 0, 3, "X1 3, X1 1", false},
                          Case{"twin gone", {{"X1", 1}, {"X1", 1}}, {{"X1", 1}}, 0, 3, "X1 1", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(officeLines(c.loaded));
        auto form = tq::TQKEditDetailViewController::editDetailViewController();
        form->setConfig(config);
        auto order = stored("Order", "O1");
        ASSERT_TRUE(order);
        form->setItem(order);
        form->setContext(tq::TQMContext::contextWithItem(order));
        calls = 0;
        form->setDidComplete([this](bool done, const std::shared_ptr<tq::TQMItem>&) {
            ++calls;
            saved = done;
        });
        navigation->push(form, false);
        settle();
        auto lines = std::dynamic_pointer_cast<tq::TQKBlockFieldValueCollectionViewCell>(form->cellForRow(0));
        ASSERT_TRUE(lines);
        ASSERT_EQ(lines->fieldValueViews().size(), 2u);
        ASSERT_NO_FATAL_FAILURE(officeLines(c.office));
        if (c.quantity == 0)
            lines->removeBlockAtIndex(c.row);
        else
            lines->fieldValueViews()[c.row]->writeValue(fnd::Value(c.quantity), 1);
        const std::size_t alertsBefore = ui::testing::alerts().size();
        ui::testing::press(*form->saveButton());
        ASSERT_TRUE(fnd::testing::runUntil([&] { return calls > 0; }, 30));
        fnd::testing::drainMainQueue();
        ASSERT_TRUE(saved);
        ASSERT_EQ(ui::testing::alerts().size(), alertsBefore + (c.shown ? 1 : 0));
        if (c.shown) {
            EXPECT_EQ(ui::testing::lastAlert()->message, tq::TQKEditDetailCollectionViewCell::kLinesChangedElsewhere);
            EXPECT_TRUE(ui::testing::answerAlert("Ok"));
        }
        EXPECT_EQ(storedLines(), c.saved);
        submitTick();
        EXPECT_EQ(serverLines(), c.saved);
        settle();
    }
}

}  // namespace
}  // namespace formstest
