#pragma once
// Fetches what the token grants: the roles by community, the item schemas,
// the system user and the communities. Registers the schemas, saves the user
// and the communities as items and lets the login go on; a failure becomes a
// credential prompt like a refused token.
#include <string>

#include "zelmore/TZCRestStateHandler.h"

namespace tq {

class TZCTokenInfoRESTHandler : public TZCRestStateHandler {
  public:
    std::string className() const override { return "TZCTokenInfoRESTHandler"; }

  protected:
    void createRequest(net::HttpRequest& request) override;
    void processRESTResponse(const fnd::Data& data) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;

  private:
    std::string statusLine_;
};

}  // namespace tq
