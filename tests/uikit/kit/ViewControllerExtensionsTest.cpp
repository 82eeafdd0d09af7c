/*
 * Checks the view controller helpers, the modal wrapper, the content holder and the screen
 * measurements, with a visible window and a root controller as the stage. The fixture supplies the
 * style sheet, a clean controller state and a manual clock before it shows the window. Presenting
 * and dismissing may leave animations and queued work behind, so the tests finish the animations
 * and drain the main queue before they check what root presents. The log dispatcher and the
 * interface registry are shared too, and the test that uses them resets them itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "UikitTestSupport.h"
#include "foundation/Bundle.h"
#include "foundation/ClassRegistry.h"
#include "foundation/LogDispatcher.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/NavigationBar.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/ScreenTQKExtensions.h"
#include "uikit/TQKContentViewController.h"
#include "uikit/TQKModalWrapperViewController.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewControllerTQKExtensions.h"

using tq::ViewControllerTQKExtensions;

namespace {

// Collects message texts in order of arrival. The mutex guards both methods, and lines() returns a
// copy, so a caller can read the result while further messages arrive.
class VcExtensionsLogRecorder : public fnd::Logger {
public:
    void logMessage(const fnd::LogMessage& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(message.message);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A screen that feeds its own table, as the popover screens do.
class VcExtensionsTableScreen : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
public:
    std::uint64_t implements() const override { return NumberOfSections; }
    int numberOfSections(ui::TableView&) override { return sections; }
    int numberOfRows(ui::TableView&, int) override { return rows; }
    // No cells are needed: the sizing test sets no data source on its table and takes the counts
    // and row height from this screen.
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath&) override { return nullptr; }
    double heightForRow(ui::TableView&, const ui::IndexPath&) override { return rowHeight; }
    int sections = 1;
    int rows = 0;
    double rowHeight = 44;
};

// Members are built top to bottom, so the style sheet and the clean screen state are in place
// before the window and root exist. Teardown runs in reverse: root, window and clock go first,
// then ScopedScreens finishes leftover animations and resets its state, and the style bundle goes
// last. Moving a member changes both sequences.
class ViewControllerExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, root);
    }

    uikittest::ScopedStyleBundle bundle;
    uikittest::ScopedScreens screens;
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
};

}  // namespace

TEST_F(ViewControllerExtensionsTest, ControllersByClassNameLoadTheNamedInterfaceOrLogAndAnswerNone) {
    auto logger = std::make_shared<VcExtensionsLogRecorder>();
    fnd::LogDispatcher::shared().resetForTesting();
    fnd::LogDispatcher::shared().addLogger(logger, nullptr);
    auto& classes = fnd::ClassRegistry<ui::ViewController>::shared();
    classes.add<ui::ViewController>("VcExtensionsPlainScreen");
    // A factory that throws must not let the exception reach the caller: the helper answers none
    // and logs the same line as for an unknown name.
    classes.add("VcExtensionsBrokenScreen", []() -> std::shared_ptr<ui::ViewController> {
        throw std::runtime_error("cannot make");
    });
    // Registered under the framework bundle while the main bundle is the fixture's, so the helper
    // has to look beyond the main one. The tag shows that the view came from this builder.
    ui::InterfaceRegistry::shared().add(fnd::Bundle::framework(), "VcExtensionsScreenNib", [](ui::Responder*) {
        auto view = std::make_shared<ui::View>(fnd::Rect(0, 0, 123, 45));
        view->setTag(4711);
        return view;
    });

    auto made = ViewControllerTQKExtensions::viewControllerFromClassName("VcExtensionsPlainScreen", "VcExtensionsScreenNib");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->view()->tag(), 4711);
    EXPECT_FALSE(ViewControllerTQKExtensions::viewControllerFromClassName("NoSuchScreen", "VcExtensionsScreenNib"));
    EXPECT_FALSE(ViewControllerTQKExtensions::viewControllerFromClassName("VcExtensionsBrokenScreen", ""));
    // An empty class name answers none without logging, which is why only two lines are expected
    // below.
    EXPECT_FALSE(ViewControllerTQKExtensions::viewControllerFromClassName("", "VcExtensionsScreenNib"));
    // Messages have to be delivered before the recorder is read.
    fnd::LogDispatcher::shared().flush();
    EXPECT_EQ(logger->lines(),
              (std::vector<std::string>{"No class found for NoSuchScreen", "No class found for VcExtensionsBrokenScreen"}));
    fnd::LogDispatcher::shared().resetForTesting();
    ui::InterfaceRegistry::shared().resetForTesting();
}

TEST_F(ViewControllerExtensionsTest, EmbeddedChildFillsItsTargetAndFollowsItsSize) {
    auto target = std::make_shared<ui::View>(fnd::Rect(10, 10, 200, 100));
    root->view()->addSubview(target);
    auto child = std::make_shared<ui::ViewController>();
    ViewControllerTQKExtensions::safeAddChildViewController(*root, child, *target);
    EXPECT_EQ(child->parent(), root.get());
    // Layout settles the child's frame, so a pass is needed here and again after the resize. The
    // child takes the target's bounds, with origin 0, 0, not its frame, which starts at 10, 10.
    target->layoutIfNeeded();
    EXPECT_EQ(child->view()->frame(), fnd::Rect(0, 0, 200, 100));
    target->setFrame(fnd::Rect(10, 10, 300, 150));
    target->layoutIfNeeded();
    EXPECT_EQ(child->view()->frame(), fnd::Rect(0, 0, 300, 150));

    // Removal has to undo both links, the parent controller and the superview.
    ViewControllerTQKExtensions::safeRemoveChildViewController(child);
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(child->view()->superview(), nullptr);
    EXPECT_TRUE(root->children().empty());
}

TEST_F(ViewControllerExtensionsTest, InPopoverOnlyWhileShownInTheBubble) {
    auto screen = std::make_shared<ui::ViewController>();
    auto anchor = std::make_shared<ui::View>(fnd::Rect(10, 10, 40, 40));
    root->view()->addSubview(anchor);
    auto popover = std::make_shared<ui::PopoverController>(screen);
    popover->presentFromRect(anchor->bounds(), anchor, ui::PopoverArrowAny, false);
    EXPECT_TRUE(ViewControllerTQKExtensions::isInPopOverController(*screen));
    popover->dismiss(false);
    // The same screen inside another container shows that the answer depends on the popover and
    // not on merely having a parent.
    auto nav = std::make_shared<ui::NavigationController>(screen);
    ui::setRootViewController(*window, nav);
    EXPECT_FALSE(ViewControllerTQKExtensions::isInPopOverController(*screen));
}

TEST_F(ViewControllerExtensionsTest, PopoverSizeFromTheTableIsClampedAndDefaulted) {
    // One table shape with its limits; a headerHeight of 0 leaves the table without a header view.
    struct Case {
        int sections, rows;
        float width, maxHeight;
        double headerHeight;
        fnd::Size expected;
    };
    // The height is 10 per section plus the rows plus the table header, then held between 200 and
    // the maximum. The last case gives 20 + 264 + 30 = 314 and fits; the second gives 10 + 1760 =
    // 1770 and is cut to 1024.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0, {320, 200}},           // nothing: the minimum height and the default width
        {1, 40, 320, 1024, 0, {320, 1024}},   // 40 rows of 44 exceed the maximum
        {1, 40, 0, 0, 0, {320, 1024}},        // zeros read as 320 and 1024
        {2, 3, 400, 600, 30, {400, 2 * 10 + 6 * 44 + 30}},
    };
    for (const auto& c : cases) {
        auto screen = std::make_shared<VcExtensionsTableScreen>();
        screen->sections = c.sections;
        screen->rows = c.rows;
        ui::TableView table(fnd::Rect(0, 0, 320, 400));
        if (c.headerHeight > 0) table.setTableHeaderView(std::make_shared<ui::View>(fnd::Rect(0, 0, 320, c.headerHeight)));
        ViewControllerTQKExtensions::setPopoverSizeFromTableView(*screen, table, c.width, c.maxHeight);
        EXPECT_EQ(screen->preferredContentSize(), c.expected) << c.sections << " sections, " << c.rows << " rows";
    }
    auto screen = std::make_shared<VcExtensionsTableScreen>();
    screen->rows = 2;
    screen->rowHeight = 0.1;  // summed in single precision
    ui::TableView table(fnd::Rect(0, 0, 320, 400));
    // 10 + 2 * 0.1 is about 10.2, far below the minimum, so the height becomes 200. Width and
    // maximum come from the default arguments.
    ViewControllerTQKExtensions::setPopoverSizeFromTableView(*screen, table);
    EXPECT_EQ(screen->preferredContentSize(), (fnd::Size{320, 200}));
}

TEST_F(ViewControllerExtensionsTest, FullScreenPushesOntoABareStackAndDismissesIt) {
    auto first = std::make_shared<ui::ViewController>();
    auto pushed = std::make_shared<ui::ViewController>();
    // Root is not passed in, yet it ends up as the presenter: the helper puts pushed on top of a
    // navigation stack with a hidden bar and presents that from the window's root.
    ViewControllerTQKExtensions::presentFullScreenViewController(pushed, first, true);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    auto* stack = dynamic_cast<ui::NavigationController*>(root->presentedViewController());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->isNavigationBarHidden());
    EXPECT_EQ(stack->topViewController(), pushed.get());
    // The spring may be pending or already finished by now, so both lists are joined before the
    // search.
    auto springs = ui::Animator::pendingAnimations();
    const auto& finished = ui::Animator::finishedAnimations();
    springs.insert(springs.end(), finished.begin(), finished.end());
    EXPECT_TRUE(std::any_of(springs.begin(), springs.end(),
                            [](const ui::AnimationRecord& r) { return r.kind == ui::AnimationKind::Spring && r.duration == 0.1; }));

    int done = 0;
    ViewControllerTQKExtensions::dismissFullScreenViewController(pushed, false, [&] { ++done; });
    // The completion has already run when the call returns, before the animations are finished and
    // the queue is drained.
    EXPECT_EQ(done, 1);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ViewControllerTQKExtensions::presentFullScreenViewController(pushed, nullptr, false);  // no root: nothing
    fnd::testing::drainMainQueue();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(ViewControllerExtensionsTest, WrapperShowsAPlainScreenInAWhiteBarWithDone) {
    auto screen = std::make_shared<ui::ViewController>();
    auto wrapper = std::make_shared<tq::TQKModalWrapperViewController>();
    wrapper->setContentViewController(screen);
    wrapper->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    ASSERT_TRUE(root->present(wrapper, false));
    fnd::testing::drainMainQueue();
    ASSERT_TRUE(wrapper->contentView());
    ASSERT_TRUE(wrapper->navController());
    // A plain screen is put into a navigation controller that the wrapper makes itself, and that
    // controller's view sits inside contentView.
    EXPECT_EQ(screen->navigationController(), wrapper->navController().get());
    EXPECT_EQ(wrapper->navController()->view()->superview(), wrapper->contentView().get());
    EXPECT_FALSE(wrapper->navController()->navigationBar().isTranslucent());
    EXPECT_EQ(wrapper->navController()->navigationBar().barTintColor(), gfx::Color::white(1));
    ASSERT_EQ(screen->navigationItem().leftItems().size(), 1u);
    auto done = screen->navigationItem().leftItems().front();
    EXPECT_EQ(done->title(), "Done");
    EXPECT_EQ(done->tintColor(), tq::TQKStyleManager::standardColorForKey(8));
    // Pressing the item runs its action, which must take the wrapper off root.
    ui::testing::press(*done);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // Given a navigation controller, the wrapper shows that one.
    auto top = std::make_shared<ui::ViewController>();
    auto nav = std::make_shared<ui::NavigationController>(top);
    auto second = std::make_shared<tq::TQKModalWrapperViewController>();
    second->setContentViewController(nav);
    // Asking for the view loads it, and that is enough to embed the content without presenting
    // anything. navController() stays empty because the given stack becomes a direct child, and
    // its top screen gets the left item.
    second->view();
    EXPECT_FALSE(second->navController());
    EXPECT_EQ(nav->parent(), second.get());
    ASSERT_EQ(top->navigationItem().leftItems().size(), 1u);
}

TEST_F(ViewControllerExtensionsTest, ContentHolderAndScreenFacts) {
    auto content = std::make_shared<ui::View>();
    auto holder = std::make_shared<tq::TQKContentViewController>();
    holder->setContentView(content);
    // Loading the view is the step that places the content and sizes it to the holder's bounds.
    holder->view();
    EXPECT_EQ(content->frame(), holder->view()->bounds());
    EXPECT_EQ(content->superview(), holder->view().get());

    // Idiom and orientation are shared device state, which ScopedScreens resets at teardown.
    ui::Device::current().setIdiom(ui::Idiom::Pad);
    ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeRight);
    const auto& screen = ui::Screen::main();
    EXPECT_EQ(tq::ScreenTQKExtensions::screenWidth(screen), 1024);
    EXPECT_EQ(tq::ScreenTQKExtensions::screenHeight(screen), 768);
    EXPECT_EQ(tq::ScreenTQKExtensions::screenOrientation(screen), ui::InterfaceOrientation::LandscapeRight);
    // The width follows the orientation passed in, not the current one: portrait gives 768
    // although the device is in landscape.
    EXPECT_EQ(tq::ScreenTQKExtensions::screenWidthForOrientation(screen, ui::InterfaceOrientation::Portrait), 768);
    EXPECT_EQ(tq::ScreenTQKExtensions::screenWidthForOrientation(screen, ui::InterfaceOrientation::LandscapeLeft), 1024);
}
