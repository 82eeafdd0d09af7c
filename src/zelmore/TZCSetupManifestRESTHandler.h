#pragma once
// Asks the server to set up the device's manifest, the list of items it will
// download, and reads the registration state from the answer: still in
// progress (ask again in 5 seconds) or registered with the item count.
// A failure also asks again in 5 seconds, and requests the set-up anew.
#include <string>
#include "zelmore/TZCRestStateHandler.h"

namespace tq {

class TZCSetupManifestRESTHandler : public TZCRestStateHandler {
  public:
    static constexpr double kStatusDelaySeconds = 5;

    std::string className() const override { return "TZCSetupManifestRESTHandler"; }
    // The last path component and the name in the sync log.
    virtual std::string name() const { return "setupManifest"; }

  protected:
    void createRequest(net::HttpRequest& request) override;
    void processRESTResponse(const fnd::Data& data) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;
    // After the common failure path.
    virtual void onFailure();
};

}  // namespace tq
