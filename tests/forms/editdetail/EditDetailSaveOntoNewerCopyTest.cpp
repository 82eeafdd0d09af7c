// The edit detail form's section defaults are the screen's, not its user's:
// they do not overwrite what the back office set while the form was open.
// A host's throw while the save commits fails the save, which can be retried.
#include <gtest/gtest.h>

#include "forms/FormsFixture.h"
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

}  // namespace
}  // namespace formstest
