/*
 * Shows three kinds of list and a wheel in a window, picks rows as a user would, and checks the
 * cells and the calls that come out. Delegate recorders and blocks append to the fixture's one
 * `calls` list, so a comparison covers their order as well as their content. Each test starts with
 * a reset popover manager and `host` as the window's root; `show` puts a list in its place, while
 * the string list and the wheel are presented from `host`. The main queue is drained after either,
 * before the screen is examined.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/TQKMultiLineSelectViewController.h"
#include "controls/TQKPickerViewController.h"
#include "controls/TQKStringSelectViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "foundation/testing/RunLoopTesting.h"
#include "ui/Animator.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKMultiLineTableViewCell.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::TQKTextSelectViewController;

namespace {

class PickersTest : public ::testing::Test {
  protected:
    // The manager is reset before anything is shown, so that no popover of an earlier test counts
    // as current. `host` already exists, as member initializers run before SetUp.
    void SetUp() override {
        tq::LRPopoverManager::resetForTesting();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, host);
        fnd::testing::drainMainQueue();
    }
    void TearDown() override {
        // The popover is closed without animation and before the reset, while the manager still
        // knows which one is current.
        tq::LRPopoverManager::sharedManager()->dismissCurrentPopoverController(false);
        tq::LRPopoverManager::resetForTesting();
    }
    // Makes the screen the window's root in place of `host`, so it does not suit a test that
    // presents from `host`.
    void show(const std::shared_ptr<ui::ViewController>& screen) {
        ui::setRootViewController(*window, screen);
        fnd::testing::drainMainQueue();
    }

    uikittest::ScopedScreens screens;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> host = std::make_shared<ui::ViewController>();
    std::vector<std::string> calls;
};

// ---- Text list

class TextListRecorder : public tq::TQKTextSelectViewControllerDelegate {
  public:
    // Keeps a reference to the test's list, which must exist whenever the recorder is called.
    // Sharing it is what makes the order of delegate and block visible.
    explicit TextListRecorder(std::vector<std::string>& calls) : calls_(calls) {}
    std::uint64_t implements() const override { return DidCalculateHeightNeeded | DidSelectValue; }
    void textSelectViewControllerDidCalculateHeightNeeded(TQKTextSelectViewController&, float height) override {
        // The fraction is cut off, so heights are compared as whole points.
        calls_.push_back("delegate height " + std::to_string(int(height)));
    }
    void textSelectViewControllerDidSelectValue(TQKTextSelectViewController&, const std::string& value) override {
        calls_.push_back("delegate value " + value);
    }

  private:
    std::vector<std::string>& calls_;
};

TEST_F(PickersTest, TextListShowsWordsAndReportsTheRowsOwnText) {
    gfx::AttributedString prefix("@ ");
    // What a row shows and what it reports differ. The plain string firstName is shown as words,
    // First Name, without the prefix; the attributed Ann is shown with it, as @ Ann. Taps report
    // firstName and Ann, the texts as they were given.
    auto list = TQKTextSelectViewController::selectViewControllerWithStrings(
        {std::string("firstName"), gfx::AttributedString("Ann")},
        [this](const std::string& value) { calls.push_back("block value " + value); });
    list->setPrefix(prefix);
    auto recorder = std::make_shared<TextListRecorder>(calls);
    list->setDelegate(recorder);
    show(list);
    auto table = list->tableView();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(0, 0))->textLabel().text(), "First Name");
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(1, 0))->textLabel().attributedText()->string(), "@ Ann");
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(0, 0))->accessoryType(),
              ui::TableViewCellAccessory::DisclosureIndicator);
    // Drops whatever showing the list has reported, so that only the taps count.
    calls.clear();
    table->tapRow(fnd::IndexPath::forRow(0, 0));
    table->tapRow(fnd::IndexPath::forRow(1, 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"delegate value firstName", "block value firstName",
                                               "delegate value Ann", "block value Ann"}));
    EXPECT_EQ(list->allStrings(), (std::vector<std::string>{"firstName", "Ann"}));
    EXPECT_EQ(ui::testing::presentedChain().size(), 1u) << "the list stays for its caller to remove";
}

TEST_F(PickersTest, TextListReportsTheHeightOfAtMostMaxHeightRows) {
    auto list = std::make_shared<TQKTextSelectViewController>();
    auto recorder = std::make_shared<TextListRecorder>(calls);
    list->setDelegate(recorder);
    list->setDidCalculateHeightNeeded([this](float height) { calls.push_back("block height " + std::to_string(int(height))); });
    list->setStrings({std::string("a"), std::string("b"), std::string("c"), std::string("d"), std::string("e")});
    // Rows come to 44 points each, so a limit of 2 gives 88 for the five rows. A negative limit
    // means none: 5 times 44 is 220.
    list->setMaxHeight(2);
    show(list);
    EXPECT_EQ(calls, (std::vector<std::string>{"delegate height 88", "block height 88"}));
    calls.clear();
    list->setMaxHeight(-1);
    list->reloadData();
    EXPECT_EQ(calls, (std::vector<std::string>{"delegate height 220", "block height 220"}));
}

// ---- String list

TEST_F(PickersTest, StringListReportsTheOptionThenDismissesItself) {
    auto list = std::make_shared<tq::TQKStringSelectViewController>(std::vector<std::string>{"Red", "Green"});
    list->setOptionPressedBlock([this](const std::string& option) { calls.push_back(option); });
    // The list is presented and not made root, since it takes itself down after the tap and `host`
    // must then have nothing presented.
    host->present(list, false);
    fnd::testing::drainMainQueue();
    ASSERT_EQ(host->presentedViewController(), list.get());
    auto table = list->tableView();
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(1, 0))->textLabel().text(), "Green");
    table->tapRow(fnd::IndexPath::forRow(1, 0));
    // Animations and the main queue are both run to their end, so the dismissal is complete before
    // the host is checked.
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(calls, (std::vector<std::string>{"Green"}));
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

// ---- Wheel

class WheelRecorder : public tq::TQKPickerViewControllerDelegate {
  public:
    explicit WheelRecorder(std::vector<std::string>& calls) : calls_(calls) {}
    std::uint64_t implements() const override { return DidSelectOptionAtRow; }
    void pickerViewControllerDidSelectOption(tq::TQKPickerViewController&, const fnd::Value& option,
                                             std::int64_t row) override {
        calls_.push_back("delegate " + tq::TQKPickerViewController::titleForOption(option) + " " + std::to_string(row));
    }

  private:
    std::vector<std::string>& calls_;
};

TEST_F(PickersTest, WheelStartsAtTheSelectedOptionAndReportsSpins) {
    auto north = tq::TQMDimension::initManualDimensionWithPath("/Geo/Region[North]", "North region", 0);
    // Three kinds of option: a string, a dimension and a number. The dimension's title is its
    // name, while the number has none and leaves its row empty.
    const fnd::Array options{fnd::Value("January"), fnd::Value(north), fnd::Value(std::int64_t(7))};
    auto picker = tq::TQKPickerViewController::presentPickerFromRect(
        fnd::Rect(10, 10, 20, 20), host->view(), 15, options, fnd::Value(north),
        [this](tq::TQKPickerViewController& p, const fnd::Value& option, std::int64_t row) {
            // The handler reads the selection back from the picker, which shows that the new
            // option is stored before the handler runs.
            calls.push_back("handler " + tq::TQKPickerViewController::titleForOption(option) + " " +
                            std::to_string(row) + " selected " +
                            tq::TQKPickerViewController::titleForOption(p.selectedOption()));
        });
    auto recorder = std::make_shared<WheelRecorder>(calls);
    picker->setTqkDelegate(recorder);
    fnd::testing::drainMainQueue();
    const auto popovers = ui::testing::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    EXPECT_EQ(picker->preferredContentSize(), (fnd::Size{500, 216}));
    auto wheel = picker->pickerView();
    ASSERT_NE(wheel, nullptr);
    // The wheel starts on the row of the selected option: the dimension is the second one, so row
    // 1.
    EXPECT_EQ(wheel->selectedRow(0), 1);
    EXPECT_EQ(wheel->title(1, 0), "North region");
    EXPECT_EQ(wheel->title(2, 0), "");
    EXPECT_EQ(wheel->rowHeight(0), 44);
    ASSERT_TRUE(wheel->spin(0, 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"delegate January 0", "handler January 0 selected January"}));
    EXPECT_EQ(picker->selectedOption(), fnd::Value("January"));
    EXPECT_EQ(ui::testing::visiblePopovers().size(), 1u) << "the popover stays open";

    // An option that is not offered starts at the first row.
    auto other = std::make_shared<tq::TQKPickerViewController>();
    other->setOptions(options);
    other->setSelectedOption(fnd::Value("May"));
    // Asking for the view builds the wheel, with no popover or window needed.
    other->view();
    EXPECT_EQ(other->pickerView()->selectedRow(0), 0);
}

// ---- Statement list

class StatementRecorder : public tq::TQKItemStatementViewControllerDelegate {
  public:
    explicit StatementRecorder(std::vector<std::string>& calls) : calls_(calls) {}
    std::shared_ptr<tq::TQKMultiLineSelectConfig> multiLineViewControllerConfigForItem(
        tq::TQKMultiLineSelectViewController&, const std::shared_ptr<tq::TQMItem>&) override {
        // This line must not show up in the test: a configuration block is set as well, and the
        // block's lines win.
        return tq::TQKMultiLineSelectConfig::configWithLines({"from the delegate"}, std::nullopt, false);
    }
    std::int64_t multiLineViewControllerNumberOfLinesForItem(tq::TQKMultiLineSelectViewController&,
                                                             const std::shared_ptr<tq::TQMItem>&) override {
        return 2;
    }
    void multiLineViewControllerDidSelectItem(tq::TQKMultiLineSelectViewController&,
                                              const std::shared_ptr<tq::TQMItem>& item) override {
        calls_.push_back("delegate selected " + item->valueForKey("name").stringValue());
    }
    bool multiLineViewControllerShouldDeleteItem(tq::TQKMultiLineSelectViewController&,
                                                 const std::shared_ptr<tq::TQMItem>&) override {
        // The answer is yes, so a row that stays after a delete was kept by the block's no.
        calls_.push_back("delegate delete");
        return true;
    }

  private:
    std::vector<std::string>& calls_;
};

// The client id is made from the name, client-first for first, so items in one list need different
// names to get different ids.
std::shared_ptr<tq::TQMItem> statementItem(const std::string& name) {
    auto item = std::make_shared<tq::TQMItem>(nullptr);
    item->setValueForKey("name", fnd::Value(name));
    item->header()->setClientId("client-" + name);
    return item;
}

TEST_F(PickersTest, StatementListRowsComeFromBlocksAndDelegate) {
    auto list = tq::TQKMultiLineSelectViewController::multiLineViewControllerWithItems(
        {statementItem("first"), statementItem("locked"), statementItem("third")});
    auto recorder = std::make_shared<StatementRecorder>(calls);
    list->setDelegate(recorder);
    // The last argument turns deletion off, here just for the item named locked.
    list->setConfigForItem([](const std::shared_ptr<tq::TQMItem>& item) {
        const std::string name = item->valueForKey("name").stringValue();
        return tq::TQKMultiLineSelectConfig::configWithLines({name, name + " again"}, std::nullopt, name == "locked");
    });
    int asked = 0;
    // `asked` counts the questions, since a refusal otherwise leaves nothing to see but an
    // unchanged row.
    list->setShouldDeleteItem([&asked](const std::shared_ptr<tq::TQMItem>&) {
        ++asked;
        return false;
    });
    list->setDidSelectItem([this](const std::shared_ptr<tq::TQMItem>& item) {
        calls.push_back("block selected " + item->valueForKey("name").stringValue());
    });
    show(list);
    auto table = list->tableView();
    ASSERT_NE(table, nullptr);
    // Two lines from the delegate: 64-point rows; the lines from the block.
    EXPECT_EQ(table->rectForRow(fnd::IndexPath::forRow(1, 0)), fnd::Rect(0, 64, table->bounds().size.width, 64));
    auto* cell = dynamic_cast<tq::TQKMultiLineTableViewCell*>(table->cellForRow(fnd::IndexPath::forRow(0, 0)));
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->lines().size(), 2u);
    EXPECT_EQ(std::get<std::string>(cell->lines()[1]), "first again");

    // "Remove" refused by the block keeps the row; the block is asked once.
    table->swipeRow(fnd::IndexPath::forRow(0, 0));
    EXPECT_EQ(table->deleteConfirmationTitle(), "Remove");
    table->commitDelete(fnd::IndexPath::forRow(0, 0));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(table->numberOfRows(0), 3);
    // A row whose configuration disables deletion offers none.
    table->swipeRow(fnd::IndexPath::forRow(1, 0));
    EXPECT_FALSE(table->deleteConfirmationRow().has_value());

    // With the block gone the delegate decides, and its yes removes the row.
    list->setShouldDeleteItem(nullptr);
    table->commitDelete(fnd::IndexPath::forRow(2, 0));
    // The delegate's yes takes the item out of the results as well as the table, so both counts
    // must be 2.
    EXPECT_EQ(table->numberOfRows(0), 2);
    EXPECT_EQ(list->results()->count(), 2);

    // The delete has logged a delegate call, which must not mix with those of the tap.
    calls.clear();
    // For a selection delegate and block are both told, the delegate first, whereas for a delete
    // the block's answer was enough. The row does not stay selected afterwards.
    table->tapRow(fnd::IndexPath::forRow(0, 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"delegate selected first", "block selected first"}));
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
}

}  // namespace
