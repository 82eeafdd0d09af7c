/*
 * Checks a segmented container, a button screen, an offline watermark and a plain text screen,
 * mostly by their frames and by which views are attached. Nothing is put in a window: the tests
 * load a view, resize it directly and call viewWillAppear themselves where that step matters.
 * Several properties are set before view() is called, because loading is when the screens build
 * and place their contents. The segments source owns its child screens, so a test can still
 * examine those the container has let go.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Animator.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/ViewController.h"
#include "ui/controllers/WindowRoot.h"
#include "uikit/TQKButtonViewController.h"
#include "uikit/TQKSegmentedViewController.h"
#include "uikit/TQKSimpleTextViewController.h"
#include "uikit/TQKWaterMarkView.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::TQKButtonViewController;
using tq::TQKSegmentedViewController;
using tq::TQKSimpleTextViewController;
using tq::TQKWaterMarkView;

namespace {

class SmallContainersTest : public ::testing::Test {
  protected:
    uikittest::ScopedStyleBundle bundle;
    uikittest::ScopedScreens screens;
    fnd::testing::ScopedManualClock clock;
};

// Three segments, each with its own screen, kept alive here.
class SegmentsSource : public tq::TQKSegmentedViewControllerDelegate {
  public:
    SegmentsSource() {
        for (int i = 0; i < 3; ++i) screens.push_back(std::make_shared<ui::ViewController>());
    }
    // Must agree with the number of screens made in the constructor, since an index beyond them
    // throws from at().
    int numberOfSegmentsInSegmentedViewController(TQKSegmentedViewController&) override { return 3; }
    std::string segmentedViewControllerTitleForSegmentAtIndex(TQKSegmentedViewController&,
                                                              int index) override {
        return "S" + std::to_string(index);
    }
    std::shared_ptr<ui::ViewController> segmentedViewControllerViewControllerForSegmentAtIndex(
        TQKSegmentedViewController&, int index) override {
        return screens.at(std::size_t(index));
    }
    std::vector<std::shared_ptr<ui::ViewController>> screens;
};

}  // namespace

TEST_F(SmallContainersTest, SwitchingSegmentsTwiceLeavesOneChildBelowTheControl) {
    auto source = std::make_shared<SegmentsSource>();
    auto container = std::make_shared<TQKSegmentedViewController>();
    container->setTqkDelegate(source);
    const auto& root = container->view();
    // Set after loading, so the control and the child have to follow the new size.
    root->setFrame(fnd::Rect(0, 0, 400, 300));
    auto control = container->segmentedControl();
    ASSERT_TRUE(control);
    ASSERT_EQ(control->numberOfSegments(), 3);
    EXPECT_EQ(control->titleForSegment(2), "S2");
    // Loading alone already picks the first segment; no event has been sent yet.
    EXPECT_EQ(container->currentViewController(), source->screens[0]);
    container->viewWillAppear(false);
    EXPECT_EQ(container->children().size(), 1u);
    EXPECT_EQ(control->frame(), fnd::Rect(0, 0, 400, 29));

    // Going to 2 and then to 1 means that both the first child and one added by a switch have to
    // be removed again.
    for (int index : {2, 1}) {
        control->setSelectedSegmentIndex(index);
        // The test sends the event itself, in the place of a user's tap, after setting the index.
        control->sendActions(ui::ControlEventValueChanged);
    }
    ASSERT_EQ(container->children().size(), 1u);
    EXPECT_EQ(container->children()[0], source->screens[1]);
    EXPECT_EQ(source->screens[1]->view()->superview(), root.get());
    EXPECT_EQ(source->screens[0]->view()->superview(), nullptr);
    EXPECT_EQ(source->screens[2]->view()->superview(), nullptr);
    // The child gets what the control's height of 29 leaves: 300 - 29 = 271.
    EXPECT_EQ(source->screens[1]->view()->frame(), fnd::Rect(0, 29, 400, 271));

    // Without a delegate a change does nothing.
    container->setTqkDelegate({});
    control->setSelectedSegmentIndex(0);
    control->sendActions(ui::ControlEventValueChanged);
    // The control now stands at segment 0, but the child shown is still that of segment 1.
    EXPECT_EQ(container->children()[0], source->screens[1]);
}

TEST_F(SmallContainersTest, AContainerWithoutDelegateHasAnEmptyControl) {
    auto container = std::make_shared<TQKSegmentedViewController>();
    container->view();
    ASSERT_TRUE(container->segmentedControl());
    EXPECT_EQ(container->segmentedControl()->numberOfSegments(), 0);
    // Appearing with no segments must neither fail nor add a child.
    container->viewWillAppear(false);
    EXPECT_TRUE(container->children().empty());
}

TEST_F(SmallContainersTest, AButtonScreenWithoutLabelFillsTheScreenAndFollowsItsSize) {
    auto screen = std::make_shared<TQKButtonViewController>();
    const auto& root = screen->view();
    root->setFrame(fnd::Rect(0, 0, 300, 200));
    auto button = screen->button();
    ASSERT_TRUE(button);
    // No button was given, so the screen has made one of its own.
    EXPECT_EQ(button->buttonType(), ui::ButtonType::System);
    EXPECT_EQ(root->backgroundColor(), gfx::Color::white(1));
    EXPECT_EQ(button->superview(), root.get());
    root->setFrame(fnd::Rect(0, 0, 500, 400));
    // The button follows the new size of the root without another placing call.
    EXPECT_EQ(button->frame(), fnd::Rect(0, 0, 500, 400));
    screen->viewWillAppear(false);  // placed once only
    EXPECT_EQ(button->frame(), fnd::Rect(0, 0, 500, 400));
}

TEST_F(SmallContainersTest, AButtonScreenWithALabelPutsTheButtonBesideIt) {
    auto screen = std::make_shared<TQKButtonViewController>();
    auto label = std::make_shared<ui::Label>(fnd::Rect(0, 0, 100, 40));
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom, fnd::Rect(0, 0, 60, 30));
    // Label and button are handed over before view(), which is where they are added and placed.
    screen->setLabel(label);
    screen->setButton(button);
    const auto& root = screen->view();
    EXPECT_EQ(label->superview(), root.get());
    // The button starts 30 after the label's right edge, at 100 + 30, and is centred on the
    // label's height: (40 - 30) / 2 = 5. It keeps its own size.
    EXPECT_EQ(button->frame(), fnd::Rect(130, 5, 60, 30));
}

TEST_F(SmallContainersTest, AWatermarkStartsOfflineAndLaysOutAroundTheMiddle) {
    auto mark = std::make_shared<TQKWaterMarkView>(fnd::Rect(0, 0, 320, 400));
    EXPECT_EQ(mark->titleLabel()->text(), "You are offline");
    EXPECT_EQ(mark->messageLabel()->text(), "Connect to the Internet to view this Data Grid");
    EXPECT_TRUE(mark->subviews().empty());  // labels join on the first pass
    mark->layoutIfNeeded();
    EXPECT_TRUE(mark->hasDoneInitialLayout());
    ASSERT_EQ(mark->subviews().size(), 2u);
    // Title and message are centred as one block: 50 + 180 = 230, and (400 - 230) / 2 = 85. The
    // message follows directly at 85 + 50 = 135.
    EXPECT_EQ(mark->titleLabel()->frame(), fnd::Rect(0, 85, 320, 50));
    EXPECT_EQ(mark->messageLabel()->frame(), fnd::Rect(0, 135, 320, 180));
    EXPECT_EQ(mark->titleLabel()->textAlignment(), gfx::TextAlignment::Center);

    mark->reportNotDefined();
    EXPECT_EQ(mark->titleLabel()->text(), "Report not defined");
    EXPECT_EQ(mark->messageLabel()->text(), "Please contact Report Manager");
    // Goes back to the starting text, so the two states can be switched either way.
    mark->offline();
    EXPECT_EQ(mark->titleLabel()->text(), "You are offline");
    mark->setNeedsLayout();
    mark->layoutIfNeeded();
    // The labels join once; another pass must not add them again.
    EXPECT_EQ(mark->subviews().size(), 2u);
}

TEST_F(SmallContainersTest, ASimpleTextScreenShowsItsTextInAFullSizeTextView) {
    auto screen = std::make_shared<TQKSimpleTextViewController>();
    EXPECT_TRUE(
        ui::InterfaceRegistry::shared().contains(fnd::Bundle::framework(), "TQKSimpleTextViewController"));
    // Given before the view is loaded, so the screen has to keep the text until then.
    screen->setText("Terms and conditions");
    const auto& root = screen->view();
    ASSERT_TRUE(screen->textView());
    EXPECT_EQ(screen->textView()->text(), "Terms and conditions");
    EXPECT_EQ(screen->textView()->frame(), root->bounds());
    root->setFrame(fnd::Rect(0, 0, 200, 100));
    // The text view goes on filling the root when the root is resized after loading.
    EXPECT_EQ(screen->textView()->frame(), fnd::Rect(0, 0, 200, 100));
}
