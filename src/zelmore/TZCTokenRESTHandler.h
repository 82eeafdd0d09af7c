#pragma once
// Asks the server for an OAuth 2.0 token with the stored credentials: the
// password grant (the default) or the authorization-code grant. A refusal
// becomes a credential prompt carrying the server's own message; a request
// that reached no server, one carrying the transport's reason. Either is
// logged as a warning ("The login failed: ..."). A failure of a request of
// an earlier login (a logout or another login since it started) asks
// nobody and ends nothing of the login in force. Without credentials (no
// password held under the login name in force, no authorization code) no
// request goes out: the controller's next step asks for them.
#include <optional>
#include <string>
#include <utility>

#include "zelmore/TZCRestStateHandler.h"

namespace tq {

class TZCTokenRESTHandler : public TZCRestStateHandler {
  public:
    static constexpr const char* kClientId = "TarvexQuorvelin";

    std::string className() const override { return "TZCTokenRESTHandler"; }
    const std::optional<std::string>& grantType() const { return grantType_; }

  protected:
    bool setParameter(const std::string& key, const fnd::Value& value) override;
    void createRequest(net::HttpRequest& request) override;
    // The password or authorization code, held token or not.
    bool sendsCredentials(const std::optional<std::string>&) const override { return true; }
    bool takeWhatItSends() override;
    void withheld() override;
    void processRESTResponse(const fnd::Data& data) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;

  private:
    std::optional<std::string> grantType_;
    // Read once, when the request starts: the name and password, or the code.
    std::optional<std::pair<std::string, std::string>> login_;
    std::string code_;
    // The answer as it arrives, so a refusal's JSON body and status line can
    // be read on the failure path too.
    fnd::Data body_;
    std::string statusLine_;
};

}  // namespace tq
