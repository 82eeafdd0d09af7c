#pragma once
// Tells the server that the device now acts as the chosen login-as user
// (already stored as "zelmoreUserName"). The server decides whether the
// switch is allowed: its answer goes to the login host
// (switchUserAnswered), which hands the store over only for an accepted one.
// A refusal is an answer that says so (4xx); any other failure leaves the
// switch unknown.
#include <string>

#include "zelmore/TZCRestStateHandler.h"

namespace tq {

class TZCSwitchUserRESTHandler : public TZCRestStateHandler {
  public:
    std::string className() const override { return "TZCSwitchUserRESTHandler"; }

  protected:
    bool changesSession() const override { return true; }
    void createRequest(net::HttpRequest& request) override;
    void processRESTResponse(const fnd::Data& data) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;
    void requestFailedWithError(const std::optional<fnd::Error>& error) override;

  private:
    std::optional<fnd::Error> firstError_;
};

}  // namespace tq
