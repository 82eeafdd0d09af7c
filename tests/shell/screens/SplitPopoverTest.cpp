// The split popover's list, the screen beside it and its width.
#include <gtest/gtest.h>

#include "shell/TQCSplitPopoverViewController.h"
#include "ui/Device.h"
#include "ui/Layer.h"
#include "ui/TableViewCell.h"
#include "ui/controllers/NavigationController.h"

namespace {

// The device idiom is shared by the process and decides whether a screen is shown beside the list
// or pushed. Tests that switch to the tablet rely on the reset after each test, and the phone test
// relies on it too, as it sets no idiom itself.
class SplitPopoverTest : public ::testing::Test {
  protected:
    void TearDown() override { ui::Device::current().setIdiom(ui::Idiom::Phone); }
    // Loads the view before returning, so tests can use the table at once.
    std::shared_ptr<tq::TQCSplitPopoverViewController> popover() {
        auto made = std::make_shared<tq::TQCSplitPopoverViewController>();
        made->view();
        return made;
    }
};

TEST_F(SplitPopoverTest, TextsListKeysOnceAndDisabledRowsCarryTheOverlay) {
    auto split = popover();
    split->setText("First", "a", 0);
    // Setting a text for a key that is already listed replaces the text without adding a row.
    // Three calls therefore give two sections with one row each, and "a" reads "Second".
    split->setText("Second", "a", 0);
    split->setText("Other", "b", 1);
    EXPECT_EQ(split->sections(), (std::vector<std::vector<std::string>>{{"a"}, {"b"}}));
    EXPECT_EQ(split->textsByKey().at("a"), "Second");
    split->setTouchHandler([](ui::TableViewCell&) {}, "a");
    split->setEnabled(false, "a");
    // The row is read after a reload so that it reflects the text and the disabled state set
    // above.
    split->tableView()->reloadData();
    auto* cell = split->tableView()->cellForRow({0, 0});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel().text(), "Second");
    ASSERT_NE(cell->viewWithTag(tq::TQCSplitPopoverViewController::kDisabledOverlayTag), nullptr);
    split->setEnabled(true, "a");
    split->tableView()->reloadData();
    // The cell is fetched again after the reload instead of using the earlier pointer, and the
    // overlay must be gone from whichever cell now shows the row.
    cell = split->tableView()->cellForRow({0, 0});
    EXPECT_EQ(cell->viewWithTag(tq::TQCSplitPopoverViewController::kDisabledOverlayTag), nullptr);
}

TEST_F(SplitPopoverTest, OnATabletTheScreenGoesBesideTheListThenTheHandlerRuns) {
    ui::Device::current().setIdiom(ui::Idiom::Pad);
    auto split = popover();
    auto screen = std::make_shared<ui::ViewController>();
    std::vector<std::string> touched;
    split->setText("Settings", "s", 0);
    split->setViewController(screen, "s");
    // The width belongs to the screen alone. The popover asks for the list's 320 plus these 400,
    // which makes the 720 expected below.
    split->setWidth(400, "s");
    split->setTouchHandler([&touched](ui::TableViewCell& cell) { touched.push_back(cell.textLabel().text()); }, "s");
    split->tableView()->reloadData();
    split->tableView()->tapRow({0, 0});
    EXPECT_TRUE(split->splitIsViewDisplayingSecondView());
    EXPECT_EQ(split->preferredContentSize().width, 720);
    EXPECT_EQ(screen->view()->frame().origin.x, 320);
    // The handler runs in addition to showing the screen, and it receives the tapped cell.
    EXPECT_EQ(touched, (std::vector<std::string>{"Settings"}));
    // A second tap on the same row closes the screen, and the preferred width falls back to the
    // list's 320.
    split->tableView()->tapRow({0, 0});
    EXPECT_FALSE(split->splitIsViewDisplayingSecondView());
    EXPECT_EQ(split->preferredContentSize().width, 320);
}

TEST_F(SplitPopoverTest, TheScreenBesideTheListGetsABorderOnlyWhenAsked) {
    ui::Device::current().setIdiom(ui::Idiom::Pad);
    // Each pass uses a new popover and a new screen, so a border from one pass cannot show up in
    // the other.
    for (const bool border : {false, true}) {
        SCOPED_TRACE(border ? "with the border" : "without the border");
        auto split = popover();
        // The choice is made before the tap, because the tap is what puts the screen beside the
        // list.
        split->setShowContentViewBorder(border);
        auto screen = std::make_shared<ui::ViewController>();
        split->setText("Settings", "s", 0);
        split->setViewController(screen, "s");
        split->tableView()->reloadData();
        split->tableView()->tapRow({0, 0});
        ASSERT_TRUE(split->splitIsViewDisplayingSecondView());
        const ui::Layer& layer = screen->view()->layer();
        EXPECT_EQ(layer.borderWidth(), border ? 1.0 : 0.0);
        if (border) { EXPECT_EQ(layer.borderColor(), gfx::Color::white(0.8)); }
    }
}

TEST_F(SplitPopoverTest, OnAPhoneTheScreenIsPushed) {
    auto split = popover();
    // Pushing needs a navigation controller around the popover, so the popover is made its root.
    auto navigation = std::make_shared<ui::NavigationController>(split);
    auto screen = std::make_shared<ui::ViewController>();
    split->setText("Settings", "s", 0);
    split->setViewController(screen, "s");
    split->tableView()->reloadData();
    split->tableView()->tapRow({0, 0});
    // On a phone the second view stays unused and the screen becomes the top controller instead.
    EXPECT_FALSE(split->splitIsViewDisplayingSecondView());
    EXPECT_EQ(navigation->topViewController(), screen.get());
    EXPECT_EQ(split->preferredContentSize().width, 570);
}

}  // namespace
