// The menu bar: connection bands across threads, the badge, the crumb and the
// history popover behind the back button's long press.
#include <gtest/gtest.h>

#include <thread>

#include "../NavigationShellFixture.h"
#include "foundation/NotificationCenter.h"
#include "navigation/TQKHamburgerMenuViewController.h"
#include "navigation/TQKNavigationHistoryViewController.h"
#include "ui/controllers/NavigationController.h"
#include "shell/TQKBreadcrumbLabel.h"
#include "ui/BadgeButton.h"
#include "ui/Button.h"
#include "graphics/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/controllers/PopoverController.h"
#include "ui/testing/Finger.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKModalWrapperViewController.h"
#include "zelmore/TZCSyncController.h"

using navtest::NavigationShellFixture;
using tq::TQKMenuBarViewController;

namespace {

// Exercises the shell's menu bar: the image a ping maps to, the buttons' visibility, the
// discussion badge, the crumb, the back button's history and the info popover. Apart from the band
// table, tests load a shell through the fixture or drive the bar directly by setters, calls and
// simulated touches, then read the bar, the navigation stack or the presented controller. Results
// that arrive late need the animations finished and the main queue drained before they are read.
// The seam tests put recording doubles behind shared hooks, which has to happen before the shell
// loads, because loading already registers an observer and requests the info controller.
TEST(MenuBarBandsTest, PingBandsAreInclusiveOnBothEnds) {
    // The rows sit on band edges: 300 still gives connection-5 while 301 gives connection-4, and
    // 1500 is the last ping with an image. An empty name means no band, and zero and negative
    // pings get it just as 1501 does.
    const std::vector<std::pair<std::int32_t, std::string>> cases = {
        {1, "connection-5"},    {300, "connection-5"},  {301, "connection-4"}, {900, "connection-3"},
        {1200, "connection-2"}, {1201, "connection-1"}, {1500, "connection-1"}, {1501, ""},
        {0, ""},                {-1, ""},
    };
    for (const auto& [ping, name] : cases) EXPECT_EQ(TQKMenuBarViewController::connectionImageName(ping), name) << ping;
}

class MenuBarTest : public NavigationShellFixture {
  protected:
    void SetUp() override {
        NavigationShellFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the shell would be loaded on a half-built fixture.
        if (HasFatalFailure()) return;
        loadShell();
    }
    void TearDown() override {
        // The sync controller is a shared instance that outlives the test, so a ping left at 2000
        // or 120 would carry over into the next one.
        tq::TZCSyncController::sharedInstance().setPingInMS(0);
        NavigationShellFixture::TearDown();
    }
};

TEST_F(MenuBarTest, TheImageShowsThePingReadOnThePostingThread) {
    // Images come from the host's main bundle; here none exist, so the test
    // tells a band from none by whether the image view is set at all.
    auto imageView = menuBar().networkImageView();
    // The view needs an image beforehand, or it could already be empty and the last check would
    // pass with nothing having happened.
    imageView->setImage(gfx::Image());
    // 2000 lies above the last band, which ends at 1500, so the posted update has no image to
    // show.
    tq::TZCSyncController::sharedInstance().setPingInMS(2000);
    std::thread poster([] { fnd::NotificationCenter::defaultCenter().post("ZelmoreNetworkTestEnd"); });
    // Joining makes sure the post has finished before the ping changes to 120, so what was read on
    // the posting thread can be told from what is read later.
    poster.join();
    tq::TZCSyncController::sharedInstance().setPingInMS(120);
    // The image is still there because the view is updated from the main queue, which has not run
    // yet.
    EXPECT_TRUE(imageView->image().has_value());
    fnd::testing::drainMainQueue();
    // The value at posting (2000) clears the image, though the ping is 120 now.
    EXPECT_FALSE(imageView->image().has_value());
}

TEST_F(MenuBarTest, TheBadgeShowsCountsAndEmptyTextRemovesIt) {
    auto badge = menuBar().discussionButton();
    menuBar().setDiscussionsBadgeText("3");
    ASSERT_TRUE(badge->badgeLabel());
    EXPECT_EQ(badge->badgeLabel()->text(), "3");
    EXPECT_EQ(badge->badgeEdgeInsets().right, 10);
    // An empty string counts as no badge: the label goes away and the text reads back as nullopt,
    // not as an empty string.
    menuBar().setDiscussionsBadgeText("");
    EXPECT_EQ(badge->badgeLabel(), nullptr);
    EXPECT_EQ(badge->badgeText(), std::nullopt);
    // The inset belongs to the button rather than to the label, so it stays at 10 after the badge
    // is gone.
    EXPECT_EQ(badge->badgeEdgeInsets().right, 10);
}

// The bar's picture with the discussion count: the badge sits in the
// button's top right corner, 10 points in from its right edge, and none of the
// title's glyph pixels (drawn with the badge hidden) lies under it.
TEST_F(MenuBarTest, TheBadgeSitsInItsButtonsCornerClearOfTheTitle) {
    // The discussion button has to be visible, or neither its title nor its badge would appear in
    // the rendered picture.
    menuBar().setDiscussable(true);
    auto button = menuBar().discussionButton();
    auto bar = menuBar().view();
    // The title is the bar's blue; the badge is red with white figures.
    const auto titleInk = [](const gfx::Color& c) { return c.blue() - c.red() > 0.25; };
    // One, two and three figures give labels of different widths; the right edge must hold still,
    // so a wider badge can only grow leftwards, towards the title.
    for (const char* count : {"1", "12", "999"}) {
        menuBar().setDiscussionsBadgeText(std::string(count));
        // The frames read below are right only after a layout pass, since the new text can change
        // the label's size.
        bar->layoutIfNeeded();
        auto badge = button->badgeLabel();
        ASSERT_TRUE(badge) << count;
        // Both boxes are converted to the bar's coordinates, because the bar is what gets
        // rendered. At scale 1.0 a point is a pixel, so the same numbers can index the image.
        const fnd::Rect inBar = button->convertRectTo(button->bounds(), bar.get());
        const fnd::Rect badgeBox = badge->convertRectTo(badge->bounds(), bar.get());
        EXPECT_DOUBLE_EQ(badgeBox.maxX(), inBar.maxX() - 10) << count;
        EXPECT_DOUBLE_EQ(badgeBox.minY(), inBar.minY()) << count;
        const gfx::Image shown = ui::Renderer::imageOf(*bar, 1.0);
        // The sample is taken at the middle of the badge, two rows below its top edge, to hit the
        // red fill. A white pixel would fail the test on blue.
        const gfx::Color red = shown.pixelAt(int(badgeBox.midX()), int(badgeBox.minY()) + 2);
        EXPECT_TRUE(red.red() > 0.8 && red.blue() < 0.4) << count << ": the badge is drawn";

        // Hiding the badge uncovers any title pixels beneath it, which would otherwise be painted
        // over and never counted. Its box was measured before, so the comparison still uses the
        // shown position.
        badge->setHidden(true);
        const gfx::Image title = ui::Renderer::imageOf(*bar, 1.0);
        badge->setHidden(false);
        int ink = 0, covered = 0;
        for (int y = int(inBar.minY()); y < int(inBar.maxY()); ++y)
            for (int x = int(inBar.minX()); x < int(inBar.maxX()); ++x) {
                if (!titleInk(title.pixelAt(x, y))) continue;
                ++ink;
                // Adding 0.5 tests the pixel's centre: pixel 10 is judged at 10.5, so one that the
                // badge's edge merely touches does not count as covered.
                if (badgeBox.contains({x + 0.5, y + 0.5})) ++covered;
            }
        // Without this floor a title that was not drawn at all would give zero covered pixels and
        // pass.
        EXPECT_GT(ink, 20) << count << ": the title is drawn in its button";
        EXPECT_EQ(covered, 0) << count;
    }
}

TEST_F(MenuBarTest, EachSetterTouchesOnlyItsButton) {
    using Setter = void (TQKMenuBarViewController::*)(bool);
    // Each setter is paired with the one button it may affect; adding a button to the bar means
    // adding a row here.
    const std::vector<std::pair<Setter, std::shared_ptr<ui::Button>>> cases = {
        {&TQKMenuBarViewController::setCreatable, menuBar().createButton()},
        {&TQKMenuBarViewController::setSearchable, menuBar().searchButton()},
        {&TQKMenuBarViewController::setScanable, menuBar().scanButton()},
        {&TQKMenuBarViewController::setExportable, menuBar().exportButton()},
        {&TQKMenuBarViewController::setDiscussable, menuBar().discussionButton()},
    };
    for (const auto& [setter, button] : cases) {
        // Switching all five off first keeps the previous round's button from staying visible and
        // blurring the result.
        for (const auto& [s, b] : cases) (menuBar().*s)(false);
        (menuBar().*setter)(true);
        // Comparing the pointers makes the expectation true for the four other buttons and false
        // for the chosen one.
        for (const auto& [s, b] : cases) EXPECT_EQ(b->isHidden(), b != button);
    }
}

TEST_F(MenuBarTest, TheCrumbFollowsTheTopScreensLabelAndATapPopsToTheFirst) {
    auto crumbs = menuBar().breadCrumbView();
    // With no screen shown yet there is still one crumb, carrying a placeholder title.
    crumbs->reloadData();
    ASSERT_EQ(crumbs->breadCrumbButtons().size(), 1u);
    EXPECT_EQ(crumbs->breadCrumbButtons()[0]->title(), "Loading...");
    auto first = screen("first");
    auto second = screen("second");
    auto third = screen("third");
    shell->showViewController(first, false);
    shell->showViewController(second, false);
    shell->showViewController(third, false);
    // The label is set on the screen, not on the crumb view, and the crumb must pick it up without
    // another reloadData.
    tq::TQKBreadcrumbLabel::setBreadCrumbLabel("Third", *third);
    ASSERT_EQ(crumbs->breadCrumbButtons().size(), 1u);
    EXPECT_EQ(crumbs->breadCrumbButtons()[0]->title(), "Third");
    // The tap goes from the third screen straight to the first, skipping the second, although a
    // single crumb is shown.
    ui::testing::Finger(*window).tap(*crumbs->breadCrumbButtons()[0]);
    EXPECT_EQ(shell->mainNavigationController()->topViewController(), first.get());
    // The stack already reports the first screen as top while the slide is still pending, so the
    // pop was an animated one.
    EXPECT_FALSE(ui::Animator::pendingAnimations().empty());
}

TEST_F(MenuBarTest, AsANavigationDelegateTheBarHidesOnlyForTheHamburgerMenu) {
    auto menu = std::make_shared<tq::TQKHamburgerMenuViewController>(tq::TQKHamburgerMenuViewController::AppDefs{});
    auto nav = std::make_shared<ui::NavigationController>(screen("plain"));
    nav->view();
    // The delegate method is called directly on a separate navigation controller. The second call
    // has to undo the first, so the bar's state depends on the screen about to show and does not
    // stick.
    menuBar().willShow(*nav, *menu, false);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    menuBar().willShow(*nav, *screen("other"), false);
    EXPECT_FALSE(nav->isNavigationBarHidden());
}

TEST_F(MenuBarTest, ALongPressOnBackOpensTheHistoryOnReleaseAndAChoicePushesAgain) {
    auto first = screen("first");
    auto second = screen("second");
    // This controller is given neither a title nor a label, which is what makes its history row
    // fall back to "N/A".
    auto unnamed = std::make_shared<ui::ViewController>();
    shell->showViewController(first, false);
    shell->showViewController(second, false);
    shell->showViewController(unnamed, false);
    // The label takes precedence over the title: the row for this screen reads "Second label",
    // while the first screen, left unlabelled, shows its title.
    shell->setBreadCrumbLabel("Second label", *second);
    ui::Animator::finishAllAnimations();

    auto back = menuBar().backButton();
    // The finger is given a place in the window and not a view, so the point must first be
    // converted out of the button's coordinates.
    const fnd::Point point = back->convertPointTo({10, 10}, nullptr);
    ui::testing::Finger(*window).longPress(point);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    // The cast gives null both when nothing is presented and when something else is, so the
    // assertion below covers both.
    auto* history = dynamic_cast<tq::TQKNavigationHistoryViewController*>(shell->presentedViewController());
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->popoverPresentation().permittedArrowDirections, ui::PopoverArrowDown);
    EXPECT_EQ(history->preferredContentSize().height, 1000);
    auto table = history->tableView();
    table->reloadData();
    // Rows run from the newest screen to the oldest, so the unnamed one comes first and "first"
    // comes last.
    ASSERT_EQ(table->numberOfRows(0), 3);
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(0, 0))->textLabel().text(), "N/A");
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(1, 0))->textLabel().text(), "Second label");
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(2, 0))->textLabel().text(), "first");

    table->tapRow(fnd::IndexPath::forRow(2, 0));
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    const auto& stack = shell->mainNavigationController()->viewControllers();
    // A choice pushes and does not pop: first, second and unnamed stay, and first is added again,
    // giving four entries with the same object at both ends.
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_EQ(stack.front(), first);
    EXPECT_EQ(stack.back(), first);
    EXPECT_EQ(shell->presentedViewController(), nullptr);
}

// Takes the place of the unread count's source. Handler and token at the same index belong to one
// registration, so a test can fire a handler itself and check exactly which registration was
// withdrawn.
class RecordingDiscussionCount : public tq::TQKDiscussionCount {
  public:
    fnd::ObserverToken addDiscussionObserver(Handler handler) override {
        handlers.push_back(std::move(handler));
        tokens.push_back(fnd::ObserverToken::make());
        return tokens.back();
    }
    // The token is noted but its handler is kept, so the handlers' size keeps counting
    // registrations, withdrawn ones included.
    void removeDiscussionObserver(const fnd::ObserverToken& token) override { removed.push_back(token); }
    void beginFiringLabeledDiscussionNotifications() override { ++begun; }
    std::vector<Handler> handlers;
    std::vector<fnd::ObserverToken> tokens, removed;
    int begun = 0;
};

// Notes the mask of each request and holds on to the latest controller, so a test can check by
// identity that this very object is on screen.
class RecordingInfoSource : public tq::TQKInfoPopoverSource {
  public:
    std::shared_ptr<ui::ViewController> makeInfoViewController(unsigned disabled) override {
        masks.push_back(disabled);
        made = std::make_shared<ui::ViewController>();
        return made;
    }
    std::vector<unsigned> masks;
    std::shared_ptr<ui::ViewController> made;
};

class MenuBarSeamTest : public NavigationShellFixture {
  protected:
    void SetUp() override {
        NavigationShellFixture::SetUp();
        if (HasFatalFailure()) return;
        // The doubles go in here, but loading is left to the tests, so that one of them can still
        // take a hook away before the shell looks for it.
        tq::TQKDiscussionCount::setShared(count);
        tq::TQKInfoPopoverSource::setShared(info);
    }
    std::shared_ptr<RecordingDiscussionCount> count = std::make_shared<RecordingDiscussionCount>();
    std::shared_ptr<RecordingInfoSource> info = std::make_shared<RecordingInfoSource>();
};

TEST_F(MenuBarSeamTest, TheUnreadCountSetsTheBadgeAndAResetReplacesTheObserver) {
    loadShell();
    ASSERT_EQ(count->handlers.size(), 1u);
    EXPECT_EQ(count->begun, 1);
    auto badge = menuBar().discussionButton();
    count->handlers[0](3);
    EXPECT_EQ(badge->badgeText(), "3");
    // A count of 0 removes the badge instead of showing "0".
    count->handlers[0](0);
    EXPECT_EQ(badge->badgeText(), std::nullopt);

    shell->reset();
    drain();
    ASSERT_EQ(count->handlers.size(), 2u);
    ASSERT_EQ(count->removed.size(), 1u);
    // The withdrawn token must be the first registration's; removing the new one instead would
    // leave the shell deaf to later counts.
    EXPECT_EQ(count->removed[0], count->tokens[0]);
    EXPECT_EQ(badge->badgeText(), std::nullopt);
}

TEST_F(MenuBarSeamTest, InfoOpensTheInstalledPopoverOrAFormSheetOnAPhone) {
    loadShell();
    // The controller is requested once, with mask 128, while the shell loads and before any press.
    ASSERT_EQ(info->masks, (std::vector<unsigned>{128}));
    ui::testing::Finger(*window).tap(*menuBar().infoButton());
    auto popover = tq::LRPopoverManager::sharedManager()->currentPopoverController();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->content(), info->made);
    EXPECT_TRUE(popover->isVisible());
    // A second press closes it; a third opens it again.
    ui::testing::Finger(*window).tap(*menuBar().infoButton());
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_FALSE(popover->isVisible());
    ui::testing::Finger(*window).tap(*menuBar().infoButton());
    // The current popover is fetched again because reopening need not reuse the first popover
    // object.
    ASSERT_TRUE(tq::LRPopoverManager::sharedManager()->currentPopoverController());
    EXPECT_TRUE(tq::LRPopoverManager::sharedManager()->currentPopoverController()->isVisible());
    // Closed without animation so that the phone part below starts with no popover up.
    tq::LRPopoverManager::sharedManager()->dismissCurrentPopoverController(false);

    // The idiom changes after the shell has loaded, so the choice between popover and sheet has to
    // be made at the press.
    ui::Device::current().setIdiom(ui::Idiom::Phone);
    menuBar().infoButtonPressed(*menuBar().infoButton());
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    auto* wrapper = dynamic_cast<tq::TQKModalWrapperViewController*>(shell->presentedViewController());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->contentViewController(), info->made);
}

TEST_F(MenuBarSeamTest, WithoutAnInfoSourceTheButtonDoesNothing) {
    // This replaces the fixture's double and must come before loadShell, which would otherwise
    // fetch a controller from it.
    tq::TQKInfoPopoverSource::setShared(nullptr);
    loadShell();
    EXPECT_EQ(shell->infoViewController(), nullptr);
    menuBar().infoButtonPressed(*menuBar().infoButton());
    EXPECT_EQ(shell->presentedViewController(), nullptr);
    auto current = tq::LRPopoverManager::sharedManager()->currentPopoverController();
    // The manager may hold no popover or one that is not visible; either counts as nothing having
    // opened.
    EXPECT_TRUE(!current || !current->isVisible());
}

}  // namespace
