#pragma once
// The shared store (the one the library's entry points reach through
// TQMDataManager::sharedInstance) opened on a temporary folder, with a sync
// controller double signed in as ann in Acme, holding a login token and a
// "goalDetail" endpoint.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "../frame/StoreFixture.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/TQMDataManager.h"

namespace storetest {

class SignedInAnn : public FakeSync {
  public:
    std::optional<std::string> token = std::string("tok-ann");
    std::map<std::string, std::string> endpoints;
    std::optional<std::string> zelmoreUserName() const override { return std::string("ann"); }
    std::optional<std::string> loginToken() const override { return token; }
    std::optional<std::string> endPointForName(const std::string& name) const override {
        const auto it = endpoints.find(name);
        return it != endpoints.end() ? std::optional<std::string>(it->second) : std::nullopt;
    }
};

class SharedStoreFixture : public StoreFixtureWith<SignedInAnn> {
  protected:
    void SetUp() override {
        StoreFixtureWith::SetUp();
        if (HasFatalFailure()) return;
        fnd::UserDefaults::resetForTesting(dir.path() + "/shared-store.defaults");
        sync->community = "Acme";
        tq::StoreServices::setShared(store);
        ASSERT_TRUE(open("Shared"));
    }
    void TearDown() override {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        store->closeDatabase();
        StoreFixtureWith::TearDown();
    }
    std::shared_ptr<tq::TQMDataManager> makeStore() override { return tq::TQMDataManager::sharedInstance(); }
};

}  // namespace storetest
