#pragma once
// The loopback server as the reconciliation's server: its address in the
// settings, the session's token and community "Acme" in the controller, the
// manifests read from the fixture's store.
#include "StoreManifestDouble.h"
#include "zelmore/TZCReconcileManifestController.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace reconciletest {

class ReconcileFixture : public synctest::LoopbackFixture {
  protected:
    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::TZCReconcileManifestController::resetForTesting();
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(server->port())));
        controller().setCommunityName(std::string("Acme"));
        controller().setLoginToken(host->token);
        manifests = std::make_shared<StoreManifestDouble>(store);
        tq::ReconcileManifestSource::setShared(manifests);
    }
    void TearDown() override {
        tq::TZCReconcileManifestController::resetForTesting();
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        tq::ReconcileManifestSource::setShared(nullptr);
        controller().setLoginToken(std::nullopt);
        controller().setCommunityName(std::nullopt);
        LoopbackFixture::TearDown();
    }

    std::shared_ptr<StoreManifestDouble> manifests;
};

}  // namespace reconciletest
