#pragma once
// The demo as a host application of the shell: the store "Demo" with one
// extra index (Orders by customer), the login screen's two images, and a
// main screen once the device is registered. The login hooks show the login
// screens and also reach the DemoHost, which prints each step and plays the
// user: it fills the login form and presses Sign In. The login form and the
// first-sync screen (with the community's first slideshow picture) are
// written as pictures into the picture folder, each path reported. The main
// screen is the navigation shell, which opens the first gadget.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DemoHost.h"
#include "shell/TQCAbstractAppDelegate.h"

namespace tq {
class TQKNavigationViewController;
}

namespace demo {

class DemoAppDelegate : public tq::TQCAbstractAppDelegate {
  public:
    static constexpr const char* kDatabaseName = "Demo";
    static constexpr const char* kLoginBackgroundImage = "login-background";
    static constexpr const char* kApplicationLogoImage = "login-logo";

    using Report = std::function<void(const std::string& line)>;
    DemoAppDelegate(std::shared_ptr<DemoHost> host, std::filesystem::path pictures, Report report);

    std::shared_ptr<ui::ViewController> enterMainApplicationWindow() override;
    std::vector<std::shared_ptr<tq::TQMIndex>> applicationIndexes() override;
    std::string loginBackgroundImage() override { return kLoginBackgroundImage; }
    std::string applicationLogoImage() override { return kApplicationLogoImage; }
    std::string dbName() override { return kDatabaseName; }

    void authenticateWithMessage(const std::string& message, bool userEditable, bool providePasscode,
                                 CredentialCallback callback) override;
    void registeringWithMessage(const std::string& message, bool syncingData, float syncProgress) override;
    void updateLoginStatusLabel(const std::string& text, bool enable) override;
    void selectCommunity() override;
    void registered() override;

    // The main screen once it has been made (main thread).
    std::shared_ptr<tq::TQKNavigationViewController> mainScreen() const { return mainScreen_; }

  private:
    // Writes the window as <name> into the picture folder and reports it.
    void writeWindowPicture(const std::string& name, const std::string& what);

    std::shared_ptr<DemoHost> host_;
    std::shared_ptr<tq::TQKNavigationViewController> mainScreen_;
    const std::filesystem::path pictures_;
    const Report report_;
    bool loginWritten_ = false, firstSyncWritten_ = false;  // main thread
};

}  // namespace demo
