#pragma once
// Tells the server that the device now acts as the chosen login-as user
// (already stored as "zelmoreUserName"). Either outcome lets the login go on;
// the server decides whether the switch is allowed.
#include <string>

#include "zelmore/TZCRestStateHandler.h"

namespace tq {

class TZCSwitchUserRESTHandler : public TZCRestStateHandler {
  public:
    std::string className() const override { return "TZCSwitchUserRESTHandler"; }

  protected:
    void createRequest(net::HttpRequest& request) override;
    void processRESTResponse(const fnd::Data& data) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;
};

}  // namespace tq
