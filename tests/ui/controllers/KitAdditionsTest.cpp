/*
 * Covers controller features that reach beyond a single object: a status bar style for the whole
 * process, a query for views inside a shown popover, and an image picker driven by test helpers.
 * Each test presents from a root controller in a key window, without animation, so results can be
 * checked right after the call. The fixture undoes shared settings afterwards, including the
 * simulated camera.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "device/testing/CameraTesting.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/Image.h"
#include "graphics/ImageContext.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controllers/ImagePickerController.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"

namespace {

// Announces both callbacks in its mask and keeps what they deliver. It does not dismiss the
// picker, and the picker test depends on that when it cancels after a pick.
class KitAdditionsPickerDelegate : public ui::ImagePickerControllerDelegate {
  public:
    unsigned implements() const override { return DidFinishPicking | DidCancel; }
    void didFinishPicking(ui::ImagePickerController&, const ui::ImagePickerInfo& info) override {
        picked.push_back(info);
    }
    void didCancel(ui::ImagePickerController&) override { ++cancelled; }
    std::vector<ui::ImagePickerInfo> picked;
    int cancelled = 0;
};

class KitAdditionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::testing::resetControllersForTesting();
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, root);
    }
    void TearDown() override {
        ui::testing::resetControllersForTesting();
        // Camera availability is set outside the fixture's objects and would outlast the test, so
        // it is switched off here even if a test stopped early.
        dev::testing::setCameraAvailable(false);
        ui::Application::shared().resetForTesting();
        ui::Animator::resetForTesting();
        fnd::testing::drainMainQueue();
    }
    // Declared first so that it is in place before the window and root controller are created, and
    // is destroyed after them.
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
};

// The width serves as a mark: a test can tell from the size which picture reached the delegate.
gfx::Image kitAdditionsPicture(double width) {
    gfx::ImageContext context(fnd::Size{width, 2}, true, 1);
    return context.makeImage();
}

}  // namespace

TEST_F(KitAdditionsTest, ProcessWideStatusBarStyleIsAnsweredByEveryNavigationController) {
    auto made = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    EXPECT_EQ(made->preferredStatusBarStyle(), ui::StatusBarStyle::Default);
    // One controller exists before this call and one is created after it. Both must give the new
    // style, so the value is looked up when asked and not fixed at construction.
    ui::NavigationController::setPreferredStatusBarStyleForAll(ui::StatusBarStyle::LightContent);
    auto later = std::make_shared<ui::NavigationController>();
    EXPECT_EQ(made->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);
    EXPECT_EQ(later->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);
    EXPECT_EQ(root->preferredStatusBarStyle(), ui::StatusBarStyle::Default);  // plain controllers keep theirs
    // An empty value removes the override, and existing controllers return to the default style.
    // Without it the setting would still be in force for code that runs later in this test.
    ui::NavigationController::setPreferredStatusBarStyleForAll(std::nullopt);
    EXPECT_EQ(made->preferredStatusBarStyle(), ui::StatusBarStyle::Default);
}

TEST_F(KitAdditionsTest, BubbleQueryFindsViewsInsideTheShownPopoverOnly) {
    auto content = std::make_shared<ui::ViewController>();
    auto inner = std::make_shared<ui::View>();
    content->view()->addSubview(inner);
    auto anchor = std::make_shared<ui::View>(fnd::Rect(10, 10, 40, 40));
    root->view()->addSubview(anchor);
    auto popover = std::make_shared<ui::PopoverController>(content);
    // The inner view already belongs to the content controller, but the popover is not shown yet.
    // The answer depends on being shown, not on the view tree alone.
    EXPECT_FALSE(ui::PopoverController::isInsideShownBubble(*inner));
    popover->presentFromRect(anchor->bounds(), anchor, ui::PopoverArrowAny, false);
    EXPECT_TRUE(ui::PopoverController::isInsideShownBubble(*inner));
    // The content's root view counts as inside, not just the views below it.
    EXPECT_TRUE(ui::PopoverController::isInsideShownBubble(*content->view()));
    EXPECT_FALSE(ui::PopoverController::isInsideShownBubble(*anchor));  // the screen behind
    EXPECT_FALSE(ui::PopoverController::isInsideShownBubble(*window));
    // After dismissal the same view is outside again, although it is still a subview of the
    // content.
    popover->dismiss(false);
    EXPECT_FALSE(ui::PopoverController::isInsideShownBubble(*inner));
}

TEST_F(KitAdditionsTest, ImagePickerReportsPickAndCancelAndHidesTheStatusBar) {
    dev::testing::setCameraAvailable(false);
    EXPECT_FALSE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera));
    // The photo library is available even without a camera, so the two source types are judged
    // separately.
    EXPECT_TRUE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::PhotoLibrary));
    dev::testing::setCameraAvailable(true);
    EXPECT_TRUE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera));

    // The helper reports false when no picker is presented, so the later true results prove that
    // one was found.
    EXPECT_FALSE(ui::testing::pickImage(kitAdditionsPicture(2)));  // none shows yet
    auto picker = std::make_shared<ui::ImagePickerController>();
    auto delegate = std::make_shared<KitAdditionsPickerDelegate>();
    picker->setDelegate(delegate);
    picker->setAllowsEditing(true);
    EXPECT_TRUE(picker->prefersStatusBarHidden());
    // A null child means the picker answers the status bar question itself instead of passing it
    // on.
    EXPECT_EQ(picker->childForStatusBarHidden(), nullptr);
    ASSERT_TRUE(root->present(picker, false));
    // Lets work queued by the presentation run before the test acts as the user.
    fnd::testing::drainMainQueue();

    const auto ref = fnd::Url::make("assets-library://asset/asset.JPG?id=1");
    ASSERT_TRUE(ref.has_value());
    ASSERT_TRUE(ui::testing::pickImage(kitAdditionsPicture(3), *ref));
    ASSERT_EQ(delegate->picked.size(), 1u);
    EXPECT_EQ(delegate->picked[0].originalImage.size().width, 3);
    // Editing was allowed above, and the result carries an edited image beside the original.
    ASSERT_TRUE(delegate->picked[0].editedImage.has_value());
    EXPECT_EQ(delegate->picked[0].referenceURL, ref);
    // Picking did not close the picker, since the delegate left it open. The same picker can
    // therefore still be cancelled, and each callback is counted once.
    ASSERT_TRUE(ui::testing::cancelPicker());
    EXPECT_EQ(delegate->cancelled, 1);
}
