/*
 * Follows busy overlays from creation through timeout or removal to the end of their fade. The
 * manager keeps one record per host view, while the overlay itself sits among the host's subviews;
 * the two can end at different moments, so the tests look at both. Time moves only when a test
 * advances the manual clock.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/FixedMeasurer.h"
#include "graphics/TextMeasurer.h"
#include "ui/Animator.h"
#include "ui/Button.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"
#include "uikit/TQCLoadingView.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::TQCLoadingView;
using tq::TQCLoadingViewManager;

namespace {

// The bundle is declared first, so its style sheet is in place before the views are built and the
// manager is fetched.
class LoadingOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        window->addSubview(table);
        fnd::testing::drainMainQueue();
    }
    // Running animations and queued blocks are finished while the window and table still exist,
    // and the shared manager is reset after them.
    void TearDown() override {
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        TQCLoadingViewManager::resetForTesting();
        gfx::TextMeasurer::setShared(nullptr);
    }
    // Searches the view tree instead of asking the manager, because an overlay that is fading out
    // is still a subview.
    bool tableHasOverlay() const {
        for (const auto& sub : table->subviews())
            if (std::dynamic_pointer_cast<TQCLoadingView>(sub)) return true;
        return false;
    }
    // Draining after the clock moves runs the blocks that the new time has put on the main queue.
    void advance(double seconds) {
        clock->advance(seconds);
        fnd::testing::drainMainQueue();
    }

    uikittest::ScopedStyleBundle bundle;
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 320, 480));
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(fnd::Rect(0, 0, 320, 400));
    TQCLoadingViewManager& manager = TQCLoadingViewManager::sharedInstance();
};

}  // namespace

TEST_F(LoadingOverlayTest, ATimeoutCallsOnceFadesOutAndFreesTheTableForANewOverlay) {
    int calls = 0;
    TQCLoadingView::Ptr timedOut;
    auto overlay = manager.loadingViewInView(table, 0.5f, nullptr, 3, [&](const TQCLoadingView::Ptr& o) {
        ++calls;
        timedOut = o;
    });
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(tableHasOverlay());
    // The 0.5 passed above is the alpha of the white background.
    EXPECT_EQ(overlay->backgroundColor(), gfx::Color::white(1, 0.5));
    EXPECT_EQ(overlay->activityIndicatorView()->color(), gfx::Color::rgba(0, 1, 0, 1));
    EXPECT_EQ(manager.loadingViewInView(table), nullptr);  // one overlay per view
    // Both sides of a record are texts made from pointers, not references to the views.
    EXPECT_EQ(manager.loadingViewsByView().at(TQCLoadingViewManager::hashText(table.get())),
              fnd::Value(TQCLoadingViewManager::hashText(overlay.get())));

    // 2.9 and then 0.1 bracket the 3 second timeout: nothing just before it, one call on reaching
    // it.
    advance(2.9);
    EXPECT_EQ(calls, 0);
    advance(0.1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(timedOut, overlay);
    EXPECT_TRUE(tableHasOverlay());  // fading out
    // The fade is over within 0.2 seconds of the timeout, and then the overlay leaves the table.
    advance(0.2);
    EXPECT_FALSE(tableHasOverlay());
    advance(5);
    EXPECT_EQ(calls, 1);

    auto second = manager.loadingViewInView(table);
    ASSERT_TRUE(second);
    EXPECT_NE(second, overlay);
    EXPECT_EQ(manager.loadingViewForView(table), second);
}

TEST_F(LoadingOverlayTest, AnOverlayRemovedBeforeItsTimeoutNeverCallsBack) {
    int calls = 0;
    // The timeout is 3 seconds and the removal comes after 1. Advancing by 10 more goes well past
    // the old deadline, so a timer left running would show up as a call.
    ASSERT_TRUE(manager.loadingViewInView(table, 1.0f, nullptr, 3, [&](const TQCLoadingView::Ptr&) { ++calls; }));
    advance(1);
    manager.removeLoadingViewInView(table);
    // The record goes as soon as removal begins, without waiting for the fade.
    EXPECT_EQ(manager.loadingViewForView(table), nullptr);
    advance(10);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(tableHasOverlay());
}

TEST_F(LoadingOverlayTest, TheLockCoverSwallowsTapsUntilRemovalBegins) {
    auto lock = std::make_shared<ui::View>(fnd::Rect(0, 400, 320, 80));
    window->addSubview(lock);
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom, fnd::Rect(10, 10, 100, 40));
    lock->addSubview(button);
    int fired = 0;
    button->addHandler(ui::ControlEventTouchUpInside, [&](ui::Control&) { ++fired; });
    ui::testing::Finger finger{*window};

    auto overlay = manager.loadingViewInView(table, 1.0f, lock);
    ASSERT_TRUE(overlay && overlay->coverView());
    // The button covers (10, 410) to (110, 450) in the window, so this point is inside it. The
    // second tap uses the same point, which leaves the cover as the only difference.
    finger.tap(fnd::Point{60, 430});
    EXPECT_EQ(fired, 0);
    manager.removeLoadingViewInView(table);  // the cover goes before the fade
    EXPECT_EQ(overlay->coverView(), nullptr);
    finger.tap(fnd::Point{60, 430});
    EXPECT_EQ(fired, 1);
}

TEST_F(LoadingOverlayTest, MessageLinesStandBesideAndBelowTheIndicator) {
    gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
    auto overlay = manager.loadingViewInView(table, 1.0f, nullptr, std::vector<TQCLoadingView::Line>{std::string("Loading"), std::string("Orders")},
                                             0, false);
    ASSERT_TRUE(overlay);
    overlay->layoutIfNeeded();
    auto indicator = overlay->activityIndicatorView()->frame();
    const auto& labels = overlay->messageLabels();
    ASSERT_EQ(labels.size(), 2u);
    // The first line starts 10 points right of the indicator at the same top; the second starts
    // under the indicator, at its left edge.
    EXPECT_DOUBLE_EQ(labels[0]->frame().origin.x, indicator.origin.x + indicator.size.width + 10);
    EXPECT_DOUBLE_EQ(labels[0]->frame().origin.y, indicator.origin.y);
    EXPECT_DOUBLE_EQ(labels[1]->frame().origin.x, indicator.origin.x);
    EXPECT_DOUBLE_EQ(labels[1]->frame().origin.y, indicator.origin.y + indicator.size.height);
    EXPECT_TRUE(overlay->activityIndicatorView()->isAnimating());
    // The lines form answers the existing overlay unchanged.
    EXPECT_EQ(manager.loadingViewInView(table, 0.3f, nullptr, std::vector<TQCLoadingView::Line>{std::string("Other")}, 0, false), overlay);
    // Still the two original lines: the repeated call did not put its own text into the overlay.
    // The form without lines answers null in this situation.
    EXPECT_EQ(overlay->messageLabels().size(), 2u);

    overlay->setLines({});
    EXPECT_TRUE(overlay->messageLabels().empty());
    // Without lines the indicator stands in the middle of the 320 x 400 table, at (160, 200).
    EXPECT_EQ(overlay->activityIndicatorView()->center(), (fnd::Point{160, 200}));
}

TEST_F(LoadingOverlayTest, ARecordOfAReleasedHostIsDropped) {
    auto host = std::make_shared<ui::View>(fnd::Rect(0, 0, 100, 100));
    ASSERT_TRUE(manager.loadingViewInView(host, 1.0f, nullptr, 0, {}));
    EXPECT_EQ(manager.loadingViewsByView().size(), 1u);
    // This frees the host, since the manager's record does not keep it alive. Records are keyed by
    // a text made from the pointer, so one left behind could match a later view created at the
    // same address.
    host.reset();
    EXPECT_TRUE(manager.loadingViewsByView().empty());
    auto other = std::make_shared<ui::View>(fnd::Rect(0, 0, 100, 100));
    EXPECT_TRUE(manager.loadingViewInView(other, 1.0f, nullptr, 0, {}));
}
