/*
 * Drives view controllers through loading, appearance, containment, window roots, tabs and
 * settings, and compares the calls they log with an expected order. Recorders made by the fixture
 * share one log, and take() returns and empties it, so an expectation covers just the calls since
 * the previous take(). Interfaces, bundles and the application are process-wide state, which the
 * fixture resets around the tests. Tests that need an interface must register it before the
 * controller's view is first asked for.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Recorder.h"
#include "foundation/Bundle.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/TabBarController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"

namespace {

using tqtest::CallLog;
using tqtest::Recorder;
using Strings = std::vector<std::string>;

class ViewControllerTest : public ::testing::Test {
  protected:
    void SetUp() override { ui::testing::resetControllersForTesting(); }
    // The registry, the application and the bundles outlive a test, so an interface or status bar
    // setting left here would be seen by the next one. The main queue is drained last, so work
    // still waiting on it runs before another test starts.
    void TearDown() override {
        ui::InterfaceRegistry::shared().resetForTesting();
        ui::testing::resetControllersForTesting();
        ui::Application::shared().resetForTesting();
        fnd::Bundle::resetForTesting();
        fnd::testing::drainMainQueue();
    }
    std::shared_ptr<Recorder> make(const std::string& name) { return std::make_shared<Recorder>(name, log); }
    // Clears the vector in place instead of making a new one, because the recorders hold the same
    // pointer and would go on writing to the old log.
    Strings take() {
        Strings out = *log;
        log->clear();
        return out;
    }
    // As members, the pins are set before SetUp runs and released after TearDown has finished.
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
};

// Hands the base an interface name, so the first view() builds from the registry. The outlet is a
// raw pointer: the view tree owns the label, and the pointer is good only while that tree lives.
class Owner : public Recorder {
  public:
    Owner(std::shared_ptr<CallLog> log) : Recorder("Owner", std::move(log), "OwnerInterface") {}
    ui::Label* nameLabel = nullptr;  // outlet the builder connects
};

TEST_F(ViewControllerTest, TheViewLoadsOnceFromItsInterfaceThenViewDidLoadRuns) {
    auto& registry = ui::InterfaceRegistry::shared();
    int built = 0;
    registry.add(
        nullptr, "OwnerInterface",
        [&](ui::Responder* owner) {
            ++built;
            auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 200));
            auto label = std::make_shared<ui::Label>(fnd::Rect(10, 10, 300, 21));
            label->setTag(101);
            root->addSubview(label);
            // An owner of another type, or a null one, leaves the outlet unset and still gets a
            // view tree.
            if (auto* o = dynamic_cast<Owner*>(owner)) o->nameLabel = label.get();
            return root;
        },
        [&](ui::View& top, ui::Responder* owner) {
            // Runs once the tree is built and before viewDidLoad. The root has one subview, the
            // label, hence "Owner awake 1" ahead of "Owner load". The static cast relies on no
            // other type loading this interface.
            static_cast<Owner*>(owner)->add("awake " + std::to_string(top.subviews().size()));
        });

    auto owner = std::make_shared<Owner>(log);
    EXPECT_FALSE(owner->isViewLoaded());
    const auto& view = owner->view();
    // The second request must return the view already made, so the builder's count stays at 1.
    owner->view();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(take(), (Strings{"Owner awake 1", "Owner load"}));
    EXPECT_EQ(view->frame(), fnd::Rect(0, 0, 320, 200));
    ASSERT_NE(owner->nameLabel, nullptr);
    EXPECT_EQ(view->viewWithTag(101), owner->nameLabel);
    EXPECT_EQ(view->next(), owner.get()) << "the root view's next responder is its controller";

    auto plain = make("Plain");
    EXPECT_EQ(plain->view()->frame(), ui::Screen::main().bounds()) << "no interface: a plain view";
}

TEST_F(ViewControllerTest, InterfacesAreFoundInTheMainBundleBeforeTheFramework) {
    fnd::Bundle::setMain(fnd::Bundle::make("/tmp/main.app", {}));
    auto framework = fnd::Bundle::make("/tmp/kit.framework", {});
    fnd::Bundle::setFramework(framework);
    auto& registry = ui::InterfaceRegistry::shared();
    // Returns a builder that stamps its view with the given tag, so the tag of a built view tells
    // which registration was used.
    auto builder = [](int tag) {
        return [tag](ui::Responder*) {
            auto v = std::make_shared<ui::View>();
            v->setTag(tag);
            return v;
        };
    };
    registry.add(framework, "Cell", builder(2));
    ASSERT_NE(registry.find("Cell"), nullptr);
    EXPECT_EQ(registry.find("Cell")->instantiate(nullptr)->tag(), 2);
    // The lookup by name fell through to the framework without copying the entry into the main
    // bundle.
    EXPECT_FALSE(registry.contains(fnd::Bundle::main(), "Cell"));
    registry.add(nullptr, "Cell", builder(1));
    EXPECT_EQ(registry.find("Cell")->instantiate(nullptr)->tag(), 1) << "the main bundle wins";
    EXPECT_EQ(registry.find("Missing"), nullptr);

    // Naming the bundle skips the search order: the view has tag 2 although the main bundle now
    // holds a "Cell" with tag 1.
    auto fromFramework = std::make_shared<ui::ViewController>("Cell", framework);
    EXPECT_EQ(fromFramework->view()->tag(), 2);
}

TEST_F(ViewControllerTest, AppearanceCallsAreNeverDoubled) {
    struct Case {
        const char* name;
        std::vector<int> steps;  // 1 begin appear, 2 begin disappear, 0 end
        Strings calls;
    };
    // In "cancelled appearance" the second begin turns the first around before it ended:
    // willAppear is followed by willDisappear, and the single end reports didDisappear, so
    // didAppear never comes. In "repeated begin" the second begin and the second end add nothing.
    // A disappearance of a controller that isn't showing doesn't even load the view.
    const std::vector<Case> cases = {
        {"repeated begin", {1, 1, 0, 0}, {"C load", "C willAppear", "C didAppear"}},
        {"full cycle",
         {1, 0, 2, 0},
         {"C load", "C willAppear", "C didAppear", "C willDisappear", "C didDisappear"}},
        {"disappear when not showing", {2, 0}, {}},
        {"cancelled appearance", {1, 2, 0}, {"C load", "C willAppear", "C willDisappear", "C didDisappear"}},
        {"end without begin", {0, 0}, {}},
    };
    for (const auto& c : cases) {
        // A new controller for each case keeps the view unloaded and the appearance state fresh,
        // which is why "C load" leads each case that begins with an appearance.
        auto controller = make("C");
        for (int step : c.steps) {
            if (step == 0)
                controller->endAppearanceTransition();
            else
                controller->beginAppearanceTransition(step == 1, false);
        }
        EXPECT_EQ(take(), c.calls) << c.name;
    }
}

TEST_F(ViewControllerTest, ContainmentCallsOnlyItsOwnHalfAndForwardsAppearance) {
    auto parent = make("P"), child = make("K");
    // Adding sends the "will" half alone; a container has to call didMoveToParent itself once its
    // transition is over.
    parent->addChild(child);
    EXPECT_EQ(take(), Strings{"K willMoveIn"}) << "didMoveToParent is the caller's";
    EXPECT_EQ(child->parent(), parent.get());

    // Adding the same child again is ignored too, with no second entry in the list and no call.
    parent->addChild(child);
    parent->addChild(parent);
    child->addChild(parent);
    auto other = make("O");
    other->addChild(child);
    EXPECT_TRUE(log->empty()) << "a second parent, itself and an ancestor are refused";
    EXPECT_EQ(parent->children().size(), 1u);
    EXPECT_TRUE(child->children().empty());

    // In each phase the parent is told before its child, and the child's view isn't loaded until
    // the appearance is forwarded to it.
    parent->beginAppearanceTransition(true, false);
    parent->endAppearanceTransition();
    EXPECT_EQ(take(),
              (Strings{"P load", "P willAppear", "K load", "K willAppear", "P didAppear", "K didAppear"}));

    child->removeFromParent();
    EXPECT_EQ(take(), Strings{"K didMoveOut"}) << "willMoveToParent(none) is the caller's";
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_TRUE(parent->children().empty());

    // With forwarding off, K stays silent below although it is a child again; a container that
    // does this must pass the appearance calls on itself.
    parent->setAutomaticallyForwardsAppearance(false);
    parent->addChild(child);
    // Throws away the calls from adding K again, so the next check sees the disappearance alone.
    take();
    parent->beginAppearanceTransition(false, false);
    parent->endAppearanceTransition();
    EXPECT_EQ(take(), (Strings{"P willDisappear", "P didDisappear"}));
}

TEST_F(ViewControllerTest, ReplacingAWindowsRootSendsTheCallsAndChainsResponders) {
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto first = make("A"), second = make("B");
    ui::setRootViewController(*window, first);
    EXPECT_EQ(take(), (Strings{"A load", "A willAppear", "A didAppear"}));
    EXPECT_EQ(first->view()->superview(), window.get());
    EXPECT_EQ(first->view()->frame(), window->bounds());
    // Together with the view's next responder being its controller, this makes the chain run from
    // view to controller to window.
    EXPECT_EQ(first->next(), window.get());
    EXPECT_EQ(ui::viewControllerFor(first->view().get()), first.get());

    // The old root finishes disappearing before the new one loads. The tab switch in the next test
    // differs: there the calls of both controllers interleave.
    ui::setRootViewController(*window, second);
    EXPECT_EQ(take(),
              (Strings{"A willDisappear", "A didDisappear", "B load", "B willAppear", "B didAppear"}));
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(ui::rootViewController(*window), second.get());
    EXPECT_EQ(ui::testing::presentedChain(), std::vector<ui::ViewController*>{second.get()});
}

TEST_F(ViewControllerTest, TabSelectionMovesAppearanceBetweenTabs) {
    auto window = std::make_shared<ui::Window>();
    auto tabs = std::make_shared<ui::TabBarController>();
    auto a = make("A"), b = make("B");
    tabs->setViewControllers({a, b});
    // Drops whatever was logged while the tabs were being added, leaving just the appearance calls
    // to compare.
    take();
    ui::setRootViewController(*window, tabs);
    EXPECT_EQ(take(), (Strings{"A load", "A willAppear", "A didAppear"})) << "only the selected tab appears";
    // Both "will" calls come before either "did" call, and B's view loads only now, on its first
    // selection.
    tabs->setSelectedViewController(b.get());
    EXPECT_EQ(take(),
              (Strings{"A willDisappear", "B load", "B willAppear", "A didDisappear", "B didAppear"}));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(b->view()->superview(), tabs->view().get());
    EXPECT_EQ(a->view()->superview(), nullptr);
    tabs->setSelectedIndex(5);
    // The temporary controller lives until the end of this statement, so the pointer is valid
    // during the call. Neither it nor index 5 among two tabs changes the selection.
    tabs->setSelectedViewController(make("Z").get());
    EXPECT_EQ(tabs->selectedViewController(), b.get()) << "unknown tabs are ignored";
}

}  // namespace

namespace {

class Settings : public Recorder {
  public:
    using Recorder::Recorder;
    unsigned supportedInterfaceOrientations() const override { return ui::OrientationMaskLandscape; }
    bool prefersStatusBarHidden() const override { return true; }
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }
    void didReceiveMemoryWarning() override { add("memoryWarning"); }
    // The base runs first, so isEditing() has its new value by the time the line is logged. The
    // default argument is repeated because defaults are taken from the static type at the call.
    void setEditing(bool editing, bool animated = false) override {
        ui::ViewController::setEditing(editing, animated);
        add(std::string("editing ") + (editing ? "on" : "off") + (animated ? " animated" : ""));
    }
};

TEST_F(ViewControllerTest, OrientationStatusBarMemoryWarningsAndEditingReachTheController) {
    auto parent = std::make_shared<Settings>("S", log);
    auto child = make("K");
    parent->addChild(child);
    take();

    const std::vector<std::pair<ui::InterfaceOrientation, bool>> orientations = {
        {ui::InterfaceOrientation::Portrait, false},
        {ui::InterfaceOrientation::PortraitUpsideDown, false},
        {ui::InterfaceOrientation::LandscapeRight, true},
        {ui::InterfaceOrientation::LandscapeLeft, true},
    };
    for (const auto& [orientation, allowed] : orientations)
        EXPECT_EQ(parent->shouldAutorotateTo(orientation), allowed) << static_cast<int>(orientation);
    // The child answers from its own mask; the parent's landscape limit isn't applied to it.
    EXPECT_TRUE(child->shouldAutorotateTo(ui::InterfaceOrientation::PortraitUpsideDown)) << "all by default";

    // Makes the controller's two status bar preferences take effect on the shared application,
    // which TearDown resets.
    parent->setNeedsStatusBarAppearanceUpdate();
    EXPECT_EQ(parent->statusBarUpdateRequests(), 1);
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::LightContent);

    parent->simulateMemoryWarning();
    parent->setEditing(true);
    parent->setEditing(false, true);
    EXPECT_EQ(take(), (Strings{"S memoryWarning", "S editing on", "S editing off animated"}));
    EXPECT_FALSE(parent->isEditing());
}

}  // namespace
