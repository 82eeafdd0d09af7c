#pragma once
// The application delegate a host subclasses. Launch starts the library:
// logging, a pending reset, push registration, then the window, the store
// and the default style, and on the store's background queue the data
// upgrade, the device passcode check and the sync controller. From then on
// the sync controller drives the window through the login hooks (login,
// progress, community and login-as screens, then the host's main screen).
// The same object answers the lifecycle calls, push notifications, launches
// by URL and the device passcode lock.
//
// The host implements the four abstract hooks and may override the others.
// Hosts that override userHasLoggedOut or deviceWillBeReset call the base
// first. Make it with std::make_shared: it hands itself out.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/PushService.h"
#include "foundation/Value.h"
#include "shell/LoginScreens.h"
#include "ui/Application.h"
#include "ui/controllers/Alert.h"
#include "zelmore/TZCZelmoreApplicationDelegate.h"

namespace ui {
class ViewController;
class Window;
}  // namespace ui

namespace tq {

class TQMIndex;

class TQCAbstractAppDelegate : public ui::ApplicationDelegate,
                               public TZCZelmoreApplicationDelegate,
                               public dev::PushReceiver,
                               public ui::AlertDelegate,
                               public std::enable_shared_from_this<TQCAbstractAppDelegate> {
  public:
    static constexpr const char* kPasscodePrompt = "Enter your passcode";
    static constexpr const char* kIncorrectPasscodePrompt = "Incorrect passcode. Try again.";
    static constexpr const char* kHandleOpenURLNotification = "TQHandleOpenURLNotification";

    ~TQCAbstractAppDelegate() override;

    // ---- Hooks the host must implement
    // The root view controller once the device is registered.
    virtual std::shared_ptr<ui::ViewController> enterMainApplicationWindow() = 0;
    virtual std::vector<std::shared_ptr<TQMIndex>> applicationIndexes() = 0;
    // Names of main-bundle images behind and above the login form.
    virtual std::string loginBackgroundImage() = 0;
    virtual std::string applicationLogoImage() = 0;

    // ---- Hooks with defaults
    std::optional<bool> manifestRequired() override { return true; }
    virtual std::string classPrefix() { return "TQC"; }
    std::string dbName() override { return "TarvexQuorvelin"; }
    virtual bool usesDefaultStyle() { return true; }
    std::optional<bool> shouldKeepUsernameAndPasswordAfterReset() override { return false; }
    virtual unsigned disableInfoOptions() { return 128; }
    virtual unsigned applicationLogoStyle() { return 0; }
    std::optional<bool> requiresOldstyleWordlookup() override { return false; }
    virtual bool shouldHideLoginAsDirectly() { return false; }
    // Called once after the database opened; the answer is not kept.
    virtual void functionManagerSharedInstance();
    virtual void setRegistrationImage(const std::string& imageName) { (void)imageName; }
    bool implementsUserHasLoggedOut() const override { return true; }
    // Removes "credentialedRoles" and their mark, so a later user starts
    // without them.
    void userHasLoggedOut() override;
    bool implementsDeviceWillBeReset() const override { return true; }
    void deviceWillBeReset() override;

    // ---- Application life
    bool didFinishLaunching() override;
    void didBecomeActive() override;
    void willTerminate() override;
    void didReceiveMemoryWarning() override;
    void clickedButton(ui::Alert& alert, int index) override;

    // Start-up steps a subclass may call or override.
    virtual void checkForAppReset();
    virtual void initializeApp();
    virtual void verifyOSVersion();
    virtual void createExtraIndexes();
    virtual void initDefaultStyle();

    // ---- Sync-client hooks; the screen work runs on the main queue
    void authenticateWithMessage(const std::string& message, bool userEditable, bool providePasscode,
                                 CredentialCallback callback) override;
    void registeringWithMessage(const std::string& message, bool syncingData, float syncProgress) override;
    void updateLoginStatusLabel(const std::string& text, bool enable) override;
    void selectCommunity() override;
    void registered() override;
    bool implementsSelectLoginAsUser() const override { return true; }
    void selectLoginAsUser() override;
    bool implementsMakeKeyAndVisible() const override { return true; }
    void makeKeyAndVisible() override;

    // ---- Push notifications and launch by URL
    void didRegister(const fnd::Data& token) override;
    void didFailToRegister(const fnd::Error& error) override;
    void didReceiveRemoteNotification(const fnd::Value& payload, dev::AppState state,
                                      std::function<void(dev::FetchResult)> completion) override;
    void didRegisterForRemoteNotifications(const fnd::Data& token) override { didRegister(token); }
    void didReceiveRemoteNotification(const fnd::Value& payload,
                                      std::function<void(ui::BackgroundFetchResult)> completion) override;
    // Runs the payload's shorthand action ("sa").
    void handleRemoteNotification(const fnd::Value& payload);
    bool openURL(const fnd::Url& url, const std::string& sourceApplication, const fnd::Value& annotation) override;
    // Runs a named action for another application when its user and
    // community are the signed-in ones.
    void executeGadgetAction(const std::string& action, const std::string& itemType, const fnd::Array& items,
                             const std::string& relation, const std::optional<std::string>& fromUser,
                             const std::optional<std::string>& fromCommunity);
    // Whether an application may hand this one items and actions: a
    // sibling by identifier (one more label after the own identifier's
    // family, the identifier without its last label, when that family has
    // two labels at least: "com.acme.a" and "com.acme.b", while "com.acme"
    // has no family), or one listed in "TQSiblingApplications".
    static bool isSiblingApplication(const std::string& sourceApplication);

    // ---- Device passcode
    // True when the application may go on now; false when the passcode
    // screen has been put up.
    bool validateDevicePasscode(const std::string& prompt);

    // ---- State
    std::shared_ptr<LoginScreens::Login> loginViewController() const { return loginViewController_.lock(); }
    std::shared_ptr<LoginScreens::Progress> syncViewController() const { return syncViewController_.lock(); }
    std::shared_ptr<LoginScreens::CommunityPicker> communitySelectionViewController() const {
        return communitySelectionViewController_.lock();
    }
    std::shared_ptr<LoginScreens::LoginAsPicker> loginAsViewController() const {
        return loginAsViewController_.lock();
    }
    const std::shared_ptr<ui::Alert>& remoteAlertView() const { return remoteAlertView_; }
    const fnd::Value& lastRemoteUserInfo() const { return lastRemoteUserInfo_; }
    bool uprgaded() const { return uprgaded_.load(); }
    bool active() const { return active_; }
    const std::shared_ptr<ui::Window>& window() const { return window_; }

  protected:
    // Gives the delegate a window without launching (a host that shows the
    // library's screens in a window of its own).
    void setWindow(std::shared_ptr<ui::Window> window) { window_ = std::move(window); }
    // Wires what the other subsystems leave to the application: the sync
    // threads, the sync log, the popover and alert presenters, the
    // statement services' context and the store's result makers.
    virtual void installLibraryServices();

  private:
    void showRoot(const std::shared_ptr<ui::ViewController>& controller);
    void showAlert(const std::string& title);
    void startSyncController();
    void checkPasscode(const std::string& password);
    void openURLCompletion(const fnd::Dictionary& params, const fnd::Array& items, bool failed);

    std::weak_ptr<LoginScreens::Login> loginViewController_;
    std::weak_ptr<LoginScreens::Progress> syncViewController_;
    std::weak_ptr<LoginScreens::CommunityPicker> communitySelectionViewController_;
    std::weak_ptr<LoginScreens::LoginAsPicker> loginAsViewController_;
    std::shared_ptr<ui::Alert> remoteAlertView_;
    fnd::Value lastRemoteUserInfo_;
    std::shared_ptr<ui::Alert> osVersionAlert_;
    std::atomic<bool> uprgaded_{false};
    bool active_ = false;
    std::shared_ptr<ui::Window> window_;
};

}  // namespace tq
