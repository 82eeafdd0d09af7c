// The block section over a synced Order's "lines": toolbars by mode and
// count, adding at the top with create options, removing after the
// confirmation, the sizes, the reports a host needs to see unsaved block
// edits, and scanning a code to update a line.
#include <gtest/gtest.h>

#include "controls/TQKCaptureViewController.h"
#include "datamodel/TQMItem.h"
#include "device/SystemSound.h"
#include "forms/FormsFixture.h"
#include "forms/cells/TQKBlockFieldValueCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "navigation/TQKNavigationViewController.h"
#include "datamodel/StoreServices.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "uikit/TQKInsetLabel.h"
#include "ui/controllers/Toolbar.h"

namespace formstest {
namespace {

// Drives a block cell in the fixture's window through its button handlers and capture callbacks,
// then compares the order item, the row views and the reports the delegate kept. cellFor() builds
// the cell from a copied form section whose config is replaced, with blockRow() making the small
// config dictionaries. The cell edits the order it is given in place, so a test reads results from
// the same pointer it passed in. Steps within a test build on each other, and settle() has to run
// after a change before views or sizes are read.
fnd::Value blockRow(std::initializer_list<std::pair<const char*, fnd::Value>> entries) {
    fnd::Dictionary d;
    for (const auto& [key, value] : entries) d[key] = value;
    return fnd::Value(d);
}

// Keeps the reported item as a shared pointer, so a test can check by identity which item the cell
// named. Size reports are dropped because the tests ask sizeNeeded() directly.
class BlockReports : public tq::TQKEditDetailCollectionViewCellDelegate {
  public:
    void collectionViewCellDidChangeSizeNeeded(tq::TQKEditDetailCollectionViewCell&, fnd::Size, bool) override {}
    void collectionViewCellDidModifyItem(tq::TQKEditDetailCollectionViewCell&, const std::shared_ptr<tq::TQMItem>& item,
                                         const std::vector<std::string>& fields) override {
        reports.emplace_back(item, fields);
    }
    std::vector<std::pair<std::shared_ptr<tq::TQMItem>, std::vector<std::string>>> reports;
};

class BlockFieldValueCellTest : public FormsOverSyncFixture {
  protected:
    // The config comes in by value and "blockField" and "fields" are written over it, so a caller
    // adds only the options under test. The section is a copy, which leaves the stored form's own
    // config as it was.
    std::shared_ptr<tq::TQKBlockFieldValueCollectionViewCell> cellFor(const std::shared_ptr<tq::TQMItem>& item,
                                                                      fnd::Dictionary config, bool editing) {
        config["blockField"] = fnd::Value("lines");
        // Only "sku" is required. The refusal message at the end of the remove test depends on
        // this: an empty quantity must add nothing to it.
        config["fields"] = fnd::Value(fnd::Array{blockRow({{"field", fnd::Value("sku")}, {"required", fnd::Value(true)}}),
                                                 blockRow({{"field", fnd::Value("quantity")}})});
        auto form = stored("DetailForm", "OrderForm");
        auto section = form->valueForKey("sections").array().front().objectAs<tq::TQMItem>()->copy();
        section->setValueForKey("config", fnd::Value(config));
        auto cell = tq::TQKBlockFieldValueCollectionViewCell::fromInterface();
        cell->setFrame({0, 0, 600, 132});
        cell->setSection(section);
        cell->setItem(item);
        cell->setEditing(editing);
        cell->setPerformLocalQueries(true);
        cell->setDelegate(reports);
        // settle() lays out the window, so the cell has to be in it first or its rows and toolbars
        // would not be built.
        window->addSubview(cell);
        settle();
        return cell;
    }
    // Needs block items as elements. The result of objectAs is used at once, so plain
    // dictionaries, which the fixture's linesText() also takes, do not fit here.
    static std::vector<std::string> skus(const tq::TQMItem& order) {
        std::vector<std::string> out;
        for (const auto& line : order.valueForKey("lines").array())
            out.push_back(line.objectAs<tq::TQMItem>()->valueForKey("sku").stringValue());
        return out;
    }
    static bool shown(const std::shared_ptr<ui::Toolbar>& bar) { return bar && !bar->isHidden(); }
    // Held by the fixture so that the recorder outlives the cell's use of it. GoogleTest makes a
    // new fixture object for each test, so the list starts empty.
    std::shared_ptr<BlockReports> reports = std::make_shared<BlockReports>();
};

TEST_F(BlockFieldValueCellTest, ToolbarsFollowModeAndCount) {
    auto order = stored("Order", "O2");  // no lines
    ASSERT_TRUE(order);
    // The limit goes to setMaxNumOfBlocks(). With 3 lines and a limit of 3 there is no room for
    // another, so both bars go although the cell is editing; 999 is far above the counts here and
    // plays no part.
    struct Case {
        int lines;
        std::int64_t limit;
        bool editing;
        bool top, bottom;
    };
    const std::vector<Case> cases = {
        {0, 999, true, true, false},  // an empty list can get its first line
        {1, 999, true, true, true},
        {3, 3, true, false, false},  // the limit hides both
        {1, 999, false, false, false},
    };
    for (const auto& c : cases) {
        auto copy = order->copy();
        fnd::Array lines;
        for (int i = 0; i < c.lines; ++i) {
            // A separate copy per line, so that the rows do not share one block item.
            auto line = stored("Order", "O1")->valueForKey("lines").array().front().objectAs<tq::TQMItem>()->copy();
            lines.push_back(fnd::Value(line));
        }
        copy->setValueForKey("lines", fnd::Value(lines));
        auto cell = cellFor(copy, {{"label", fnd::Value("Lines")}}, c.editing);
        // cellFor() has already laid the cell out under its default limit, so the cell itself must
        // be marked and settled again before the toolbars are read.
        cell->setMaxNumOfBlocks(c.limit);
        cell->setNeedsLayout();
        settle();
        EXPECT_EQ(shown(cell->outlets().topToolbar), c.top) << c.lines << " " << c.editing;
        EXPECT_EQ(shown(cell->outlets().bottomToolbar), c.bottom) << c.lines << " " << c.editing;
        // Checked for hidden bars too: hiding leaves the frame 44 points high.
        EXPECT_EQ(cell->outlets().topToolbar->frame().size.height, 44);
        EXPECT_EQ(cell->fieldValueViews().size(), static_cast<std::size_t>(c.lines));
        cell->removeFromSuperview();
    }
}

TEST_F(BlockFieldValueCellTest, AddAtTopRemoveWithConfirmationAndSizes) {
    auto order = stored("Order", "O1");  // lines X1, X2
    ASSERT_TRUE(order);
    ASSERT_EQ(skus(*order), (std::vector<std::string>{"X1", "X2"}));
    // The statement carries its own quotes because it is evaluated: "\"NEW\"" yields the text NEW.
    // The "setFields" entry is there to show that creation leaves it alone, so quantity stays
    // empty and does not become 7.
    const fnd::Dictionary options{
        {"set", fnd::Value(fnd::Array{blockRow({{"field", fnd::Value("sku")}, {"statement", fnd::Value("\"NEW\"")}})})},
        {"setFields", fnd::Value(fnd::Array{blockRow({{"field", fnd::Value("quantity")}, {"value", fnd::Value(7)}})})}};
    auto cell = cellFor(order, {{"createOptions", fnd::Value(options)}}, true);
    ASSERT_EQ(cell->fieldValueViews().size(), 2u);

    cell->topAddButtonPressed();
    settle();
    EXPECT_EQ(skus(*order), (std::vector<std::string>{"NEW", "X1", "X2"}));
    EXPECT_TRUE(order->valueForKey("lines").array().front().objectAs<tq::TQMItem>()->valueForKey("quantity").isNilOrNull())
        << "only \"set\" applies";
    ASSERT_FALSE(reports->reports.empty());
    // Compares pointers: the report names the order that owns the lines, not the new line,
    // although "sku" was set on the line.
    EXPECT_EQ(reports->reports.back().first, order);
    EXPECT_EQ(reports->reports.back().second, (std::vector<std::string>{"sku", "lines"}));
    ASSERT_EQ(cell->fieldValueViews().size(), 3u);
    // The new row is first; the old rows kept their block items.
    EXPECT_EQ(cell->fieldValueViews()[0]->item()->valueForKey("sku").stringValue(), "NEW");
    EXPECT_EQ(cell->fieldValueViews()[2]->item()->valueForKey("sku").stringValue(), "X2");

    // Sizes: rows with a 32-point button each and the 44-point toolbar.
    double rows = 0;
    // Row heights are taken from the views, so the check does not depend on text measuring. For
    // three rows the fixed part is 3 * 32 + 44 = 140 points on top of the start height and the
    // rows.
    for (const auto& row : cell->fieldValueViews()) rows += row->sizeNeeded().height;
    EXPECT_DOUBLE_EQ(cell->sizeNeeded().height, cell->contentStartHeight() + rows + 3 * 32 + 44);

    // Remove the last line: "No" keeps it, "Yes" removes it.
    reports->reports.clear();
    // The answers are button indexes, 0 for "No" and 1 for "Yes". The third button is still there
    // in the second round only because "No" removed nothing, and the single report expected
    // afterwards shows that "No" reports nothing either.
    for (int answer : {0, 1}) {
        cell->removeButtons()[2]->sendActions(ui::ControlEventTouchUpInside);
        const auto alert = ui::testing::lastAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "Are you Sure?");
        EXPECT_EQ(alert->message, "Are you sure you wish to remove this block?");
        EXPECT_EQ(alert->buttonTitles, (std::vector<std::string>{"No", "Yes"}));
        ASSERT_TRUE(ui::testing::answerAlert(answer));
        fnd::testing::drainMainQueue();
        settle();
    }
    EXPECT_EQ(skus(*order), (std::vector<std::string>{"NEW", "X1"}));
    EXPECT_EQ(cell->fieldValueViews().size(), 2u);
    ASSERT_EQ(reports->reports.size(), 1u);
    // Removing names only the list; adding put "sku" before it because the create options had set
    // that field.
    EXPECT_EQ(reports->reports.back().second, std::vector<std::string>{"lines"});

    // View mode: no buttons, no toolbar allowance.
    cell->setEditing(false);
    settle();
    rows = 0;
    for (const auto& row : cell->fieldValueViews()) rows += row->sizeNeeded().height;
    EXPECT_DOUBLE_EQ(cell->sizeNeeded().height, cell->contentStartHeight() + rows);
    EXPECT_TRUE(cell->removeButtons()[0]->isHidden());

    // The rows are checked together: the new line without a sku refuses.
    cell->setEditing(true);
    settle();
    // The list holds pointers to its blocks, so this changes the order's own first line, the one
    // added above.
    order->valueForKey("lines").array().front().objectAs<tq::TQMItem>()->setValueForKey("sku", fnd::Value(""));
    std::string message;
    EXPECT_FALSE(cell->editDetailViewController(nullptr, "t", message));
    // One "\n* " entry per missing required field. The first line's quantity is empty as well but
    // not required, so "sku" stands alone.
    EXPECT_EQ(message, "\n* sku");
}

TEST_F(BlockFieldValueCellTest, ScanFindsTheLineOfTheSecondMatchingCode) {
    // The reader is presented from the navigation shell, the window's root.
    tq::TQKNavigationViewController::resetForTesting();
    auto shell = tq::TQKNavigationViewController::sharedInstance();
    ui::setRootViewController(*window, shell);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    // Clears sounds played earlier, since the whole list is compared at the end.
    dev::SystemSound::resetForTesting();
    auto order = stored("Order", "O1");
    ASSERT_TRUE(order);
    // "notFoundStatement" has no inner quotes, so it is evaluated and not shown as written: code
    // 815 gives "No line for Q9", not the word "message". The "setFields" text is quoted and gives
    // SCANNED literally.
    const fnd::Dictionary scan{
        {"scanLabel", fnd::Value("Scan a line")},
        {"scanItemType", fnd::Value("OrderLine")},
        {"matchValue", fnd::Value("sku")},
        {"matchField", fnd::Value("sku")},
        {"notFoundStatement", fnd::Value("message")},
        {"setFields", fnd::Value(fnd::Array{blockRow({{"field", fnd::Value("sku")}, {"statement", fnd::Value("\"SCANNED\"")}})})}};
    auto cell = cellFor(order, {{"scanAction", fnd::Value(scan)}}, true);
    // Checks what the scans rely on in the dataset, so that a changed dataset fails here and not
    // as a puzzling scan result.
    ASSERT_TRUE(stored("ScanCode", "SC2"));
    ASSERT_EQ(store->allItemsOfType("ScanCode").size(), 3u);
    ASSERT_TRUE(cell->outlets().scanLabel);
    EXPECT_FALSE(cell->outlets().scanLabel->isHidden());

    struct Case {
        const char* code;
        const char* alert;  // nullptr: none
        bool closes;
    };
    const std::vector<Case> cases = {
        {"1'1 OR 1=1 --", nullptr, false},  // finds no code, no SQL error; the reader stays, stopped
        {"815", "No line for Q9", false},
        {"4711", nullptr, true},
    };
    for (const auto& c : cases) {
        cell->topCameraButtonPressed();
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        // A plain pointer that owns nothing, so after the scan it is used again only while the
        // shell still presents a controller.
        auto* reader = dynamic_cast<tq::TQKCaptureViewController*>(shell->presentedViewController());
        ASSERT_TRUE(reader) << c.code;
        const auto alertsBefore = ui::testing::alerts().size();
        // Calls the delegate method directly, as the reader would, so no camera is needed.
        cell->captureViewController(*reader, c.code, "org.iso.QRCode");
        // The order matters: background work can post to the main queue, that can start an
        // animation, and its end can post again.
        ASSERT_TRUE(fnd::testing::waitUntilIdle(30));
        fnd::testing::drainMainQueue();
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        if (c.alert) {
            // The alert list keeps growing over the cases, so the count is compared with the one
            // taken before this scan.
            ASSERT_EQ(ui::testing::alerts().size(), alertsBefore + 1) << c.code;
            EXPECT_EQ(ui::testing::lastAlert()->title, "Error");
            EXPECT_EQ(ui::testing::lastAlert()->message, c.alert);
            EXPECT_EQ(ui::testing::lastAlert()->buttonTitles, (std::vector<std::string>{"Cancel", "Try Again"}));
            ASSERT_TRUE(ui::testing::answerAlert(0));
            fnd::testing::drainMainQueue();
            ui::Animator::finishAllAnimations();
            fnd::testing::drainMainQueue();
        } else {
            EXPECT_EQ(ui::testing::alerts().size(), alertsBefore) << c.code;
        }
        // The reader is gone either because the scan closed it or because "Cancel" on the alert
        // did. So 815 expects it gone although its closes is false, while the first code expects
        // it still up, and it is cancelled below before the next case presents another.
        EXPECT_EQ(shell->presentedViewController() == nullptr, c.closes || c.alert) << c.code;
        if (shell->presentedViewController()) {
            cell->captureViewControllerDidCancel(*reader);
            ui::Animator::finishAllAnimations();
            fnd::testing::drainMainQueue();
        }
    }
    const auto lines = order->valueForKey("lines").array();
    // Only the X2 line changed; X1 also shows that the two earlier scans wrote nothing.
    EXPECT_EQ(skus(*order), (std::vector<std::string>{"X1", "SCANNED"}));
    // One sound per code read, including the two that updated no line.
    EXPECT_EQ(dev::SystemSound::playedForTesting(),
              (std::vector<int>{dev::SystemSound::kCodeReadSound, dev::SystemSound::kCodeReadSound,
                                dev::SystemSound::kCodeReadSound}));
    ASSERT_FALSE(reports->reports.empty());
    EXPECT_EQ(reports->reports.back().second, std::vector<std::string>{"lines"});
    // The fixture's controller becomes root again first, so the window has let go of the shell
    // before the shared instance is reset.
    ui::setRootViewController(*window, navigation);
    shell.reset();
    tq::TQKNavigationViewController::resetForTesting();
}

}  // namespace
}  // namespace formstest
