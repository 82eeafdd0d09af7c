#pragma once
// Asks for the registration state of a manifest already set up; the answer
// is read as the set-up's. A failure only asks again in 5 seconds.
#include "zelmore/TZCSetupManifestRESTHandler.h"

namespace tq {

class TZCManifestStatusRESTHandler : public TZCSetupManifestRESTHandler {
  public:
    std::string className() const override { return "TZCManifestStatusRESTHandler"; }
    std::string name() const override { return "manifestStatus"; }

  protected:
    void onFailure() override {}
};

}  // namespace tq
