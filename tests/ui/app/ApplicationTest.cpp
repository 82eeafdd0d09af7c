/*
 * Checks the process-wide application, device, screen and keyboard objects together with windows
 * and the responder chain. The tests change state through one object and watch the effect
 * elsewhere: in delegate calls, in posted notifications, or in the bounds and frames that follow
 * from idiom and orientation. As these objects are shared by the whole process, the fixture resets
 * them before and after each test, and observers are removed by the test that added them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Keyboard.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {

using fnd::Rect;

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Static because it touches shared objects only, not the fixture. Running it in SetUp as well
    // protects a test from state left by code that does not use this fixture.
    static void reset() {
        ui::Application::shared().resetForTesting();
        ui::Device::current().resetForTesting();
        ui::Screen::main().resetForTesting();
        ui::Keyboard::shared().resetForTesting();
    }
};

// Writes each call into one log, so the order across different callbacks can be compared as a
// single list.
struct LoggingDelegate : ui::ApplicationDelegate {
    std::vector<std::string> log;
    bool didFinishLaunching() override {
        log.push_back("launch");
        return true;
    }
    bool openURL(const fnd::Url& url, const std::string& source, const fnd::Value&) override {
        log.push_back("open " + url.absoluteString() + " from " + source);
        // The result decides what openURLFromOutside returns: a tqkit address is accepted, while
        // an https one is logged and then refused.
        return url.scheme() == "tqkit";
    }
    void willResignActive() override { log.push_back("resign"); }
    void didEnterBackground() override { log.push_back("background"); }
    void willEnterForeground() override { log.push_back("foreground"); }
    void didBecomeActive() override { log.push_back("active"); }
};

TEST_F(AppTest, LifeCycleCallsFollowTheStatesPassedThrough) {
    auto delegate = std::make_shared<LoggingDelegate>();
    auto& app = ui::Application::shared();
    // Launching also activates the application, hence both "launch" and "active" in the log.
    EXPECT_TRUE(app.launch(delegate));
    // Going from active to background passes through inactive, so this one call gives "resign" and
    // then "background". The way back gives "foreground" and then "active".
    app.setState(ui::ApplicationState::Background);
    app.setState(ui::ApplicationState::Active);
    app.setState(ui::ApplicationState::Inactive);
    // Setting the state it already has adds nothing to the log.
    app.setState(ui::ApplicationState::Inactive);
    app.setState(ui::ApplicationState::Active);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"launch", "active", "resign", "background",
                                                       "foreground", "active", "resign", "active"}));
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);

    delegate->log.clear();
    EXPECT_TRUE(app.openURLFromOutside(*fnd::Url::make("tqkit://open?item=1"), "com.example.mail"));
    EXPECT_FALSE(app.openURLFromOutside(*fnd::Url::make("https://example.com"), ""));
    EXPECT_EQ(delegate->log.front(), "open tqkit://open?item=1 from com.example.mail");
}

TEST_F(AppTest, WindowsBecomeKeyAndLeaveWhenGone) {
    auto& app = ui::Application::shared();
    {
        auto first = std::make_shared<ui::Window>();
        EXPECT_EQ(first->frame(), Rect(0, 0, 320, 568)) << "a phone screen by default";
        first->makeKeyAndVisible();
        auto second = std::make_shared<ui::Window>(Rect(0, 0, 100, 100));
        second->makeKeyAndVisible();
        EXPECT_EQ(app.keyWindow(), second.get());
        EXPECT_EQ(app.windows().size(), 2u);
        // This drops the test's only pointer to the second window, and the window goes away. The
        // application therefore does not keep windows alive, and key status falls back to the one
        // that remains.
        second.reset();
        EXPECT_EQ(app.keyWindow(), first.get());
        EXPECT_EQ(first->next(), &app);
    }
    // The first window was released at the end of the block. The key window must now be null, not
    // a pointer to a destroyed window.
    EXPECT_EQ(app.keyWindow(), nullptr);
    EXPECT_TRUE(app.windows().empty());
}

TEST_F(AppTest, ScreenFollowsIdiomAndOrientation) {
    struct Case {
        ui::Idiom idiom;
        ui::InterfaceOrientation orientation;
        Rect bounds;
        double keyboard;
    };
    using O = ui::InterfaceOrientation;
    // The order of the rows matters for the count below. The first row sets portrait, which is no
    // change after the reset, and each later row differs from the one before, so four rows give 3
    // notifications.
    const Case cases[] = {
        {ui::Idiom::Phone, O::Portrait, Rect(0, 0, 320, 568), 216},
        {ui::Idiom::Phone, O::LandscapeLeft, Rect(0, 0, 568, 320), 162},
        {ui::Idiom::Pad, O::PortraitUpsideDown, Rect(0, 0, 768, 1024), 264},
        {ui::Idiom::Pad, O::LandscapeRight, Rect(0, 0, 1024, 768), 352},
    };
    int changes = 0;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::Device::kOrientationDidChangeNotification, {}, nullptr,
        [&](const fnd::Notification&) { ++changes; });
    for (const auto& c : cases) {
        ui::Device::current().setIdiom(c.idiom);
        ui::Device::current().setOrientation(c.orientation);
        EXPECT_EQ(ui::Screen::main().bounds(), c.bounds);
        EXPECT_EQ(ui::Screen::main().scale(), 2);
        EXPECT_EQ(ui::Keyboard::defaultHeight(), c.keyboard);
        EXPECT_EQ(ui::Application::shared().statusBarOrientation(), c.orientation);
    }
    EXPECT_EQ(changes, 3) << "posted only on a change";
    // The last row left a landscape pad with bounds 1024 wide. Asking for portrait still gives
    // 768, so the answer follows the argument and not the current orientation.
    EXPECT_EQ(ui::Screen::main().widthFor(O::Portrait), 768);
    // The observer captures a local counter by reference, and the default center outlives this
    // test, so the observer has to go before the function returns.
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(AppTest, KeyboardPostsItsNotificationsWithEndFrames) {
    std::vector<std::string> names;
    std::vector<Rect> frames;
    std::vector<fnd::ObserverToken> tokens;
    for (const char* name : {ui::Keyboard::kWillShowNotification, ui::Keyboard::kDidShowNotification,
                             ui::Keyboard::kWillHideNotification, ui::Keyboard::kDidHideNotification}) {
        tokens.push_back(fnd::NotificationCenter::defaultCenter().addObserver(
            name, {}, nullptr, [&](const fnd::Notification& n) {
                names.push_back(n.name);
                // A missing or unreadable frame becomes an empty rectangle, which then fails the
                // comparison below instead of stopping the test here.
                frames.push_back(fnd::unboxRect(n.userInfo[ui::Keyboard::kFrameEndKey]).value_or(Rect()));
                EXPECT_EQ(n.userInfo[ui::Keyboard::kAnimationDurationKey].doubleValue(), 0.25);
            }));
    }
    auto& keyboard = ui::Keyboard::shared();
    keyboard.hideKeyboard();
    EXPECT_TRUE(names.empty()) << "hiding a hidden keyboard says nothing";
    keyboard.showKeyboard();
    // The keyboard sits at the bottom of the 568 high screen: 568 - 216 = 352.
    EXPECT_EQ(keyboard.frame(), Rect(0, 352, 320, 216));
    keyboard.hideKeyboard();
    EXPECT_FALSE(keyboard.isVisible());
    EXPECT_EQ(names, (std::vector<std::string>{
                         ui::Keyboard::kWillShowNotification, ui::Keyboard::kDidShowNotification,
                         ui::Keyboard::kWillHideNotification, ui::Keyboard::kDidHideNotification}));
    // Both show notifications carry the frame on screen. Both hide notifications carry the frame
    // it moves to, with y at 568, just below the screen, and the size unchanged.
    EXPECT_EQ(frames, (std::vector<Rect>{Rect(0, 352, 320, 216), Rect(0, 352, 320, 216),
                                         Rect(0, 568, 320, 216), Rect(0, 568, 320, 216)}));
    // A given height replaces the default one, and the top edge moves with it: 568 - 300 = 268.
    keyboard.showKeyboard(300);
    EXPECT_EQ(frames.back(), Rect(0, 268, 320, 300));
    fnd::NotificationCenter::defaultCenter().removeObservers(tokens);
}

// A view that accepts first responder status, with a switch that lets a test make it refuse to
// give the status up.
class Editable : public ui::View {
  public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    bool canResignFirstResponder() const override { return mayResign; }
    bool mayResign = true;
};

TEST_F(AppTest, FirstResponderMovesAndTheChainWalksUp) {
    auto window = std::make_shared<ui::Window>();
    auto box = std::make_shared<ui::View>();
    auto a = std::make_shared<Editable>(), b = std::make_shared<Editable>();
    auto plain = std::make_shared<ui::View>();
    window->addSubview(box);
    box->addSubview(a);
    box->addSubview(b);
    box->addSubview(plain);

    EXPECT_EQ(a->next(), box.get());
    EXPECT_EQ(box->next(), window.get());
    // A plain view declines by default, even inside a window.
    EXPECT_FALSE(plain->becomeFirstResponder());
    EXPECT_TRUE(a->becomeFirstResponder());
    // The request from b first makes a resign, so the window has one first responder at a time.
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_TRUE(b->isFirstResponder());

    b->mayResign = false;
    EXPECT_FALSE(a->becomeFirstResponder()) << "the current one declines to resign";
    // Without force, endEditing respects the refusal and reports false. With force it takes the
    // status away although mayResign is still false.
    EXPECT_FALSE(box->endEditing(false));
    EXPECT_TRUE(box->endEditing(true));
    EXPECT_FALSE(b->isFirstResponder());

    b->mayResign = true;
    EXPECT_TRUE(a->becomeFirstResponder());
    a->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr) << "a removed view stops being first responder";
    auto loose = std::make_shared<Editable>();
    EXPECT_FALSE(loose->becomeFirstResponder()) << "not in a window";
}

}  // namespace
