#pragma once
// Fetches the users of a community whom the logged-in user may log in as.
// A failure reports no list, and the login goes on without one.
#include <string>
#include "zelmore/TZCRestStateHandler.h"

namespace tq {

class TZCLoginAsUsersRESTHandler : public TZCRestStateHandler {
  public:
    std::string className() const override { return "TZCLoginAsUsersRESTHandler"; }
    const std::string& community() const { return community_; }

  protected:
    bool setParameter(const std::string& key, const fnd::Value& value) override;
    std::string requestMethod() const override { return "GET"; }
    void createRequest(net::HttpRequest& request) override;
    void processRESTResponse(const fnd::Data& data) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;

  private:
    std::string community_;
};

}  // namespace tq
