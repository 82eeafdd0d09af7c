/*
 * Checks popovers, alerts, action sheets and the toolbar layout that bar-anchored popovers rely
 * on. The testing helpers act as the user: tapOutsidePopover asks for a dismissal, answerAlert
 * picks a button by index or title, and press triggers a bar item. Popover delegates are consulted
 * only for such user actions, not for dismissal by code. Alerts share one queue, and their
 * callbacks arrive on the main queue, so a test drains it before reading the answers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Recorder.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/Toolbar.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"

namespace {

using tqtest::CallLog;
using tqtest::Recorder;
using Strings = std::vector<std::string>;

// Counts questions and notices separately, so a test can tell a refused dismissal (asked rises,
// told does not) from a completed one. Setting allow to false makes it refuse.
class RecordingPopoverDelegate : public ui::PopoverControllerDelegate {
  public:
    unsigned implements() const override { return ShouldDismiss | DidDismiss; }
    bool shouldDismiss(ui::PopoverController&) override {
        ++asked;
        return allow;
    }
    void didDismiss(ui::PopoverController&) override { ++told; }
    int asked = 0, told = 0;
    bool allow = true;
};

// Stores title and index together, so "Sync 2" means button 2 of the alert titled "Sync".
class RecordingAlertDelegate : public ui::AlertDelegate {
  public:
    void clickedButton(ui::Alert& alert, int index) override {
        clicks.push_back(alert.title() + " " + std::to_string(index));
    }
    Strings clicks;
};

class PopoverAlertTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::testing::resetControllersForTesting();
        window->makeKeyAndVisible();
        // The popover frames expected below follow from this rectangle: it spans x 100 to 150 and
        // y 200 to 230, with its centre at x 125.
        anchor->setFrame(fnd::Rect(100, 200, 50, 30));
        window->addSubview(anchor);
    }
    void TearDown() override {
        ui::testing::resetControllersForTesting();
        ui::Application::shared().resetForTesting();
        ui::Animator::resetForTesting();
        // Popovers and alerts are shared state, so they are reset first; the drain then runs what
        // is still queued before the next test starts.
        fnd::testing::drainMainQueue();
    }
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::View> anchor = std::make_shared<ui::View>();
};

TEST_F(PopoverAlertTest, UserDismissalAsksAndTellsTheDelegateCodeDismissalTellsNothing) {
    auto content = std::make_shared<Recorder>("P", log);
    content->setPreferredContentSize({200, 100});
    auto popover = std::make_shared<ui::PopoverController>(content);
    auto delegate = std::make_shared<RecordingPopoverDelegate>();
    popover->setDelegate(delegate);

    // The rectangle is in the anchor's own coordinates and covers the whole anchor. An arrow
    // pointing up puts the popover below it.
    popover->presentFromRect(fnd::Rect(0, 0, 50, 30), anchor, ui::PopoverArrowUp, true);
    EXPECT_TRUE(popover->isVisible());
    ASSERT_EQ(ui::testing::visiblePopovers().size(), 1u);
    const auto shown = ui::testing::visiblePopovers()[0];
    EXPECT_EQ(shown.anchorView, anchor);
    EXPECT_EQ(shown.rect, fnd::Rect(0, 0, 50, 30));
    EXPECT_EQ(shown.arrows, unsigned(ui::PopoverArrowUp));
    EXPECT_EQ(shown.content, content);
    // x is 125 - 200 / 2 = 25. y is the anchor's lower edge at 230 plus 13 for the arrow, which
    // gives 243.
    EXPECT_EQ(content->view()->frame(), fnd::Rect(25, 243, 200, 100))
        << "centred below the anchor, past the arrow";
    EXPECT_EQ(*log, (Strings{"P load", "P willAppear", "P didAppear"}));

    // A refusal leaves the popover up: the delegate is asked once, and since nothing was dismissed
    // it is told nothing.
    delegate->allow = false;
    EXPECT_FALSE(ui::testing::tapOutsidePopover());
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_EQ(delegate->told, 0);

    delegate->allow = true;
    EXPECT_TRUE(ui::testing::tapOutsidePopover());
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(delegate->asked, 2);
    EXPECT_EQ(delegate->told, 1);
    EXPECT_TRUE(ui::testing::visiblePopovers().empty());

    // The same popover can be shown again after a dismissal. The counters are not reset, so they
    // must stay at 2 and 1 when code takes it down.
    popover->presentFromRect(fnd::Rect(0, 0, 50, 30), anchor, ui::PopoverArrowAny, false);
    popover->dismiss(true);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(delegate->asked, 2) << "dismissal by code asks nothing";
    EXPECT_EQ(delegate->told, 1) << "and tells nothing";
    EXPECT_EQ(content->view()->superview(), nullptr);
    EXPECT_FALSE(ui::testing::tapOutsidePopover()) << "nothing left to tap outside of";
}

TEST_F(PopoverAlertTest, OnlyOnePopoverIsCurrent) {
    auto first = std::make_shared<ui::PopoverController>(std::make_shared<Recorder>("P1", log));
    auto second = std::make_shared<ui::PopoverController>(std::make_shared<Recorder>("P2", log));
    auto delegate = std::make_shared<RecordingPopoverDelegate>();
    first->setDelegate(delegate);
    // Shown first, so that presenting the second popover has one to replace. Its delegate is there
    // to prove that the replacement sends no notice.
    first->presentFromRect(fnd::Rect(0, 0, 10, 10), anchor, ui::PopoverArrowAny, false);

    auto toolbar = std::make_shared<ui::Toolbar>(fnd::Rect(0, 980, 768, 44));
    auto item = std::make_shared<ui::BarButtonItem>(ui::SystemItem::Action);
    // The flexible space takes the free width and pushes the item to the right end. Its frame is
    // therefore not at the origin, and a popover anchored to the wrong rectangle would be noticed.
    toolbar->setItems({std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace), item});
    window->addSubview(toolbar);
    second->presentFromBarButtonItem(item, ui::PopoverArrowDown, false);

    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(delegate->told, 0) << "replaced by code, not by the user";
    EXPECT_EQ(ui::PopoverController::current(), second);
    ASSERT_EQ(ui::testing::visiblePopovers().size(), 1u);
    // A bar item is no view, so the anchor is the toolbar that holds it and the rectangle is the
    // item's frame within that toolbar.
    EXPECT_EQ(ui::testing::visiblePopovers()[0].anchorView.get(), toolbar.get());
    EXPECT_EQ(ui::testing::visiblePopovers()[0].rect, item->frame());
    // The first popover has gone completely before the second one loads its view, so the two are
    // not on screen together.
    EXPECT_EQ(*log, (Strings{"P1 load", "P1 willAppear", "P1 didAppear", "P1 willDisappear",
                             "P1 didDisappear", "P2 load", "P2 willAppear", "P2 didAppear"}));
}

TEST_F(PopoverAlertTest, AThreeButtonAlertAnsweredByIndexTwoCallsBackWithTwo) {
    auto delegate = std::make_shared<RecordingAlertDelegate>();
    // Buttons are numbered with cancel at 0, then the others in the order given, then those added
    // later: Cancel 0, Retry 1, Settings 2, Later 3.
    auto alert =
        ui::Alert::alertView("Sync", "Server not reachable", "Cancel", {"Retry", "Settings"}, delegate);
    std::vector<int> handled;
    // This button has its own handler besides the alert's delegate. It must stay silent when
    // another button is clicked.
    alert->addButton("Later", ui::AlertActionStyle::Default,
                     [&](ui::Alert&, int i) { handled.push_back(i); });
    alert->show();
    ASSERT_TRUE(ui::testing::lastAlert());
    const auto shown = *ui::testing::lastAlert();
    EXPECT_EQ(shown.kind, ui::AlertKind::AlertView);
    EXPECT_EQ(shown.title, "Sync");
    EXPECT_EQ(shown.message, "Server not reachable");
    EXPECT_EQ(shown.buttonTitles, (Strings{"Cancel", "Retry", "Settings", "Later"}));
    EXPECT_EQ(shown.buttonStyles[0], ui::AlertActionStyle::Cancel);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);

    // An index without a button is refused and changes nothing, so the alert stays up and can
    // still be answered.
    EXPECT_FALSE(ui::testing::answerAlert(7)) << "no such button";
    EXPECT_TRUE(alert->isVisible());
    // Answering has two steps: the alert goes down within the call, while the delegate hears of it
    // only once the main queue is drained.
    ASSERT_TRUE(ui::testing::answerAlert(2));
    EXPECT_FALSE(alert->isVisible()) << "down at once";
    EXPECT_TRUE(delegate->clicks.empty()) << "the delegate hears on the main queue";
    fnd::testing::drainMainQueue();
    EXPECT_EQ(delegate->clicks, Strings{"Sync 2"});
    EXPECT_TRUE(handled.empty()) << "only the clicked button's handler runs";
}

TEST_F(PopoverAlertTest, AnAlertShownWhileAnotherIsUpWaitsItsTurn) {
    std::vector<std::string> answers;
    auto first = ui::Alert::alertController("First", "", ui::AlertControllerStyle::Alert);
    first->addButton("OK", ui::AlertActionStyle::Default,
                     [&](ui::Alert&, int i) { answers.push_back("First " + std::to_string(i)); });
    auto second = ui::Alert::alertController("Second", "", ui::AlertControllerStyle::Alert);
    second->addButton("YES", ui::AlertActionStyle::Default,
                      [&](ui::Alert&, int i) { answers.push_back("Second " + std::to_string(i)); });
    second->addButton("NO", ui::AlertActionStyle::Cancel,
                      [&](ui::Alert&, int i) { answers.push_back("Second " + std::to_string(i)); });
    auto presenter = std::make_shared<ui::ViewController>();
    // Only the first alert goes up. The second waits behind it, and presenting it again while it
    // waits adds no further record.
    first->presentFrom(*presenter);
    second->presentFrom(*presenter);
    second->presentFrom(*presenter);

    EXPECT_EQ(ui::Alert::visibleAlerts(), (std::vector<std::shared_ptr<ui::Alert>>{first}));
    EXPECT_TRUE(second->isWaiting());
    EXPECT_EQ(ui::testing::alerts().size(), 2u) << "showing a waiting alert again is ignored";
    // The cancel index follows the order in which the buttons were added: NO came second, so it is
    // 1 and not 0.
    EXPECT_EQ(second->cancelButtonIndex(), 1);

    // Answers go to the alert that is up. NO belongs to the waiting one, so the answer is refused,
    // not passed on.
    EXPECT_FALSE(ui::testing::answerAlert("NO")) << "the alert up has no such button";
    // Answering the first alert brings up the second at once, before the queue is drained. Both
    // answers then arrive in a single drain, in the order they were given.
    EXPECT_TRUE(ui::testing::answerAlert("OK"));
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(ui::testing::answerAlert("NO"));
    fnd::testing::drainMainQueue();
    EXPECT_EQ(answers, (Strings{"First 0", "Second 1"}));
    EXPECT_TRUE(ui::Alert::visibleAlerts().empty());
}

TEST_F(PopoverAlertTest, ActionSheetsAnchorToTheirRectOrItemAndDismissAllAnswersWithCancel) {
    std::vector<int> answers;
    auto sheet = ui::Alert::actionSheet("Share");
    sheet->addButton("Mail", ui::AlertActionStyle::Default, [&](ui::Alert&, int i) { answers.push_back(i); });
    sheet->addButton("Cancel", ui::AlertActionStyle::Default,
                     [&](ui::Alert&, int i) { answers.push_back(i); });
    // The Cancel button was added with the default style, so it becomes the cancel button only
    // through this index.
    sheet->setCancelButtonIndex(1);
    sheet->showFromRect(fnd::Rect(1, 2, 3, 4), anchor);
    // Shown while the sheet is up, so it waits: sheets and alerts stand in the same queue.
    auto waiting = ui::Alert::alertView("Later", "", "OK", {});
    waiting->show();
    ASSERT_TRUE(ui::testing::alerts().size() == 2u);
    EXPECT_EQ(ui::testing::alerts()[0].anchorView.lock(), anchor);
    EXPECT_EQ(ui::testing::alerts()[0].anchorRect, fnd::Rect(1, 2, 3, 4));
    EXPECT_EQ(ui::testing::alerts()[0].kind, ui::AlertKind::ActionSheet);

    // The sheet is answered with index 1, which runs its Cancel handler. The waiting alert must be
    // dropped and not come up once the sheet has gone.
    ui::Alert::dismissAll(sheet->cancelButtonIndex());
    fnd::testing::drainMainQueue();
    EXPECT_EQ(answers, std::vector<int>{1});
    EXPECT_TRUE(ui::Alert::visibleAlerts().empty());
    EXPECT_TRUE(ui::Alert::waitingAlerts().empty()) << "waiting alerts go unanswered";
}

TEST_F(PopoverAlertTest, ToolbarGivesFixedItemsTheirWidthAndSharesTheRestAmongFlexibleSpaces) {
    // The toolbar is in no window. Setting the items is enough to lay them out, so the frames can
    // be read directly.
    ui::Toolbar toolbar(fnd::Rect(0, 0, 320, 44));
    auto a = std::make_shared<ui::BarButtonItem>(ui::SystemItem::Add);
    auto flex1 = std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace);
    auto fixed = std::make_shared<ui::BarButtonItem>(ui::SystemItem::FixedSpace);
    fixed->setWidth(20);
    auto b = std::make_shared<ui::BarButtonItem>("Done", ui::BarButtonItemStyle::Done);
    b->setWidth(60);
    auto flex2 = std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace);
    toolbar.setItems({a, flex1, fixed, b, flex2});
    // 44 + 20 + 60 fixed; 196 left, 98 for each flexible space.
    EXPECT_EQ(a->frame(), fnd::Rect(0, 0, 44, 44));
    // Each item starts where the one before it ends: 0 + 44 = 44, + 98 = 142, + 20 = 162, + 60 =
    // 222, and the last space ends at 320, the full width.
    EXPECT_EQ(flex1->frame(), fnd::Rect(44, 0, 98, 44));
    EXPECT_EQ(fixed->frame(), fnd::Rect(142, 0, 20, 44));
    EXPECT_EQ(b->frame(), fnd::Rect(162, 0, 60, 44));
    EXPECT_EQ(flex2->frame(), fnd::Rect(222, 0, 98, 44));

    int presses = 0;
    b->setHandler([&](ui::BarButtonItem&) { ++presses; });
    ui::testing::press(*b);
    // Disabling keeps the handler in place but stops presses from reaching it, so the count stays
    // at 1.
    b->setEnabled(false);
    ui::testing::press(*b);
    EXPECT_EQ(presses, 1) << "a disabled item ignores presses";
}

}  // namespace

namespace {

// Counts like the other popover delegate, but agrees to each dismissal; the comma expression
// raises the count and then returns true.
class RecordingPresentationDelegate : public ui::PopoverPresentationDelegate {
  public:
    unsigned implements() const override { return ShouldDismiss | DidDismiss; }
    bool shouldDismiss() override { return ++asked, true; }
    void didDismiss() override { ++told; }
    int asked = 0, told = 0;
};

TEST_F(PopoverAlertTest, AControllerPresentedAsAPopoverSitsAtItsSourceAndGoesOnATapOutside) {
    auto root = std::make_shared<Recorder>("R", log);
    ui::setRootViewController(*window, root);
    // The anchor moves from the window into the root's view, so the source lies inside the
    // presenting controller. Its frame stays the same, so the arithmetic from the first popover
    // test still holds.
    root->view()->addSubview(anchor);
    auto content = std::make_shared<Recorder>("P", log);
    content->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
    content->setPreferredContentSize({200, 100});
    auto delegate = std::make_shared<RecordingPresentationDelegate>();
    // The source and arrow direction are set before present is called, because they decide where
    // the popover is placed.
    content->popoverPresentation().sourceView = anchor;
    content->popoverPresentation().sourceRect = fnd::Rect(0, 0, 50, 30);
    content->popoverPresentation().permittedArrowDirections = ui::PopoverArrowDown;
    content->popoverPresentation().delegate = delegate;
    ASSERT_TRUE(root->present(content, false));
    // x is again 125 - 100 = 25. With the arrow pointing down the popover sits above the anchor:
    // 200 - 13 for the arrow - 100 of height = 87.
    EXPECT_EQ(content->view()->frame(), fnd::Rect(25, 87, 200, 100))
        << "above the anchor, the arrow pointing down";
    ASSERT_EQ(ui::testing::visiblePopovers().size(), 1u);
    EXPECT_EQ(ui::testing::visiblePopovers()[0].content, content);
    EXPECT_EQ(root->appearanceState(), ui::ViewController::AppearanceState::Appeared)
        << "a popover hides nothing";

    content->dismiss(false);
    EXPECT_EQ(delegate->told, 0) << "dismissal by code is not told";
    // The same controller is presented a second time, which also shows that the dismissal by code
    // released it. Only this round ends with a tap, so both counters must read 1.
    ASSERT_TRUE(root->present(content, false));
    EXPECT_TRUE(ui::testing::tapOutsidePopover());
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_EQ(delegate->told, 1);
    // The tap must also end the presentation on the root's side; otherwise the root would still
    // count as presenting and refuse the next one.
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
