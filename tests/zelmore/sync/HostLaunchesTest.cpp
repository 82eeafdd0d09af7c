// A host's launches, each a new process over the same files with the store
// opened before the controller starts, as the host does it.
//
// A new install's host types: the host registers its own types without a
// community and uses them at once, then starts the controller, whose login
// names the community only later. No type's table is made under a
// community the login has not named, an item of a registered type can
// always be made, and no write answers true to be lost: before the
// community is known it is refused (logged), after it lands in the
// community's table.
//
// The first start after an update: word tables of an older fold are
// rebuilt off the host's thread, their progress told to the host's loading
// screen, before "registered".
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemSchema.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace logintest {
namespace {

using HostTypeIds = std::vector<std::string>;

class HostLaunchesTest : public SyncedDeviceFixture {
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
        ASSERT_NO_FATAL_FAILURE(newProcessOverTheSameFiles());
        delegate->wordLookup = true;
        ASSERT_NO_FATAL_FAILURE(hostRegisters("Customer", "sales"));
        auto customer = newCustomer(code, name);
        ASSERT_TRUE(customer);
        EXPECT_TRUE(persist(customer)) << "the store knows the type's community from the last launch";
        ASSERT_NO_FATAL_FAILURE(startUntilRegistered());
    }
};

TEST_F(HostLaunchesTest, AHostTypeWaitsForTheCommunityTheFirstLoginNames) {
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

// Every write path of the host's, given an item made before the first
// login: refused while the type waits for its community, written to the
// type's table once the login named it (not through the schema the item
// was made with, which has no table).
TEST_F(HostLaunchesTest, EveryWritePathSavesAnItemMadeBeforeTheFirstLogin) {
    struct WritePath {
        std::string code;
        std::function<bool(const std::shared_ptr<tq::TQMItem>&)> write;
    };
    const std::vector<WritePath> paths = {
        {"P0", [&](const auto& item) { return persist(item); }},
        {"S0", [&](const auto& item) { return store().saveItemsFromArray(fnd::Array{fnd::Value(item)}); }},
        {"T0", [&](const auto& item) { return store().transactCreateOrUpdateWithItem(item); }},
        {"N0",
         [&](const auto& item) {
             store().beginTransaction("form");
             store().transactCreateOrUpdateWithItemInTransaction(item, "form");
             const bool ok = store().commitTransaction("form");
             store().rollbackTransaction("form");  // a refused commit keeps its lists
             return ok;
         }},
        {"C0", [&](const auto& item) { return store().transactChangesToItem(item, {{"name", fnd::Value("Changed")}}); }},
        {"A0",
         [&](const auto& item) {
             std::optional<bool> answer;
             store().transactCreateOrUpdateWithItem(item, [&](bool ok) { answer = ok; });
             return waitFor([&] { return answer.has_value(); }) && *answer;
         }},
    };
    ASSERT_NO_FATAL_FAILURE(hostRegisters("Customer", "sales"));
    std::vector<std::shared_ptr<tq::TQMItem>> early;
    for (const auto& path : paths) {
        early.push_back(newCustomer(path.code, "Early " + path.code));
        ASSERT_TRUE(early.back()) << path.code;
        EXPECT_FALSE(path.write(early.back())) << path.code << ": no table before the login names the community";
    }
    EXPECT_TRUE(customers().empty());

    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    HostTypeIds codes;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_TRUE(paths[i].write(early[i])) << paths[i].code;
        codes.push_back(paths[i].code);
    }
    std::sort(codes.begin(), codes.end());
    HostTypeIds stored = customers();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, codes);
    EXPECT_EQ(store().itemSchemaByNameForItemType("Customer")->tableName(), "Acme_sales_Customer");
}

// A row the host writes between its open and the start has its words built
// by the start's rebuild step, on the store's write queue. A word search
// made after the start but before that step gives no filter, so the host
// searches the rows themselves: never a list without the row.
TEST_F(HostLaunchesTest, AWordSearchBeforeTheRebuildNeverMissesARowWrittenBeforeTheStart) {
    delegate->wordLookup = true;
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(hostRegisters("Customer", "sales"));
    auto first = newCustomer("C0", "Nadia Berg");
    ASSERT_TRUE(first);
    ASSERT_TRUE(persist(first));

    // The next launch: open, register, write, start.
    ASSERT_NO_FATAL_FAILURE(newProcessOverTheSameFiles());
    delegate->wordLookup = true;
    ASSERT_NO_FATAL_FAILURE(hostRegisters("Customer", "sales"));
    auto early = newCustomer("C1", "Ada Lund");
    ASSERT_TRUE(early);
    ASSERT_TRUE(persist(early));
    ASSERT_NO_FATAL_FAILURE(startUntilRegistered([&] {
        // The store's write queue held behind the start's own steps: the
        // rebuild step, queued there, cannot have begun.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        store().asyncWriteQueue()->async([released] { released.wait(); });
        for (const auto& [text, code] : {std::pair{"ada", "C1"}, std::pair{"nadia", "C0"}}) {
            const HostTypeIds found = synctest::foundByWords("Customer", text, "name");
            EXPECT_TRUE(found == HostTypeIds{"<none>"} || found == HostTypeIds{code})
                << text << ": " << ::testing::PrintToString(found);
        }
        release.set_value();
    }));
    EXPECT_EQ(synctest::foundByWords("Customer", "ada", "name"), (HostTypeIds{"C1"}));
    EXPECT_EQ(synctest::foundByWords("Customer", "nadia", "name"), (HostTypeIds{"C0"}));
}

// A change of hands within a launch: the host's own types stay registered in
// the next login's store, waiting for the community that login names; what
// the server sent the previous login does not come along.
TEST_F(HostLaunchesTest, TheHostsTypesStayRegisteredThroughAChangeOfHands) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(hostRegisters("Customer", "sales"));
    auto aliceCustomer = newCustomer("A0", "Nadia Berg");
    ASSERT_TRUE(aliceCustomer);
    EXPECT_TRUE(persist(aliceCustomer));
    // A schema the server sent alice, stored as the sync client stores them.
    const std::string visit =
        R"({"type": "Visit", "category": "field", "fields": [{"name": "code", "dataType": "string", "primary": true}]})";
    ASSERT_EQ(store().storeItemSchema(tq::TQMItemSchema::initWithJSONString(visit), visit),
              tq::TQMDataManager::SchemaOutcome::Stored);
    ASSERT_TRUE(store().itemSchemaByNameForItemType("Visit"));

    // Logged out, the host registers another type before boss logs in.
    const int registered = delegate->registeredCalls;
    const std::size_t prompts = delegate->promptCount();
    controller().logoutWithMessage(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > prompts && stateThreadIdle(); }));
    ASSERT_NO_FATAL_FAILURE(hostRegisters("Supplier", "sales"));
    ASSERT_NO_FATAL_FAILURE(logIn("boss", "boss-pw", registered));
    ASSERT_EQ(controller().zelmoreUserName(), std::optional<std::string>("boss"));

    // Each of the host's types in boss's store, under the community his
    // login named, and usable.
    const auto expectHostTypes = [&](const HostTypeIds& codes) {
        const std::string community =
            tq::TQMItemSchema::communityOfTables(tq::SyncServices::shared()->communityName().value_or(""));
        ASSERT_FALSE(community.empty());
        for (const std::string type : {"Customer", "Supplier"}) {
            SCOPED_TRACE(type);
            auto schema = store().itemSchemaByNameForItemType(type);
            ASSERT_TRUE(schema);
            EXPECT_EQ(schema->tableName(), community + "_sales_" + type);
            EXPECT_NE(store().itemInstanceForTypeName(type), nullptr);
        }
        EXPECT_EQ(customers(), codes);
    };
    {
        SCOPED_TRACE("boss's login");
        auto bossCustomer = newCustomer("B0", "Ivo Dahl");
        ASSERT_TRUE(bossCustomer);
        EXPECT_TRUE(persist(bossCustomer));
        expectHostTypes({"B0"});
        EXPECT_FALSE(store().itemSchemaByNameForItemType("Visit")) << "alice's server schema in boss's store";
    }
    {
        SCOPED_TRACE("boss again");
        ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("boss", "boss-pw"));
        expectHostTypes({"B0"});
        EXPECT_FALSE(store().itemSchemaByNameForItemType("Visit"));
    }
}

// Records the word rebuild's progress as the host's loading screen gets it.
class RebuildWatchingDelegate : public RecordingDelegate {
  public:
    struct Step {
        std::string message;
        std::thread::id thread;
        bool beingBuilt;
    };
    void registeringWithMessage(const std::string& message, bool syncingData, float progress) override {
        if (message.rfind("Generating word lookup for ", 0) == 0) {
            std::lock_guard<std::mutex> lock(stepsMutex);
            steps.push_back({message, std::this_thread::get_id(),
                             tq::TQMDataManager::sharedInstance()->wordLookupsBeingBuilt()});
        }
        RecordingDelegate::registeringWithMessage(message, syncingData, progress);
    }
    void registered() override {
        {
            std::lock_guard<std::mutex> lock(stepsMutex);
            stepsBeforeRegistered = steps.size();
        }
        RecordingDelegate::registered();
    }
    std::mutex stepsMutex;
    std::vector<Step> steps;
    std::size_t stepsBeforeRegistered = 0;
};

TEST_F(HostLaunchesTest, TheFirstStartAfterAnUpdateRebuildsTheWordsOffTheHostsThread) {
    delegate->wordLookup = true;
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_NO_FATAL_FAILURE(hostRegisters("Customer", "sales"));
    for (const auto& [code, name] : {std::pair{"C0", "Nadia Berg"}, std::pair{"C1", "Omar Quist"}}) {
        auto customer = newCustomer(code, name);
        ASSERT_TRUE(customer);
        ASSERT_TRUE(persist(customer));
    }
    // The store as the release before left it: its words of an older fold.
    store().writerQueue()->inDatabase([](tq::SqlDatabase& db) {
        auto tables = db.executeQuery(
            "select name from sqlite_master where type = 'table' and name like "
            "'%_WORDLOOKUP'");
        std::vector<std::string> names;
        while (tables.next()) names.push_back(tables.stringForColumn(0));
        tables.close();
        for (const auto& table : names) ASSERT_TRUE(db.executeUpdate("delete from " + table));
        ASSERT_TRUE(
            db.executeUpdate("update TQM_metadata set value = 'caseFolded' where key = 'wordLookupFold'"));
    });

    auto watching = std::make_shared<RebuildWatchingDelegate>();
    ASSERT_NO_FATAL_FAILURE(newProcessOverTheSameFiles(watching));
    watching->wordLookup = true;
    ASSERT_NO_FATAL_FAILURE(hostRegisters("Customer", "sales"));
    ASSERT_NO_FATAL_FAILURE(startUntilRegistered());
    {
        std::lock_guard<std::mutex> lock(watching->stepsMutex);
        ASSERT_FALSE(watching->steps.empty()) << "no progress of the word rebuild reached the host";
        EXPECT_EQ(watching->stepsBeforeRegistered, watching->steps.size()) << "registered before the words";
        for (const auto& step : watching->steps) {
            EXPECT_NE(step.thread, std::this_thread::get_id()) << step.message << ": on the host's thread";
            EXPECT_TRUE(step.beingBuilt) << step.message;
        }
    }
    EXPECT_FALSE(store().wordLookupsBeingBuilt());
    EXPECT_EQ(synctest::foundByWords("Customer", "nadia", "name"), (HostTypeIds{"C0"}));
    EXPECT_EQ(synctest::foundByWords("Customer", "omar", "name"), (HostTypeIds{"C1"}));
}

}  // namespace
}  // namespace logintest
