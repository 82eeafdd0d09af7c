// The multi-line section over a synced Order: its title, growth while typing,
// the check before saving, and the text of a related item, which is written
// back only after the user changed it.
#include <gtest/gtest.h>

#include "datamodel/TQMItem.h"
#include "forms/FormsFixture.h"
#include "forms/cells/TQKMultiLineTextCollectionViewCell.h"
#include "foundation/testing/RunLoopTesting.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/testing/Finger.h"

namespace formstest {
namespace {

// Keeps what the cell tells its delegate: each height it asks for and each list of fields it
// reports as changed. The fixture holds one log for all cells of a test, so the first test empties
// a vector before the step it wants to measure.
class SizeAndChangeLog : public tq::TQKEditDetailCollectionViewCellDelegate {
  public:
    void collectionViewCellDidChangeSizeNeeded(tq::TQKEditDetailCollectionViewCell&, fnd::Size size, bool) override {
        heights.push_back(size.height);
    }
    void collectionViewCellDidModifyItem(tq::TQKEditDetailCollectionViewCell&, const std::shared_ptr<tq::TQMItem>&,
                                         const std::vector<std::string>& fields) override {
        modified.push_back(fields);
    }
    std::vector<double> heights;
    std::vector<std::vector<std::string>> modified;
};

class MultiLineTextCellTest : public FormsOverSyncFixture {
  protected:
    // Builds an editable cell for the item, with the given config in place of the stored section's
    // own. The cell is put in the window and laid out before it is returned, so callers can read
    // frames and type at once.
    std::shared_ptr<tq::TQKMultiLineTextCollectionViewCell> cellFor(const std::shared_ptr<tq::TQMItem>& item,
                                                                    const fnd::Dictionary& config) {
        auto form = stored("DetailForm", "OrderForm");
        // The section is copied first, so the config set next does not land on the stored form's
        // section.
        auto section = form->valueForKey("sections").array().front().objectAs<tq::TQMItem>()->copy();
        section->setValueForKey("config", fnd::Value(config));
        auto cell = tq::TQKMultiLineTextCollectionViewCell::fromInterface();
        cell->setFrame({0, 0, 600, 120});
        cell->setItem(item);
        cell->setSection(section);
        cell->setEditing(true);
        cell->setDelegate(log);
        window->addSubview(cell);
        settle();
        return cell;
    }
    static bool isRed(const tq::TQKMultiLineTextCollectionViewCell& cell) {
        return cell.titleLabel()->textColor() == gfx::Color::rgba(1, 0, 0);
    }
    std::shared_ptr<SizeAndChangeLog> log = std::make_shared<SizeAndChangeLog>();
};

TEST_F(MultiLineTextCellTest, RequiredTextRefusesTheSaveAndTypingGrowsTheCell) {
    auto order = stored("Order", "O2");
    ASSERT_TRUE(order);
    // The field is emptied so that the required check has something to refuse.
    order->setValueForKey("customerNo", fnd::Value(""));
    auto cell = cellFor(order, {{"field", fnd::Value("customerNo")}, {"required", fnd::Value(true)}});
    // Without a "label" in the config the title comes from the field's name: customerNo gives
    // "Customer No:". The other test passes the label "Buyer" and gets "Buyer:".
    EXPECT_EQ(cell->titleLabel()->text(), "Customer No:");
    EXPECT_EQ(cell->textView()->layer().cornerRadius(), 10.0);
    EXPECT_FALSE(cell->textView()->isScrollEnabled());

    // The check adds to the caller's text instead of replacing it: "Fix:" stays in front, followed
    // by a new line, "* " and the title without its colon.
    std::string message = "Fix:";
    EXPECT_FALSE(cell->editDetailViewController(nullptr, "t", message));
    EXPECT_EQ(message, "Fix:\n* Customer No");
    EXPECT_TRUE(isRed(*cell));
    EXPECT_TRUE(log->modified.empty());

    ui::testing::Finger finger(*window);
    ASSERT_TRUE(cell->textView()->becomeFirstResponder());
    // One typed character takes the red off the title; no second check has to run for that.
    finger.typeText(*cell->textView(), "a");
    EXPECT_FALSE(isRed(*cell));
    // Each keystroke that starts a new line of text reports a taller size.
    double previous = cell->sizeNeeded().height;
    // The text goes from "a" to "a\nb" to "a\nb\nc". The log is emptied in each round, so the last
    // height belongs to this round and must exceed the one before it.
    for (const char* line : {"b", "c"}) {
        log->heights.clear();
        finger.pressReturn(*cell->textView());
        finger.typeText(*cell->textView(), line);
        ASSERT_FALSE(log->heights.empty()) << line;
        EXPECT_GT(log->heights.back(), previous) << line;
        previous = log->heights.back();
    }
    // The cell ends exactly at the lower edge of its text view, with no margin below.
    EXPECT_EQ(cell->sizeNeeded().height, cell->textView()->frame().origin.y + cell->textView()->frame().size.height);

    // A save of a plain field writes and reports what the user changed;
    // another with nothing new writes nothing.
    std::string again;
    // Emptied here so that the count below covers just the two saves: the first reports
    // customerNo, the second adds no entry.
    log->modified.clear();
    EXPECT_TRUE(cell->editDetailViewController(nullptr, "t", again));
    EXPECT_TRUE(cell->editDetailViewController(nullptr, "t", again));
    EXPECT_EQ(again, "");
    EXPECT_EQ(order->valueForKey("customerNo").stringValue(), "a\nb\nc");
    ASSERT_EQ(log->modified.size(), 1u);
    EXPECT_EQ(log->modified.back(), std::vector<std::string>{"customerNo"});
}

TEST_F(MultiLineTextCellTest, RelatedTextIsWrittenOnlyAfterTheUserChangedIt) {
    auto order = stored("Order", "O2");  // its customer is C-2
    ASSERT_TRUE(order);
    auto cell = cellFor(order, {{"field", fnd::Value("customerNo")},
                                {"label", fnd::Value("Buyer")},
                                {"relation", fnd::Value("OrderCustomer")}});
    // The text comes from the related customer and may arrive after the cell is laid out, so the
    // test waits for it.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return cell->textView()->text() == "C-2"; }, 30));
    EXPECT_EQ(cell->titleLabel()->text(), "Buyer:");
    // The order's own value now differs from the text shown, "kept" against "C-2". A save that
    // copied the view without a user change would turn "kept" into "C-2".
    order->setValueForKey("customerNo", fnd::Value("kept"));

    std::string message;
    EXPECT_TRUE(cell->editDetailViewController(nullptr, "t", message));
    EXPECT_EQ(order->valueForKey("customerNo").stringValue(), "kept");
    EXPECT_TRUE(log->modified.empty());

    ui::testing::Finger finger(*window);
    ASSERT_TRUE(cell->textView()->becomeFirstResponder());
    finger.typeText(*cell->textView(), "!");
    EXPECT_TRUE(cell->editDetailViewController(nullptr, "t", message));
    // After a keystroke the whole text shown is written to the order's field, so "C-2!" replaces
    // "kept".
    EXPECT_EQ(order->valueForKey("customerNo").stringValue(), "C-2!");
    ASSERT_FALSE(log->modified.empty());
    EXPECT_EQ(log->modified.back(), std::vector<std::string>{"customerNo"});

    // No related item: the text view stays empty.
    auto lone = stored("Order", "O1")->copy();
    // The number matches no customer, and it is set on a copy so that the stored order keeps its
    // own.
    lone->setValueForKey("customerNo", fnd::Value("nobody"));
    auto empty = cellFor(lone, {{"field", fnd::Value("customerNo")}, {"relation", fnd::Value("OrderCustomer")}});
    // A lookup still on its way would also leave the view empty, so pending work is run before the
    // text is checked.
    fnd::testing::drainMainQueue();
    settle();
    EXPECT_EQ(empty->textView()->text(), "");
}

}  // namespace
}  // namespace formstest
