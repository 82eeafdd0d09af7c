/*
 * Checks the view helpers by building small view trees and asking about them: finding a subview in
 * a registered interface, walking between views and controllers, rendering to an image, the
 * glitter sweep and pinning to a superview. The fixture holds a manual clock for the whole of a
 * test, so animations move on when a test advances it. The interface registry and the main queue
 * are shared between tests, and teardown clears both. The glitter test looks for its gradient
 * layer among the view's sublayers, first to inspect the band and later to see that it is gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Button.h"
#include "ui/GradientLayer.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LayerAnimation.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/ViewController.h"
#include "uikit/ViewControllerTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

using tq::ViewTQKExtensions;

namespace {

class ViewLookupsTest : public ::testing::Test {
protected:
    // Interfaces registered by one test would still be found by the next without the reset.
    // Draining afterwards runs the blocks still queued here, so that they do not run inside a
    // later test.
    void TearDown() override {
        ui::InterfaceRegistry::shared().resetForTesting();
        fnd::testing::drainMainQueue();
    }
    // The clock moves first and the queue runs second, so work that falls due at the new time is
    // done before the caller's next check.
    void advance(double seconds) {
        clock->advance(seconds);
        fnd::testing::drainMainQueue();
    }
    fnd::testing::ScopedManualClock clock;
};

// Answers the first gradient sublayer, or null when there is none; the null answer is how the test
// sees that the band has been removed.
std::shared_ptr<ui::GradientLayer> viewLookupsBand(const ui::View& view) {
    for (const auto& layer : view.layer().sublayers())
        if (auto band = std::dynamic_pointer_cast<ui::GradientLayer>(layer)) return band;
    return nullptr;
}

}  // namespace

TEST_F(ViewLookupsTest, NibOperationsFindTheContainersSubviewOrAnswerNone) {
    const auto framework = fnd::Bundle::framework();
    // The button sits two levels down, behind a label in the same container. A lookup must step
    // into the top view's first subview and then choose by class, not by position; tag 9 shows
    // that this very button was found.
    ui::InterfaceRegistry::shared().add(framework, "ViewLookupsCell", [](ui::Responder*) {
        auto top = std::make_shared<ui::View>(fnd::Rect(0, 0, 100, 40));
        auto container = std::make_shared<ui::View>();
        container->addSubview(std::make_shared<ui::Label>());
        auto button = std::make_shared<ui::Button>();
        button->setTag(9);
        container->addSubview(button);
        top->addSubview(container);
        return top;
    });
    ui::InterfaceRegistry::shared().add(framework, "ViewLookupsBare",
                                        [](ui::Responder*) { return std::make_shared<ui::View>(); });
    ui::InterfaceRegistry::shared().add(framework, "ViewLookupsNothing",
                                        [](ui::Responder*) { return std::shared_ptr<ui::View>(); });

    auto button = ViewTQKExtensions::subviewOfClass<ui::Button>("ViewLookupsCell");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->tag(), 9);
    EXPECT_FALSE(ViewTQKExtensions::subviewOfClass<ui::Button>("ViewLookupsBare"));     // no first subview
    EXPECT_FALSE(ViewTQKExtensions::subviewOfClass<ui::Button>("ViewLookupsNothing"));  // no top-level view
    // A name that was never registered gives null, just like an interface without a matching view,
    // so callers have one case to handle.
    EXPECT_FALSE(ViewTQKExtensions::subviewOfClass<ui::Button>("NoSuchInterface"));
    EXPECT_FALSE(ViewTQKExtensions::viewFromNib(nullptr));
}

TEST_F(ViewLookupsTest, ResponderChainLeadsToTheNearestController) {
    auto controller = std::make_shared<ui::ViewController>();
    auto inner = std::make_shared<ui::View>();
    auto deeper = std::make_shared<ui::View>();
    controller->view()->addSubview(inner);
    inner->addSubview(deeper);
    // The walk climbs from deeper to inner to the controller's view and then to the controller
    // itself.
    EXPECT_EQ(ViewTQKExtensions::firstAvailableUIViewController(*deeper), controller.get());
    EXPECT_EQ(ViewTQKExtensions::cell(*deeper), nullptr);
    // The button lookup goes down into subviews, not up the chain: inner has no button yet, and
    // the same call finds one once it is added below.
    EXPECT_EQ(ViewTQKExtensions::button(*inner), nullptr);
    auto button = std::make_shared<ui::Button>();
    inner->addSubview(button);
    EXPECT_EQ(ViewTQKExtensions::button(*inner), button);
    // Starting at the controller's own view, with no view between, gives the same controller.
    EXPECT_EQ(ViewTQKExtensions::traverseResponderChainForUIViewController(*controller->view()), controller.get());
    ui::Window window;
    auto loose = std::make_shared<ui::View>();
    window.addSubview(loose);
    EXPECT_EQ(ViewTQKExtensions::traverseResponderChainForUIViewController(*loose), nullptr);  // up to the application
}

TEST_F(ViewLookupsTest, RenderedImageTakesTheRequestedSize) {
    ui::View view(fnd::Rect(0, 0, 40, 20));
    view.setBackgroundColor(gfx::Color::rgba(1, 0, 0));
    // The 40 x 20 view is drawn at twice its size. Pixel (40, 20) is the middle of the result and
    // just outside an unscaled drawing, so its red shows that the content was stretched along with
    // the image.
    const gfx::Image image = ViewTQKExtensions::renderToImageSize(view, fnd::Size{80, 40});
    EXPECT_EQ(image.size(), (fnd::Size{80, 40}));
    const gfx::Color pixel = image.pixelAt(40, 20);
    EXPECT_NEAR(pixel.red(), 1, 0.01);
    EXPECT_NEAR(pixel.green(), 0, 0.01);
    auto controller = std::make_shared<ui::ViewController>();
    controller->view()->setFrame(fnd::Rect(0, 0, 10, 10));
    EXPECT_EQ(tq::ViewControllerTQKExtensions::renderToImageSize(*controller, fnd::Size{5, 5}).size(),
              (fnd::Size{5, 5}));
    // A view of zero size has nothing to scale, so the image is empty although 5 x 5 was asked
    // for.
    ui::View empty;
    EXPECT_TRUE(ViewTQKExtensions::renderToImageSize(empty, fnd::Size{5, 5}).isEmpty());
}

TEST_F(ViewLookupsTest, GlitterBandSweepsOnceAndRemovesItself) {
    // Stops lie 0.1 apart: 0.5 + 0.1 x (i - 1.5) for i from 1 to 3 gives 0.45, 0.55 and 0.65. The
    // vector comparison is exact, so the expected values repeat the same float arithmetic; the two
    // looser checks pin the plain numbers.
    EXPECT_EQ(ViewTQKExtensions::glitterLocations(3, 0.1f),
              (std::vector<float>{0.5f + 0.1f * (1 - 1.5f), 0.5f + 0.1f * (2 - 1.5f), 0.5f + 0.1f * (3 - 1.5f)}));
    EXPECT_NEAR(ViewTQKExtensions::glitterLocations(3, 0.1f)[0], 0.45, 1e-6);
    EXPECT_NEAR(ViewTQKExtensions::glitterLocations(3, 0.1f)[2], 0.65, 1e-6);

    ui::View view(fnd::Rect(0, 0, 100, 50));
    std::vector<bool> finished;
    ViewTQKExtensions::animateGlitterWithDuration(view, 0.5f, 1, 1, 0.1f, gfx::Color::white(1),
                                                  [&](bool f) { finished.push_back(f); });
    auto band = viewLookupsBand(view);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->colors().size(), 3u);
    // Made at the start rectangle beyond the bottom-right corner, then moved
    // to the end centre before the animation was added.
    EXPECT_EQ(band->frame(), fnd::Rect(-100, -50, 100, 50));
    EXPECT_EQ(band->position(), (fnd::Point{-50, -25}));
    // A 100 x 50 band centred on (250, 125) has its origin at (200, 100), clear of the view. The
    // layer already stands at the end point, so it does not jump back when the animation ends.
    const ui::LayerAnimation* sweep = band->animationForKey("position");
    ASSERT_TRUE(sweep);
    EXPECT_EQ(sweep->from, (fnd::Point{250, 125}));
    EXPECT_EQ(sweep->to, (fnd::Point{-50, -25}));
    EXPECT_FALSE(view.layer().masksToBounds());
    // The sweep lasts 0.5 seconds: at 0.4 the block must not have run, and the further 0.1 ends
    // it.
    advance(0.4);
    EXPECT_TRUE(finished.empty());
    advance(0.1);
    EXPECT_EQ(finished, (std::vector<bool>{true}));
    EXPECT_FALSE(viewLookupsBand(view));

    // Strength 0: a band of two clear colours; the block still hears true.
    ViewTQKExtensions::animateGlitterWithDuration(view, 0.2f, 1, 0, 0.1f, gfx::Color::white(1),
                                                  [&](bool f) { finished.push_back(f); });
    ASSERT_TRUE(viewLookupsBand(view));
    EXPECT_EQ(viewLookupsBand(view)->colors().size(), 2u);
    // Slightly more than the duration, because 0.2f is a little above 0.2 as a double and a step
    // of exactly 0.2 would fall short.
    advance(0.21);
    EXPECT_EQ(finished, (std::vector<bool>{true, true}));
}

TEST_F(ViewLookupsTest, PinParentFullFillsTheSuperview) {
    auto parent = std::make_shared<ui::View>(fnd::Rect(0, 0, 200, 120));
    auto child = std::make_shared<ui::View>(fnd::Rect(5, 5, 10, 10));
    parent->addSubview(child);
    // The child must already have its superview, since the four constraints are held by the
    // parent. The child's old frame of (5, 5, 10, 10) gives way at the next layout.
    ViewTQKExtensions::pinParentFull(*child);
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), fnd::Rect(0, 0, 200, 120));
    EXPECT_EQ(parent->constraints().size(), 4u);

    ui::View loose(fnd::Rect(1, 2, 3, 4));
    // Without a superview there is nothing to pin to: the frame stays, though the autoresizing
    // translation is still switched off.
    ViewTQKExtensions::pinParentFull(loose);
    EXPECT_FALSE(loose.translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(loose.frame(), fnd::Rect(1, 2, 3, 4));
}
