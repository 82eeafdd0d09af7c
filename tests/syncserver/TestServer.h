#pragma once
// A sync server of the test's own on a free loopback port, and a device's
// login to it: what the endpoint tests start from.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Json.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestHttp.h"

namespace syncserver::testing {

// The access token of a password login to community Acme from device
// `deviceId`; "" when the login is refused.
inline std::string loginToken(std::uint16_t port, const std::string& user, const std::string& password,
                              const std::string& deviceId) {
    const auto login = tokenRequest(port, user, password, "community=Acme deviceId=" + deviceId + " ");
    return fnd::Json::parse(login.body)["access_token"].stringValue();
}

class LoopbackServerTest : public ::testing::Test {
  protected:
    // Starts the server; options without a dataset folder seed from the
    // fixture dataset "minimal". Give a seed where tokens and revision ids
    // must repeat from run to run.
    void startServer(SyncServerOptions options) {
        if (options.datasetFolder.empty()) options.datasetFolder = fixtureDataset("minimal");
        server_ = std::make_unique<SyncServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }
    std::uint16_t port() const { return server_->port(); }

    std::unique_ptr<SyncServer> server_;
};

}  // namespace syncserver::testing
