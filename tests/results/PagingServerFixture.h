#pragma once
// A store beside the loopback sync server on the "paging" dataset, signed in
// as alice of Acme: what online results and the views over them need. The
// header schema every synced device holds is added, because flat server rows
// fill item headers through it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/Reachability.h"
#include "results/ResultsTestSupport.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestHttp.h"

namespace resultstest {

// The sync controller as online results see it: the token they send.
class PagingTokenSync : public storetest::FakeSync {
  public:
    std::string token;
    std::map<std::string, std::string> endpoints;  // the environment's named endpoints
    std::optional<std::string> loginToken() const override { return token; }
    std::optional<std::string> endPointForName(const std::string& name) const override {
        const auto found = endpoints.find(name);
        if (found == endpoints.end()) return std::nullopt;
        return found->second;
    }
};

class PagingServerFixture : public ResultsStoreFixture {
  protected:
    using ResultsStoreFixture::ResultsStoreFixture;

    void SetUp() override {
        ResultsStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        const auto header = fnd::Files::readAll(syncserver::testing::fixtureDataset("paging") +
                                                "/global/schemas/SchemaHeader.json");
        ASSERT_TRUE(header);
        const std::string headerJson(header->begin(), header->end());
        ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(headerJson), headerJson));
        syncserver::SyncServerOptions options;
        options.datasetFolder = syncserver::testing::fixtureDataset("paging");
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        const auto login = syncserver::testing::tokenRequest(server->port(), "alice", "alice-pw",
                                                             "community=Acme deviceId=D1 ");
        tokenSync->token = fnd::Json::parse(login.body)["access_token"].stringValue();
        ASSERT_FALSE(tokenSync->token.empty());
        tokenSync->community = "Acme";
        tq::SyncServices::setShared(tokenSync);
        fnd::UserDefaults::standard().setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        fnd::UserDefaults::standard().setObject("zelmoreServerPort", fnd::Value(std::to_string(server->port())));
        net::Reachability::configure(net::Reachability::kReachableViaWiFi);
    }
    void TearDown() override {
        ResultsStoreFixture::TearDown();
        net::Reachability::resetForTesting();
        fnd::UserDefaults::standard().removeObjectForKey("zelmoreServerHost");
        fnd::UserDefaults::standard().removeObjectForKey("zelmoreServerPort");
        server.reset();
    }

    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<PagingTokenSync> tokenSync = std::make_shared<PagingTokenSync>();
    std::unique_ptr<syncserver::SyncServer> server;
};

}  // namespace resultstest
