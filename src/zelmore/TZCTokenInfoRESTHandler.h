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
    // Whether rows of `type` are written here too: the system user and the
    // communities (every one the user belongs to, where the sync sends the
    // session's alone). A path that receives such a type elsewhere adds and
    // updates its rows, and never removes one this reply wrote.
    static bool writesItemsOfType(const std::string& type) { return type == "SystemUser" || type == "Community"; }

  protected:
    void createRequest(net::HttpRequest& request) override;
    void processRESTResponse(const fnd::Data& data) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;

  private:
    // Writes the reply's roles, user name, schemas and items; answers the
    // items saved.
    fnd::Array applyReply(const fnd::Value& reply);

    std::string statusLine_;
};

}  // namespace tq
