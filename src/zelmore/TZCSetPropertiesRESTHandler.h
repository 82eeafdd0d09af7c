#pragma once
// Sends the device properties (community, device, application, hardware,
// login-as user) to the server as form fields. Either outcome records
// whether they were sent and lets the login go on; after a failure they are
// sent again on the state thread's next tick (once a second at most).
#include "zelmore/TZCRestStateHandler.h"

namespace tq {

class TZCSetPropertiesRESTHandler : public TZCRestStateHandler {
  public:
    std::string className() const override { return "TZCSetPropertiesRESTHandler"; }

  protected:
    bool changesSession() const override { return true; }
    void createRequest(net::HttpRequest& request) override;
    void processRESTResponse(const fnd::Data& data) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;
};

}  // namespace tq
