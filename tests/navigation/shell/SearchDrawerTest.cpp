// The search drawer through a recording filter screen, and the phone's
// form-sheet fallback.
#include <gtest/gtest.h>

#include "../NavigationShellFixture.h"
#include "navigation/TQKSearchFilterScreen.h"
#include "ui/LayoutConstraint.h"
#include "ui/Button.h"
#include "ui/controllers/NavigationController.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKModalWrapperViewController.h"

using navtest::NavigationShellFixture;

namespace {

// Drives the search drawer and its phone fallback with recording doubles. A press on search takes
// a configuration from the top screen or its contained child, finds the cell definition for the
// item type, and has a factory make the filter screen that the shell puts in the right drawer. A
// submit travels back through the filter's delegate and the shell to the child. On a phone the
// content is presented in a modal wrapper, so those tests follow presentation, dismissal and
// completions. Factory, definitions and idiom are set up before the shell loads.
class RecordingFilterScreen : public ui::ViewController, public tq::TQKSearchFilterScreen {
  public:
    RecordingFilterScreen(fnd::Dictionary cellDef, std::string identifier)
        : cellDef(std::move(cellDef)), identifier(std::move(identifier)) {}
    void setDelegate(std::weak_ptr<tq::TQKSearchFilterDelegate> d) override { delegate = std::move(d); }
    void setPerformOnlineQueries(bool online) override { performOnline = online; }
    void setupFromQueryFilter(const std::shared_ptr<tq::TQMQueryFilter>&) override {}
    void submit() override {
        // Counted before the delegate is looked up, so the count tells of the request even if
        // nobody is there to receive the text.
        ++submits;
        // The delegate is held weakly, so it is locked for the call, and a delegate that has gone
        // is skipped.
        if (auto d = delegate.lock()) d->filterViewControllerDidSubmitSearchText(*this, "acme", nullptr, nullptr);
    }
    fnd::Dictionary cellDef;
    std::string identifier;
    std::weak_ptr<tq::TQKSearchFilterDelegate> delegate;
    // Left empty until the setter is called, which tells "never set" from "set to false".
    std::optional<bool> performOnline;
    int submits = 0;
};

// Keeps the screens in the order they were made, so index 1 is the second opening. Holding them
// also lets a test read a filter's counts after its drawer has closed.
class RecordingFilterScreens : public tq::TQKSearchFilterScreens {
  public:
    std::shared_ptr<ui::ViewController> makeSearchFilterScreen(const fnd::Dictionary& cellDef,
                                                               const std::string& identifier) override {
        made.push_back(std::make_shared<RecordingFilterScreen>(cellDef, identifier));
        return made.back();
    }
    std::vector<std::shared_ptr<RecordingFilterScreen>> made;
};

// The configuration is a plain field read at each request, so a test can change it between presses
// without building a new screen.
class SearchingChild : public ui::ViewController, public tq::TQCNavigationSearchDelegate {
  public:
    std::optional<fnd::Dictionary> searchSupportedForConfig() override { return config; }
    void didSubmitSearch(tq::TQKNavigationViewController& shell, tq::TQKSearchFilterScreen& filter,
                         const std::optional<std::string>& text, const std::shared_ptr<tq::TQMItem>&,
                         const std::shared_ptr<tq::TQMQueryFilter>&) override {
        submitted.push_back({&shell, &filter, text});
    }
    struct Submitted {
        // Kept as bare pointers because they serve for identity checks alone; the recorder does
        // not own the shell or the filter.
        tq::TQKNavigationViewController* shell;
        tq::TQKSearchFilterScreen* filter;
        std::optional<std::string> text;
    };
    std::optional<fnd::Dictionary> config;
    std::vector<Submitted> submitted;
};

class SearchContainer : public ui::ViewController, public tq::NavigationViewControllerContainer {
  public:
    explicit SearchContainer(std::shared_ptr<SearchingChild> child) : child(std::move(child)) {}
    std::shared_ptr<ui::ViewController> childViewController(tq::TQKNavigationViewController&) override { return child; }
    std::shared_ptr<SearchingChild> child;
};

class SearchDrawerTest : public NavigationShellFixture {
  protected:
    void SetUp() override {
        NavigationShellFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::TQKSearchFilterScreens::setShared(filters);
        // The definition is named "Order" to match the itemType below. The wrapper stops SetUp if
        // the helper fails fatally, since that failure would otherwise return from the helper
        // alone.
        ASSERT_NO_FATAL_FAILURE(
            definition("cellDef", "Order", {{"filterGroups", fnd::Value(fnd::Array{fnd::Value("status")})}}));
        child->config = fnd::Dictionary{{"itemType", fnd::Value("Order")},
                                        {"contentIdentifier", fnd::Value("orders")},
                                        {"identifier", fnd::Value("orders")},
                                        {"performOnlineQueries", fnd::Value(true)}};
        loadShell();
        // The container goes on top, not the child, so the tests also cover the step from a
        // container to the screen that answers.
        shell->showViewController(container, false);
    }
    std::shared_ptr<RecordingFilterScreens> filters = std::make_shared<RecordingFilterScreens>();
    std::shared_ptr<SearchingChild> child = std::make_shared<SearchingChild>();
    // Has to stay below child: members are initialised in declaration order, and this one copies
    // the child's pointer.
    std::shared_ptr<SearchContainer> container = std::make_shared<SearchContainer>(child);
};

TEST_F(SearchDrawerTest, SearchOpensTheFilterAndATouchOutsideSubmitsToTheChild) {
    ui::testing::Finger finger(*window);
    ASSERT_FALSE(menuBar().searchButton()->isHidden());
    finger.tap(*menuBar().searchButton());
    ASSERT_EQ(filters->made.size(), 1u);
    EXPECT_EQ(filters->made[0]->identifier, "orders");
    EXPECT_TRUE(filters->made[0]->cellDef.contains("filterGroups"));
    EXPECT_EQ(filters->made[0]->performOnline, true);
    auto drawer = std::dynamic_pointer_cast<ui::NavigationController>(shell->rightDrawerCurrentViewController());
    ASSERT_TRUE(drawer);
    EXPECT_TRUE(drawer->isNavigationBarHidden());
    // Read while the slide is still pending: the constraint already holds its final value, and the
    // animation just catches up with it.
    EXPECT_EQ(shell->rightDrawerXConstraint()->constant(), 0);
    ui::Animator::finishAllAnimations();

    // A second press closes the drawer without submitting, in contrast to the touch outside
    // further down.
    finger.tap(*menuBar().searchButton());
    settle();
    EXPECT_EQ(shell->rightDrawerCurrentViewController(), nullptr);
    EXPECT_EQ(filters->made[0]->submits, 0);

    finger.tap(*menuBar().searchButton());
    ui::Animator::finishAllAnimations();
    // Opening again makes a new filter screen and does not revive the first, hence two in the
    // list.
    ASSERT_EQ(filters->made.size(), 2u);
    // This point lies to the left of the drawer. The touch submits at once, before the drawer has
    // gone; the closing shows up after settle.
    finger.tap(fnd::Point{100, 400});
    EXPECT_EQ(filters->made[1]->submits, 1);
    EXPECT_EQ(shell->lastSearchText(), "acme");
    ASSERT_EQ(child->submitted.size(), 1u);
    EXPECT_EQ(child->submitted[0].shell, shell.get());
    // The child must be given the filter now open, not the one from the first opening.
    EXPECT_EQ(child->submitted[0].filter, filters->made[1].get());
    EXPECT_EQ(child->submitted[0].text, "acme");
    settle();
    EXPECT_EQ(shell->rightDrawerCurrentViewController(), nullptr);

    // A push clears the text; showing the container again drops the stored one.
    shell->showViewController(screen("other"), false);
    EXPECT_EQ(shell->lastSearchText(), std::nullopt);
    // The key ends in "orders", the identifier from the child's configuration. The value is stored
    // by hand here, so its absence below must come from showing the container.
    fnd::UserDefaults::standard().setObject("TQKFilterViewController.searchText.orders", fnd::Value("acme"));
    shell->showViewController(container, false);
    EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("TQKFilterViewController.searchText.orders").isNil());
}

TEST_F(SearchDrawerTest, IncompleteConfigurationsLeaveTheButtonInert) {
    // In turn: nothing at all, no item type, an empty item type, a number where the identifier
    // should be text, and an item type that has no definition.
    const std::vector<fnd::Dictionary> configs = {
        {},
        {{"contentIdentifier", fnd::Value("orders")}},
        {{"itemType", fnd::Value("")}, {"contentIdentifier", fnd::Value("orders")}},
        {{"itemType", fnd::Value("Order")}, {"contentIdentifier", fnd::Value(3)}},
        {{"itemType", fnd::Value("Unknown")}, {"contentIdentifier", fnd::Value("orders")}},
    };
    for (const auto& config : configs) {
        child->config = config;
        // The handler is called directly, so the press arrives whether or not the button is
        // visible for such a configuration.
        menuBar().searchButtonPressed(*menuBar().searchButton());
        EXPECT_TRUE(filters->made.empty());
        EXPECT_EQ(shell->rightDrawerCurrentViewController(), nullptr);
    }
    // The configuration is now sufficient and its definition exists, so the missing factory is the
    // one thing left to keep the drawer shut.
    tq::TQKSearchFilterScreens::setShared(nullptr);
    child->config = fnd::Dictionary{{"itemType", fnd::Value("Order")}, {"contentIdentifier", fnd::Value("orders")}};
    menuBar().searchButtonPressed(*menuBar().searchButton());
    EXPECT_EQ(shell->rightDrawerCurrentViewController(), nullptr);
}

class PhoneFallbackTest : public NavigationShellFixture {
  protected:
    void SetUp() override {
        NavigationShellFixture::SetUp();
        if (HasFatalFailure()) return;
        // The idiom is in place before the shell loads, so loading and the later drawer calls both
        // see a phone.
        ui::Device::current().setIdiom(ui::Idiom::Phone);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
        appDef("orders", "Orders", 1);
        // The maker captures the fixture, so it may be called only while this test object is
        // alive.
        navtest::gadgetScreenMaker() = [this](const std::string& gadget) { return screen(gadget); };
        loadShell();
    }
};

TEST_F(PhoneFallbackTest, AfterDoneAScreensOwnSheetSurvivesAHideAndTheCompletionRunsOnce) {
    ASSERT_TRUE(menuBar().appDefs());
    ui::testing::Finger(*window).tap(*menuBar().hamburgerButton());
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    auto* wrapper = dynamic_cast<tq::TQKModalWrapperViewController*>(shell->presentedViewController());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    // The menu went into the wrapper, so the left drawer must not claim to hold it as well.
    EXPECT_EQ(shell->leftDrawerCurrentViewController(), nullptr);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();

    EXPECT_TRUE(shell->currentModalViewController());
    wrapper->doneButtonPressed();
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    ASSERT_EQ(shell->presentedViewController(), nullptr);
    // Done has to clear the shell's own note of the modal too; a stale one could make a later hide
    // dismiss a sheet that is not the shell's.
    EXPECT_EQ(shell->currentModalViewController(), nullptr);

    auto sheet = std::make_shared<ui::ViewController>();
    // Presented by a screen in the stack and not through a drawer call, so the shell has no claim
    // on it.
    shell->mainNavigationController()->topViewController()->present(sheet, false);
    fnd::testing::drainMainQueue();
    int completions = 0;
    // There is nothing of the shell's to hide here, yet the completion must still run, and run
    // once. It captures a local by reference, so the queue is drained before the test ends.
    shell->hideRightDrawer(true, [&completions](bool) { ++completions; });
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(shell->presentedViewController(), sheet.get());
    EXPECT_EQ(completions, 1);
}

TEST_F(PhoneFallbackTest, HidingTheDrawerDismissesTheWrapperThenCompletes) {
    shell->showViewControllerInRightDrawer(std::make_shared<ui::ViewController>(), true, tq::TQKDrawerMode::OneThird);
    // Presented at once, so a hide that follows straight away takes it down.
    EXPECT_NE(dynamic_cast<tq::TQKModalWrapperViewController*>(shell->presentedViewController()), nullptr);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    ASSERT_NE(dynamic_cast<tq::TQKModalWrapperViewController*>(shell->presentedViewController()), nullptr);
    int completions = 0;
    shell->hideRightDrawer(true, [&completions](bool) { ++completions; });
    // Still zero when the call returns, because the completion waits for the animated dismissal.
    EXPECT_EQ(completions, 0);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(shell->presentedViewController(), nullptr);
    EXPECT_EQ(completions, 1);
}

}  // namespace
