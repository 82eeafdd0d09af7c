// A new install's host types: the host opens the store, registers its own
// types without a community and uses them at once, then starts the
// controller, whose login names the community only later. Three launches,
// each a new process over the same files with the store opened before the
// controller starts. No type's table is made under a community the login
// has not named, an item of a registered type can always be made, and no
// write answers true to be lost: before the community is known it is
// refused (logged), after it lands in the community's table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCStateHandler.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace logintest {
namespace {

using HostTypeIds = std::vector<std::string>;

class NewInstallHostTypesTest : public SyncedDeviceFixture {
  protected:
    tq::TQMDataManager& store() { return *tq::TQMDataManager::sharedInstance(); }

    void hostRegisters(const std::string& type, const std::string& category) {
        const std::string json = R"({"type": ")" + type + R"(", "category": ")" + category +
                                 R"(", "fields": [{"name": "code", "dataType": "string", "primary": true},
                                 {"name": "name", "dataType": "string", "searchIndexType": "UTF8Lucene"}]})";
        ASSERT_TRUE(store().processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json)) << type;
    }
    // A Customer as the host makes it: from the type's name, at once.
    std::shared_ptr<tq::TQMItem> newCustomer(const std::string& code, const std::string& name) {
        auto item = store().itemInstanceForTypeName("Customer");
        if (!item) return nullptr;
        item->header()->setClientId(code);
        item->setValueForKey("code", fnd::Value(code));
        item->setValueForKey("name", fnd::Value(name));
        return item;
    }
    bool persist(const std::shared_ptr<tq::TQMItem>& item) {
        return store().persistItemsFromArray(fnd::Array{fnd::Value(item)});
    }
    HostTypeIds customers() {
        HostTypeIds codes;
        for (const auto& value : store().allItemsOfType("Customer", nullptr, {"code"}))
            codes.push_back(value.objectAs<tq::TQMItem>()->valueForKey("code").stringValue());
        return codes;
    }
    bool refusalLogged(const std::string& type) {
        const std::string line = "Refusing to save an item of type " + type +
                                 ": the type waits for the community the sync client's login names, and has "
                                 "no table before it";
        return logs->contains(line);
    }

    // The host's types under the community's tables only, every row read
    // and found by its words.
    void expectCustomers(const HostTypeIds& codes) {
        auto stray = store().executeSelect(
            "select name from sqlite_master where type in ('table', 'view') and name like '%\\_sales\\_%' "
            "escape '\\' and name not like "
            "'%Acme\\_sales\\_%' escape '\\'");
        const bool found = stray.next();
        EXPECT_FALSE(found) << "a table of the host's made under another community: "
                            << (found ? stray.stringForColumn(0) : std::string());
        auto schema = store().itemSchemaByNameForItemType("Customer");
        ASSERT_TRUE(schema);
        EXPECT_EQ(schema->tableName(), "Acme_sales_Customer");
        EXPECT_EQ(customers(), codes);
        EXPECT_EQ(synctest::foundByWords("Customer", "nadia", "name"), (HostTypeIds{"C0"}));
    }

    // A new process over the same files, the host's order: open, register,
    // write, start.
    void nextLaunch(const std::string& code, const std::string& name) {
        tq::TZCSyncSocketHandler::resetForTesting();
        controller().stopThreadsForTesting();
        if (threads) threads->stopThreadsForTesting();
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        tq::TZCSyncThreads::setShared(nullptr);
        store().closeDatabase();
        tq::TZCStateHandler::setHost(nullptr);
        tq::TZCLoginRequestHost::setShared(nullptr);
        tq::SyncServices::setShared(nullptr);
        restartController();
        delegate = std::make_shared<RecordingDelegate>();
        delegate->wordLookup = true;

        ASSERT_TRUE(store().openDatabaseWithName("Login"));
        ASSERT_NO_FATAL_FAILURE(hostRegisters("Customer", "sales"));
        auto customer = newCustomer(code, name);
        ASSERT_TRUE(customer);
        EXPECT_TRUE(persist(customer)) << "the store knows the type's community from the last launch";
        threads = tq::TZCSyncThreads::installInSyncController();
        controller().startWithDelegate(delegate);
        for (int i = 0; i < 30 && delegate->registeredCalls == 0; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
        ASSERT_TRUE(waitFor([&] { return delegate->registeredCalls > 0; }))
            << ::testing::PrintToString(requestPaths());
    }
};

TEST_F(NewInstallHostTypesTest, AHostTypeWaitsForTheCommunityTheFirstLoginNames) {
    // Launch 1: the store is open, nobody has logged in. The host registers
    // its types and uses them at once.
    delegate->wordLookup = true;
    ASSERT_NO_FATAL_FAILURE(hostRegisters("Customer", "sales"));
    ASSERT_NO_FATAL_FAILURE(hostRegisters("Definition", "config"));
    EXPECT_NE(store().itemInstanceForTypeName("Definition"), nullptr);
    auto early = newCustomer("C0", "Nadia Berg");
    ASSERT_TRUE(early);
    EXPECT_FALSE(persist(early)) << "no table before the login names the community";
    EXPECT_TRUE(refusalLogged("Customer"));
    EXPECT_TRUE(customers().empty());

    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    {
        SCOPED_TRACE("the first launch, after the login");
        // The item made before the start is written now, under the type's
        // table in the community the login named.
        EXPECT_TRUE(persist(early));
        auto first = newCustomer("C1", "Omar Quist");
        ASSERT_TRUE(first);
        EXPECT_TRUE(persist(first));
        expectCustomers({"C0", "C1"});
    }
    ASSERT_NO_FATAL_FAILURE(nextLaunch("C2", "Ada Lund"));
    {
        SCOPED_TRACE("the second launch");
        expectCustomers({"C0", "C1", "C2"});
        EXPECT_EQ(synctest::foundByWords("Customer", "ada", "name"), (HostTypeIds{"C2"}));
    }
    ASSERT_NO_FATAL_FAILURE(nextLaunch("C3", "Ivo Dahl"));
    {
        SCOPED_TRACE("the third launch");
        expectCustomers({"C0", "C1", "C2", "C3"});
    }
}

}  // namespace
}  // namespace logintest
