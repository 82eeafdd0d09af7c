#pragma once
// Connects the signed-in user's Office 365 account: asks the sync server for
// an authorization code for the current login, then shows the community's
// cloud-connect page with the code and the page's redirect address in its
// query (both percent-escaped as query values). Every appearance runs the
// flow again. A failure (no server, no answer, no code, no endpoint, a page
// address that does not parse or is not an http or https address) stops the
// indicator and shows "Could not connect to Office 365."; the screen stays
// until Done. An answer arriving after the screen has gone does nothing. The
// code and the page address are never logged (a refused address logs only
// its scheme).
//
// Built in code (no interface). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "ui/controllers/ViewController.h"

namespace ui {
class ActivityIndicator;
}

namespace tq {

class TQCOffice365ConnectViewController : public ui::ViewController {
  public:
    static constexpr const char* kRequestPath = "/oauth2/authorizationCodeForToken";
    static constexpr unsigned kRequestTimeoutSeconds = 60;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void doneButtonPressed();

    // "<cloudConnectHost>?code=<code>&redirect_uri=<redirectUri>", the values
    // escaped; none when the endpoint lacks a member.
    static std::optional<std::string> pageAddress(const fnd::Value& endpoint, const std::string& code);

    const std::shared_ptr<ui::ActivityIndicator>& activityIndicator() const { return indicator_; }
    const std::shared_ptr<ui::ViewController>& webScreen() const { return webScreen_; }

  private:
    void answered(const fnd::Value& reply, const std::shared_ptr<ui::ActivityIndicator>& indicator);
    void failed(const std::shared_ptr<ui::ActivityIndicator>& indicator);

    std::shared_ptr<ui::ActivityIndicator> indicator_;
    std::shared_ptr<ui::ViewController> webScreen_;
};

}  // namespace tq
