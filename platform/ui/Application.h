#pragma once
// The running application: its delegate, windows, state and the status bar
// settings. One per process. Tests launch it with a delegate and drive the
// life cycle through setState and openURLFromOutside.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Url.h"
#include "foundation/Value.h"
#include "ui/Responder.h"
#include "ui/Screen.h"

namespace ui {

class Window;

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };
enum class StatusBarStyle { Default = 0, LightContent = 1 };
enum class BackgroundFetchResult { NewData = 0, NoData = 1, Failed = 2 };

// What the program supplies to hear about the application's life.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching() { return true; }
    virtual bool openURL(const fnd::Url& url, const std::string& sourceApplication,
                         const fnd::Value& annotation) {
        (void)url, (void)sourceApplication, (void)annotation;
        return false;
    }
    virtual void didRegisterForRemoteNotifications(const fnd::Data& token) { (void)token; }
    virtual void didFailToRegister(const fnd::Error& error) { (void)error; }
    virtual void didReceiveRemoteNotification(const fnd::Value& payload,
                                              std::function<void(BackgroundFetchResult)> completion) {
        (void)payload;
        if (completion) completion(BackgroundFetchResult::NoData);
    }
    virtual void willResignActive() {}
    virtual void didEnterBackground() {}
    virtual void willEnterForeground() {}
    virtual void didBecomeActive() {}
    virtual void didReceiveMemoryWarning() {}
    virtual void willTerminate() {}
};

class Application : public Responder {
  public:
    static Application& shared();

    ApplicationDelegate* delegate() const { return delegate_.get(); }
    const std::vector<Window*>& windows() const { return windows_; }
    Window* keyWindow() const { return keyWindow_; }
    ApplicationState applicationState() const { return state_; }
    InterfaceOrientation statusBarOrientation() const;
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style) { statusBarStyle_ = style; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

    // --- test hooks
    // Sets the delegate, calls didFinishLaunching then didBecomeActive; the
    // state becomes active. Answers what didFinishLaunching answered.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate);
    // Moves to a state, sending the calls the move passes through in order:
    // active → background sends willResignActive, didEnterBackground;
    // background → active sends willEnterForeground, didBecomeActive.
    void setState(ApplicationState state);
    // Hands a URL opened by another program to the delegate.
    bool openURLFromOutside(const fnd::Url& url, const std::string& sourceApplication);
    // Tells the delegate that memory runs low.
    void simulateMemoryWarning();
    // Tells the delegate that the application ends (the process goes on).
    void terminate();
    // No delegate, no windows, active, default status bar.
    void resetForTesting();

    // --- used by Window
    void makeKey(Window* window);
    void forgetWindow(Window* window);

  private:
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::vector<Window*> windows_;
    Window* keyWindow_ = nullptr;
    ApplicationState state_ = ApplicationState::Active;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool statusBarHidden_ = false;
    bool idleTimerDisabled_ = false;
};

}  // namespace ui
