#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../StoreTestSupport.h"
#include "../frame/StoreFixture.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "foundation/ClassRegistry.h"
#include "foundation/UserDefaults.h"
#include "store/sqlite/SqlDatabase.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "statements/TQMQuery.h"
#include "support/BoundedRun.h"

namespace {

using storetest::StoreFixture;

const char* kRegistryCustomer = R"({"type":"Customer","category":"sales","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string"},
  {"name":"region","dataType":"string"}]})";
const char* kDefinition = R"({"type":"Definition","category":"config","community":"north","fields":[
  {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
  {"name":"definition","dataType":"string"}]})";
const char* kRole = R"({"type":"Role","category":"config","community":"north","fields":[
  {"name":"roleName","dataType":"string"}]})";
const char* kEdge = R"({"name":"/EdgeAccountContact","fromType":"Account","toType":"Contact",
  "fromField":["h_clientId"],"toField":["account"]})";
const char* kAccountContacts = R"({"name":"AccountContacts","fromType":"Account","toType":"Contact",
  "fromField":["h_clientId","\"open\""],"toField":["account","status"]})";

class RegistryTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(open());
        tq::StoreServices::setShared(store);
        ASSERT_TRUE(storetest::registerSchemas(*store, {kRegistryCustomer, kDefinition, kRole}));
        int n = 0;
        for (const char* region : {"EU", "US", "EU", "US"}) {
            ++n;
            std::string id = "C" + std::to_string(n);
            ASSERT_TRUE(
                write("insert into north_sales_Customer (h_clientId, code, name, region) values (?, ?, ?, ?)",
                      {fnd::Value(id), fnd::Value("K" + std::to_string(n)),
                       fnd::Value(std::string(1, static_cast<char>('A' + 4 - n))), fnd::Value(region)}));
        }
    }
    std::shared_ptr<tq::TQMItem> definitionItem(const std::string& id, const std::string& defType,
                                                const std::string& type, const fnd::Value& body) {
        auto item = store->itemInstanceForTypeName("Definition");
        item->header()->setClientId(id);
        item->setValueForKey("defType", fnd::Value(defType));
        item->setValueForKey("type", fnd::Value(type));
        item->setValueForKey("definition", body);
        return item;
    }
    // A new process over the same files; with `cutReads` its open's reads
    // of many rows are cut at their time limit.
    void reopenAsANewProcess(bool cutReads) {
        store->closeDatabase();
        store = std::make_shared<tq::TQMDataManager>();
        {
            storetest::ScopedReadTimeLimit limit(cutReads ? 1e-6 : tq::SqlDatabase::readStatementTimeLimit());
            ASSERT_TRUE(open());
        }
        tq::StoreServices::setShared(store);
    }
    // The reads cut at their time limit since the log held `from` lines. The
    // tests' 2,000 stored rows are enough to pass the point where a read's
    // limit is first looked at (every few thousand SQLite steps): the cut
    // they are about must happen.
    std::size_t readsCutSince(std::size_t from) {
        const auto lines = log->lines();
        std::size_t cut = 0;
        for (std::size_t i = from; i < lines.size(); ++i) cut += lines[i].find("interrupted") != std::string::npos;
        return cut;
    }
    static std::vector<std::string> ids(const fnd::Array& items) {
        std::vector<std::string> out;
        for (const auto& v : items) out.push_back(v.objectAs<tq::TQMItem>()->header()->clientId());
        return out;
    }
};

TEST_F(RegistryTest, ReopenKeepsSchemasRelationshipsAndDefinitions) {
    ASSERT_TRUE(
        store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(kEdge), kEdge));
    ASSERT_TRUE(store->processRelationshipSchema(
        tq::TQMRelationshipSchema::initWithJSONString(kAccountContacts), kAccountContacts));
    EXPECT_FALSE(store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString("{}"), "{}"));
    ASSERT_TRUE(store->loadDefinitionsFromDictionary(
        fnd::Value(fnd::Dictionary{{"Customer", fnd::Value(R"({"orderBy":"name","searchOn":["name"]})")}}),
        "cellDef"));
    auto reader = store->readOnlyDB();
    auto fieldsBefore = store->itemSchemaByNameForItemType("Customer")->fields().size();

    ASSERT_TRUE(open());
    EXPECT_NE(store->readOnlyDB(), reader);  // same thread, new open: a new read-only connection
    auto customer = store->itemSchemaByNameForItemType("Customer");
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->fields().size(), fieldsBefore);
    ASSERT_NE(customer->schemaFieldForField("region"), nullptr);

    auto relationships = store->relationshipSchemas();
    auto edges = store->edgeRelationshipSchemas();
    EXPECT_EQ(relationships.size(), 2u);
    EXPECT_TRUE(relationships.count("/EdgeAccountContact") && relationships.count("AccountContacts"));
    EXPECT_EQ(edges.size(), 1u);
    EXPECT_TRUE(edges.count("/EdgeAccountContact"));
    EXPECT_EQ(relationships["AccountContacts"]->toField(), (std::vector<std::string>{"account", "status"}));

    // The legacy registry holds the cell definition, but lookups after an
    // open answer from Definition items only.
    EXPECT_EQ(store->definitionOfType("cellDef", "Customer"), nullptr);
    auto legacy = store->definitions();
    ASSERT_TRUE(legacy["cellDef"].count("Customer"));
    EXPECT_EQ(legacy["cellDef"]["Customer"]->valueForKey("orderBy"), fnd::Value("name"));
    EXPECT_FALSE(store->definitionsByNameForDefinitionType("cellDef").has_value());
}

// The steps of an open that read the sync state run once per open that
// succeeded: at the open when the sync client is there, else once it comes.
TEST_F(RegistryTest, AnOpensSyncStateStepsRunOnceAndOnlyForAnOpenStore) {
    EXPECT_FALSE(store->openAwaitsSyncState());  // run by the open itself
    tq::SyncServices::setShared(nullptr);
    ASSERT_TRUE(open());
    EXPECT_TRUE(store->openAwaitsSyncState());
    tq::SyncServices::setShared(sync);
    store->completeOpenWithSyncState();
    EXPECT_FALSE(store->openAwaitsSyncState());
    // A store closed, or one whose open failed, waits for nothing.
    tq::SyncServices::setShared(nullptr);
    ASSERT_TRUE(open());
    store->closeDatabase();
    EXPECT_FALSE(store->openAwaitsSyncState());
    EXPECT_FALSE(store->openDatabaseWithName("missing/folder/Store"));
    EXPECT_FALSE(store->openAwaitsSyncState());
    tq::SyncServices::setShared(sync);
}

// A schema without a community registered before the sync client is there
// is the schema it is after: it takes the community the store holds for its
// type, or waits for the sync client's; no table is made under none. The
// reload of stored schemas that waited for it keeps what was registered
// without being stored.
// The stored schemas read at an open are all loaded or none: a read cut at
// its time limit never leaves the store knowing part of its types.
TEST_F(RegistryTest, ACutSchemaReadLoadsNoneOfTheStoredSchemas) {
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                      "insert into TQM_itemSchemas (typename, itemschemajson) select 'T' || i, "
                      "'{\"type\":\"T' || i || '\",\"category\":\"sales\",\"community\":\"north\",' || "
                      "'\"fields\":[{\"name\":\"code\",\"dataType\":\"string\"}]}' from n"));
    // One ask of the whole registry: each ask while the read is cut tries
    // the read again, so 2,000 asks by name would read 2,000 times. The
    // first and last by name too, as a lookup answers.
    const auto known = [this] {
        const auto schemas = store->itemSchemas();
        std::size_t count = 0;
        for (int i = 1; i <= 2000; ++i) count += schemas.count("T" + std::to_string(i));
        const bool byName = store->itemSchemaByNameForItemType("T1") && store->itemSchemaByNameForItemType("T2000");
        EXPECT_EQ(byName, count > 0) << count;
        return count;
    };
    {
        storetest::ScopedReadTimeLimit limit(1e-6);
        store->loadSchemasFromDatabase();
        EXPECT_EQ(known(), 0u);
    }
    EXPECT_NE(store->itemSchemaByNameForItemType("Customer"), nullptr) << "the registry stays as it was";
    store->loadSchemasFromDatabase();
    EXPECT_EQ(known(), 2000u);
}

// The stored definitions load whole: a read that fails after some of them
// are in (here the limit drops to nothing once the first is made) never
// leaves the store knowing part of them.
TEST_F(RegistryTest, AFailedDefinitionReadLoadsNoneOrAllOfThem) {
    const auto definitionTable = store->itemSchemaByNameForItemType("Definition")->tableName();
    ASSERT_TRUE(write("insert into TQM_definitions (typename, definitionType, definitionJson) values "
                      "('First', 'aatrap', '{}')"));
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                      "insert into TQM_definitions (typename, definitionType, definitionJson) "
                      "select 'T' || i, 'zzbulk', '{}' from n"));
    ASSERT_TRUE(write("insert into " + definitionTable + " (h_clientId, defType, type, definition) values "
                      "('D0', 'aatrap', 'First', '{}')"));
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                      "insert into " + definitionTable + " (h_clientId, defType, type, definition) "
                      "select 'D' || i, 'zzbulk', 'T' || i, '{}' from n"));
    storetest::ScopedReadTimeLimit limit(tq::SqlDatabase::readStatementTimeLimit());
    fnd::ClassRegistry<fnd::Object>::shared().add(
        "TQCAatrap",
        [] {
            tq::SqlDatabase::setReadStatementTimeLimit(1e-6);
            return std::static_pointer_cast<fnd::Object>(std::make_shared<tq::TQMDefinition>());
        },
        "TQMDefinition");
    struct Case {
        const char* load;
        std::function<void()> run;
        std::function<std::map<std::string, tq::TQMDataManager::DefinitionsByName>()> loaded;
    };
    const std::vector<Case> cases{
        {"legacy", [&] { store->loadLegacyDefinitionsFromDatabase(); }, [&] { return store->definitions(); }},
        {"items", [&] { store->loadDefinitionItemsFromDatabase(); },
         [&] { return store->definitionItems().value_or(std::map<std::string, tq::TQMDataManager::DefinitionsByName>{}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load);
        tq::SqlDatabase::setReadStatementTimeLimit(limit.before());
        c.run();
        tq::SqlDatabase::setReadStatementTimeLimit(limit.before());
        auto loaded = c.loaded();
        const std::size_t first = loaded["aatrap"].size(), bulk = loaded["zzbulk"].size();
        EXPECT_TRUE((first == 0 && bulk == 0) || (first == 1 && bulk == 5000)) << first << " and " << bulk;
    }
}

// The stored definitions whose read failed at the open (cut at its time
// limit) load at the next ask, and one received meanwhile joins them instead
// of standing alone.
TEST_F(RegistryTest, DefinitionsUnreadAtTheOpenLoadAtTheNextAskOrReceipt) {
    const auto definitionTable = store->itemSchemaByNameForItemType("Definition")->tableName();
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                      "insert into TQM_definitions (typename, definitionType, definitionJson) "
                      "select 'T' || i, 'zzbulk', '{}' from n"));
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                      "insert into " + definitionTable + " (h_clientId, defType, type, definition) "
                      "select 'D' || i, 'zzbulk', 'T' || i, '{}' from n"));
    using Registry = std::map<std::string, tq::TQMDataManager::DefinitionsByName>;
    struct Case {
        const char* kind;
        std::function<Registry()> answered;
        std::function<void(const std::string&)> receive;
    };
    const std::vector<Case> cases{
        {"legacy", [&] { return store->definitions(); },
         [&](const std::string& name) {
             EXPECT_TRUE(store->processDefinition(std::make_shared<tq::TQMDefinition>(), "fresh", name));
         }},
        {"items", [&] { return store->definitionItems().value_or(Registry{}); },
         [&](const std::string& name) {
             saveItem("Definition", {{"defType", fnd::Value("fresh")}, {"type", fnd::Value(name)},
                                     {"definition", fnd::Value("{}")}});
         }},
    };
    for (const auto& c : cases) {
        for (const bool receives : {false, true}) {
            SCOPED_TRACE(std::string(c.kind) + (receives ? ", received" : ", asked"));
            const std::size_t logged = log->lines().size();
            reopenAsANewProcess(true);
            EXPECT_EQ(readsCutSince(logged), 2u) << "the open's reads of both were cut";
            if (receives) c.receive(c.kind);
            auto answered = c.answered();
            EXPECT_EQ(answered["zzbulk"].size(), 2000u);
            EXPECT_EQ(answered["fresh"].count(c.kind), receives ? 1u : 0u);
        }
    }
    reopenAsANewProcess(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto answered = c.answered();
        EXPECT_EQ(answered["zzbulk"].size(), 2000u);
        EXPECT_EQ(answered["fresh"].count(c.kind), 1u);
    }
}

// The same for the item schemas and the relationships: those whose read
// failed at the open load at the next ask, and one received meanwhile joins
// them; a new store over the same files then loads all.
TEST_F(RegistryTest, RegistriesUnreadAtTheOpenLoadAtTheNextAskOrReceipt) {
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                      "insert into TQM_itemSchemas (typename, itemschemajson) select 'T' || i, "
                      "'{\"type\":\"T' || i || '\",\"category\":\"sales\",\"community\":\"north\",' || "
                      "'\"fields\":[{\"name\":\"code\",\"dataType\":\"string\"}]}' from n"));
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                      "insert into TQM_relationshipSchemas (name, relationshipJson) select '/EdgeR' || i, "
                      "'{\"name\":\"/EdgeR' || i || '\",\"fromType\":\"Account\",\"toType\":\"Contact\",' || "
                      "'\"fromField\":[\"h_clientId\"],\"toField\":[\"account\"]}' from n"));
    const auto relationship = [&](const std::string& name) {
        const std::string json = R"({"name":")" + name +
                                 R"(","fromType":"Account","toType":"Contact","fromField":["h_clientId"],"toField":["account"]})";
        EXPECT_TRUE(store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(json), json));
    };
    const auto names = [](const auto& byName) {
        std::set<std::string> out;
        for (const auto& entry : byName) out.insert(entry.first);
        return out;
    };
    struct Case {
        const char* registry;
        std::string storedPrefix;  // of the 2000 stored at first
        std::size_t stored;
        std::function<std::set<std::string>()> known;
        std::function<void()> receive;
        std::string received;
    };
    const std::vector<Case> cases{
        {"item schemas", "T", 2000,
         [&] {
             auto known = names(store->itemSchemas());
             for (const std::string type : {"T1", "T2000", "Fresh"})
                 if (!store->itemSchemaByNameForItemType(type)) known.erase(type);
             return known;
         },
         [&] {
             const std::string json =
                 R"({"type":"Fresh","category":"sales","community":"north","fields":[{"name":"code","dataType":"string"}]})";
             EXPECT_EQ(store->storeItemSchema(tq::TQMItemSchema::initWithJSONString(json), json),
                       tq::TQMDataManager::SchemaOutcome::Stored);
         },
         "Fresh"},
        {"relationships", "/EdgeR", 2000, [&] { return names(store->relationshipSchemas()); },
         [&] { relationship("/EdgeFresh"); }, "/EdgeFresh"},
        {"edges", "/EdgeR", 2000, [&] { return names(store->edgeRelationshipSchemas()); },
         [&] { relationship("/EdgeFreshToo"); }, "/EdgeFreshToo"},
    };
    const auto expectKnown = [](const Case& c, bool received) {
        const auto known = c.known();
        std::size_t stored = 0;
        for (const auto& name : known) stored += name.rfind(c.storedPrefix, 0) == 0 ? 1 : 0;
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(known.count(c.received), received ? 1u : 0u);
    };
    for (const auto& c : cases) {
        for (const bool receives : {false, true}) {
            SCOPED_TRACE(std::string(c.registry) + (receives ? ", received" : ", asked"));
            const std::size_t logged = log->lines().size();
            reopenAsANewProcess(true);
            EXPECT_EQ(readsCutSince(logged), 3u) << "the open's reads of all three were cut";
            if (receives) c.receive();
            expectKnown(c, receives);
        }
    }
    // Asked first inside a writer's block (a receipt's): the stored schemas
    // load there; what the open writes after them waits for an ask outside.
    reopenAsANewProcess(true);
    bool known = false;
    EXPECT_TRUE(store->writerQueue()->inTransaction(
        [&](tq::SqlDatabase&, bool&) { known = store->itemSchemaByNameForItemType("T1") != nullptr; }));
    EXPECT_TRUE(known);
    EXPECT_FALSE(log->contains("connection queue re-entered"));
    expectKnown(cases.front(), true);  // received above, so stored
    reopenAsANewProcess(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registry);
        expectKnown(c, true);
    }
}

// Asks on several threads while a registry's stored load keeps failing
// (each read cut at its time limit) wait for one try between them, not for
// one try each, and one received meanwhile is kept. Bounded, so a deadlock
// fails the test.
TEST_F(RegistryTest, AsksTogetherWhileTheLoadKeepsFailingWaitForOneTry) {
    // What runs on the bounded threads holds the store, not the test's frame.
    using Store = tq::TQMDataManager;
    const auto received = [](Store& s, const std::string& name) {
        const std::string json = R"({"fromType":"Account","toType":"Contact","fromField":["h_clientId"],)"
                                 R"("toField":["account"],"name":")" + name + R"("})";
        (void)s.processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(json), json);
    };
    const auto fresh = tq::TQMItemSchema::initWithJSONString(
        R"({"type":"Fresh","category":"sales","community":"north","fields":[{"name":"code","dataType":"string"}]})");
    const auto freshDefinition = definitionItem("DX", "fresh", "X", fnd::Value("{}"));
    struct Case {
        const char* table;
        const char* columns;  // of a row the never-ending read would give
        const char* failure;  // logged at each try
        std::function<void(Store&)> load, ask, receive;
        std::function<bool(Store&)> kept;
    };
    const std::vector<Case> cases{
        {"TQM_definitions", "'zzbulk' as definitionType, 'T' || i as typename, '{}' as definitionJson",
         "The stored definitions could not be read", [](Store& s) { s.loadLegacyDefinitionsFromDatabase(); },
         [](Store& s) { (void)s.definitionOfType("cellDef", "Customer"); },
         [freshDefinition](Store& s) { s.updateDefinitionItem(freshDefinition); },
         [](Store& s) {
             const auto items = s.definitionItems();
             return items && items->count("fresh") && items->at("fresh").count("X") == 1;
         }},
        {"TQM_relationshipSchemas", "'/R' || i as name, '{}' as relationshipJson",
         "The stored relationship schemas could not be read", [](Store& s) { s.loadRelationshipsFromDatabase(); },
         [](Store& s) { (void)s.relationshipSchemaNamed("/R1"); }, [received](Store& s) { received(s, "/Fresh"); },
         [](Store& s) { return s.relationshipSchemaNamed("/Fresh") != nullptr; }},
        {"TQM_relationshipSchemas", "'/EdgeR' || i as name, '{}' as relationshipJson",
         "The stored edge relationship schemas could not be read",
         [](Store& s) { s.loadEdgeRelationshipsFromDatabase(); }, [](Store& s) { (void)s.edgeRelationshipSchemas(); },
         [received](Store& s) { received(s, "/EdgeFresh"); },
         [](Store& s) { return s.edgeRelationshipSchemas().count("/EdgeFresh") == 1; }},
        {"TQM_itemSchemas", "'T' || i as typename, '{}' as itemschemajson",
         "The stored item schemas could not be read", [](Store& s) { s.loadSchemasFromDatabase(); },
         [](Store& s) { (void)s.itemSchemaByNameForItemType("Customer"); },
         [fresh](Store& s) { s.addItemSchema(fresh, "Fresh"); },
         [](Store& s) { return s.itemSchemaByNameForItemType("Fresh") != nullptr; }},
    };
    storetest::ScopedReadTimeLimit limit(0.3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        // A read of the stored ones that never ends; the table is kept aside.
        ASSERT_TRUE(write(std::string("alter table ") + c.table + " rename to kept_aside"));
        ASSERT_TRUE(write(std::string("create view ") + c.table +
                          " as with recursive n(i) as (select 1 union all select i + 1 from n) select " +
                          c.columns + " from n where i < 0"));
        auto log = std::make_shared<storetest::LogRecorder>();
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(log, nullptr);
        const auto tries = [log, failure = std::string(c.failure)] {
            int n = 0;
            for (const auto& line : log->lines()) n += line.find(failure) != std::string::npos;
            return n;
        };
        c.load(*store);
        ASSERT_EQ(tries(), 1);
        const auto run = tqtest::runBounded(
            [c, store = store, tries] {
                constexpr int kAskers = 4;
                std::latch start(kAskers + 1);
                std::vector<std::thread> threads;
                for (int i = 0; i < kAskers; ++i)
                    threads.emplace_back([&start, &c, &store] {
                        start.arrive_and_wait();
                        c.ask(*store);
                    });
                threads.emplace_back([&start, &c, &store] {
                    start.arrive_and_wait();
                    c.receive(*store);
                });
                for (auto& thread : threads) thread.join();
                return std::to_string(tries());
            },
            60);
        ASSERT_TRUE(run.finished);
        // The first try, one for the asks made together, and at most one
        // more for an ask that came late.
        EXPECT_LE(std::stoi(run.text), 3);
        EXPECT_TRUE(c.kept(*store));
        fnd::LogDispatcher::shared().resetForTesting();
        ASSERT_TRUE(write(std::string("drop view ") + c.table));
        ASSERT_TRUE(write(std::string("alter table kept_aside rename to ") + c.table));
    }
}

// A load of the stored definitions left unread that is still under way when
// the store passes to the next user (another store opened) puts what it read
// nowhere: the next user's store holds none of the last one's definitions.
TEST_F(RegistryTest, ADefinitionLoadUnderWayAtAChangeOfHandsLeavesTheNextStoreAlone) {
    const auto definitionTable = store->itemSchemaByNameForItemType("Definition")->tableName();
    ASSERT_TRUE(write("insert into TQM_definitions (typename, definitionType, definitionJson) values "
                      "('First', 'aahands', '{}')"));
    ASSERT_TRUE(write("insert into " + definitionTable + " (h_clientId, defType, type, definition) values "
                      "('D0', 'aahands', 'First', '{}')"));
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                      "insert into TQM_definitions (typename, definitionType, definitionJson) "
                      "select 'T' || i, 'zzbulk', '{}' from n"));
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                      "insert into " + definitionTable + " (h_clientId, defType, type, definition) "
                      "select 'D' || i, 'zzbulk', 'T' || i, '{}' from n"));
    // The first definition the load makes of the last user's: the next
    // user's store opens right then.
    // The factory outlives the test: it holds nothing of the test's frame.
    auto handed = std::make_shared<bool>(false);
    fnd::ClassRegistry<fnd::Object>::shared().add(
        "TQCAahands",
        [handed, weak = std::weak_ptr<tq::TQMDataManager>(store)] {
            auto next = weak.lock();
            if (next && !std::exchange(*handed, true)) {
                EXPECT_TRUE(next->openDatabaseWithName("NextUser"));
            }
            return std::static_pointer_cast<fnd::Object>(std::make_shared<tq::TQMDefinition>());
        },
        "TQMDefinition");
    using Registry = std::map<std::string, tq::TQMDataManager::DefinitionsByName>;
    struct Case {
        const char* kind;
        std::function<void()> load;
        std::function<Registry()> answered;
    };
    const std::vector<Case> cases{
        {"legacy", [&] { store->loadLegacyDefinitionsFromDatabase(); }, [&] { return store->definitions(); }},
        {"items", [&] { store->loadDefinitionItemsFromDatabase(); },
         [&] { return store->definitionItems().value_or(Registry{}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        *handed = true;
        ASSERT_TRUE(open());
        {
            // A load that fails: the next ask loads them again.
            storetest::ScopedReadTimeLimit cut(1e-6);
            const std::size_t logged = log->lines().size();
            c.load();
            EXPECT_EQ(readsCutSince(logged), 1u) << "the load was cut";
        }
        *handed = false;
        (void)c.answered();
        ASSERT_TRUE(*handed);
        auto answered = c.answered();
        EXPECT_EQ(answered.count("zzbulk"), 0u);
        EXPECT_EQ(answered.count("aahands"), 0u);
    }
}

TEST_F(RegistryTest, ASchemaWithoutCommunityRegisteredBeforeTheStartIsTheOneAfterIt) {
    const auto bare = [](const std::string& type) {
        return R"({"type":")" + type +
               R"(","category":"sales","fields":[{"name":"code","dataType":"string"}]})";
    };
    // Stored by an earlier release without its community, and no table tells it.
    ASSERT_TRUE(write("insert into TQM_itemSchemas (typename, itemschemajson) values ('Ghost', ?)",
                      {fnd::Value(bare("Ghost"))}));
    tq::SyncServices::setShared(nullptr);
    ASSERT_TRUE(open());
    auto customer = tq::TQMItemSchema::initWithJSONString(bare("Customer"));
    ASSERT_TRUE(store->processItemSchema(customer, bare("Customer")));
    EXPECT_EQ(store->itemSchemaByNameForItemType("Customer")->tableName(), "north_sales_Customer");
    EXPECT_EQ(store->allItemsOfType("Customer").size(), 4u);
    // A type the store holds no community for waits.
    ASSERT_TRUE(
        store->processItemSchema(tq::TQMItemSchema::initWithJSONString(bare("Visit")), bare("Visit")));
    EXPECT_EQ(store->itemSchemaByNameForItemType("Visit"), nullptr);
    // Registered, not stored.
    auto note = tq::TQMItemSchema::initWithJSONString(
        R"({"type":"Note","category":"sales","community":"north","fields":[{"name":"text","dataType":"string"}]})");
    ASSERT_TRUE(store->processItemSchema(note, ""));

    tq::SyncServices::setShared(sync);
    store->completeOpenWithSyncState();
    for (const char* type : {"Customer", "Visit", "Note", "Ghost"}) {
        auto schema = store->itemSchemaByNameForItemType(type);
        ASSERT_TRUE(schema) << type;
        EXPECT_EQ(schema->community(), "north") << type;
    }
    EXPECT_EQ(
        readOne("select group_concat(name) from (select name from sqlite_master where type = 'table' and "
                "name like '%sales_Visit' order by name)"),
        "north_sales_Visit");
    EXPECT_EQ(
        readOne("select json_extract(itemschemajson, '$.community') from TQM_itemSchemas where typename = "
                "'Visit'"),
        "north");
}

// The Definition items read again when the sync client completes the open
// (for schemas that waited for its community) never replace one received
// while they were read by its older stored copy.
TEST_F(RegistryTest, TheReloadAtTheStartKeepsADefinitionReceivedWhileItRead) {
    const auto definitionTable = store->itemSchemaByNameForItemType("Definition")->tableName();
    // Stored by an earlier release without its community, and no table tells it.
    ASSERT_TRUE(write("insert into TQM_itemSchemas (typename, itemschemajson) values ('Ghost', "
                      "'{\"type\":\"Ghost\",\"category\":\"sales\",\"fields\":[]}')"));
    ASSERT_TRUE(write("insert into " + definitionTable + " (h_clientId, defType, type, definition) values "
                      "('D0', 'aarace', 'X', '{\"orderBy\":\"stored\"}')"));
    tq::SyncServices::setShared(nullptr);
    ASSERT_TRUE(open());
    // Received right when the reload has read the stored copy.
    const auto received = definitionItem("D0", "aarace", "X", fnd::Value(R"({"orderBy":"received"})"));
    auto armed = std::make_shared<bool>(false);
    fnd::ClassRegistry<fnd::Object>::shared().add(
        "TQCAarace",
        [armed, received, weak = std::weak_ptr<tq::TQMDataManager>(store)] {
            if (auto next = weak.lock(); next && std::exchange(*armed, false)) next->updateDefinitionItem(received);
            return std::static_pointer_cast<fnd::Object>(std::make_shared<tq::TQMDefinition>());
        },
        "TQMDefinition");
    *armed = true;
    tq::SyncServices::setShared(sync);
    store->completeOpenWithSyncState();
    ASSERT_FALSE(*armed) << "the reload read the Definition items";
    ASSERT_EQ(store->itemSchemaByNameForItemType("Ghost")->community(), "north");
    ASSERT_NE(store->definitionOfType("aarace", "X"), nullptr);
    EXPECT_EQ(store->definitionOfType("aarace", "X")->valueForKey("orderBy"), fnd::Value("received"));
}

TEST_F(RegistryTest, DefinitionItemsRegisterTheirParsedDefinitionAndReplaceEarlierOnes) {
    store->updateDefinitionItem(
        definitionItem("D1", "cellDef", "Customer", fnd::Value(R"({"orderBy":"name"})")));
    auto first = store->definitionOfType("cellDef", "Customer");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->valueForKey("orderBy"), fnd::Value("name"));
    store->updateDefinitionItem(definitionItem("D2", "cellDef", "Customer",
                                               fnd::Value(fnd::Dictionary{{"orderBy", fnd::Value("code")}})));
    EXPECT_EQ(store->definitionOfType("cellDef", "Customer")->valueForKey("orderBy"), fnd::Value("code"));
    EXPECT_EQ(store->definitionOfType("cellDef", "Other"), nullptr);

    // Stored Definition items are read at every open, whatever the sync
    // client knows by then (a host opens its store before it starts it).
    ASSERT_TRUE(
        write("insert into north_config_Definition (h_clientId, defType, type, definition) values "
              "('D9', 'listDef', 'Customer', '{\"title\":\"All\"}')"));
    ASSERT_TRUE(open());
    ASSERT_NE(store->definitionOfType("listDef", "Customer"), nullptr);
    EXPECT_EQ(store->definitionOfType("listDef", "Customer")->valueForKey("title"), fnd::Value("All"));
    EXPECT_TRUE(log->contains("system loaded definitions 1 types"));

    // Items handed to the open are applied instead of the stored ones.
    ASSERT_TRUE(store->openDatabaseWithName(
        "Store",
        {fnd::Value(definitionItem("D3", "cellDef", "Customer", fnd::Value(R"({"orderBy":"region"})")))}));
    EXPECT_EQ(store->definitionOfType("listDef", "Customer"), nullptr);
    EXPECT_EQ(store->definitionOfType("cellDef", "Customer")->valueForKey("orderBy"), fnd::Value("region"));
}

// An open given Definition items, whose read of the stored definitions
// fails (cut at its time limit), tries that read once, not once more for
// each item it is given.
TEST_F(RegistryTest, AnOpenGivenDefinitionItemsTriesAFailingReadOnce) {
    ASSERT_TRUE(write("drop table TQM_definitions"));
    ASSERT_TRUE(write("create view TQM_definitions as with recursive n(i) as (select 1 union all select i + 1 "
                      "from n) select 'zzbulk' as definitionType, 'T' || i as typename, '{}' as definitionJson "
                      "from n where i < 0"));
    fnd::Array given;
    for (int i = 0; i < 500; ++i)
        given.push_back(fnd::Value(definitionItem("G" + std::to_string(i), "given", "T" + std::to_string(i),
                                                  fnd::Value("{}"))));
    storetest::ScopedReadTimeLimit limit(0.02);
    const auto bounded = tqtest::runBounded(
        [store = store, given] { return std::string(store->openDatabaseWithName("Store", given) ? "1" : "0"); },
        120);
    ASSERT_TRUE(bounded.finished);
    EXPECT_EQ(bounded.text, "1");
    int tries = 0;
    for (const auto& line : log->lines()) tries += line.find("The stored definitions could not be read") != std::string::npos;
    EXPECT_EQ(tries, 1);
    const auto items = store->definitionItems();
    ASSERT_TRUE(items && items->count("given"));
    EXPECT_EQ(items->at("given").size(), 500u);
}

TEST_F(RegistryTest, ReceivedDefinitionsAreSavedAndCompositeDefinitionsWaitForTheMarker) {
    EXPECT_TRUE(store->loadDefinitionsFromDictionary(fnd::Value("not a dictionary"), "cellDef"));
    EXPECT_TRUE(store->loadDefinitionsFromJsonString(
        R"({"Customer":"[1,2]","Other":"{\"groupBy\":\"region\"}"})", "cellDef"));
    auto legacy = store->definitions();
    EXPECT_FALSE(legacy["cellDef"].count("Customer"));  // not a JSON object: skipped
    ASSERT_TRUE(legacy["cellDef"].count("Other"));
    EXPECT_EQ(readOne("select definitionJson from TQM_definitions where typename = 'Other'"),
              R"({"groupBy":"region"})");

    const std::string composite =
        R"({"type":"EuCustomer","category":"composite","community":"north","fields":[{"name":"name","dataType":"string"}],)"
        R"("clientViewStatement":"select * from _sales_Customer where region = 'EU'"})";
    EXPECT_TRUE(store->loadDefinitionsFromDictionary(
        fnd::Value(fnd::Dictionary{{"EuCustomer", fnd::Value(composite)}}), "clientCompositeItems"));
    EXPECT_EQ(store->itemSchemaByNameForItemType("EuCustomer"), nullptr);  // no marker yet: no view

    store->createViewsForClientCompositeItems();
    EXPECT_TRUE(store->hasProcessedCompositeItems());
    ASSERT_NE(store->itemSchemaByNameForItemType("EuCustomer"), nullptr);
    EXPECT_EQ(ids(store->allItemsOfType("EuCustomer", nullptr, {"h_clientId"}, nullptr, false)),
              (std::vector<std::string>{"C1", "C3"}));

    // After the marker a received composite definition makes its view at once.
    const std::string us = R"({"type":"UsCustomer","category":"composite","community":"north","fields":[],)"
                           R"("clientViewStatement":"select * from _sales_Customer where region = 'US'"})";
    EXPECT_TRUE(store->loadDefinitionsFromDictionary(
        fnd::Value(fnd::Dictionary{{"UsCustomer", fnd::Value(us)}}), "clientCompositeItems"));
    EXPECT_EQ(ids(store->allItemsOfType("UsCustomer", nullptr, {"h_clientId"}, nullptr, false)),
              (std::vector<std::string>{"C2", "C4"}));
}

TEST_F(RegistryTest, WithoutSortColumnsTheCellDefinitionGroupsAndOrders) {
    store->updateDefinitionItem(
        definitionItem("D1", "cellDef", "Customer", fnd::Value(R"({"groupBy":"region","orderBy":"name"})")));
    EXPECT_EQ(*store->queryForAllItemsOfType("Customer", nullptr, {}, true),
              "select distinct t.* from north_sales_Customer t group by region order by name");
    EXPECT_EQ(*store->queryForAllItemsOfType("Customer", nullptr, {"name", "h_createdAt DESC"}, false),
              "select t.* from north_sales_Customer t order by name, CAST(h_createdAt AS REAL) DESC");
    store->updateDefinitionItem(
        definitionItem("D1", "cellDef", "Customer", fnd::Value(R"({"orderBy":"name"})")));
    EXPECT_EQ(ids(store->allItemsOfType("Customer", nullptr, {}, nullptr, false)),
              (std::vector<std::string>{"C4", "C3", "C2", "C1"}));
}

// The list settings are synced: their group and order fields reach the
// statement only as column names.
TEST_F(RegistryTest, GroupAndSortFieldsThatAreNoColumnNamesAreLeftOut) {
    const struct {
        const char* cellDef;
        std::vector<std::string> sortBy;
        const char* expected;
    } cases[] = {
        {R"({"groupBy":"region having 0","orderBy":"name"})", {},
         "select t.* from north_sales_Customer t order by name"},
        {R"({"groupBy":"region","orderBy":"name limit 0"})", {}, "select t.* from north_sales_Customer t group by region"},
        {R"x({"orderBy":"(select group_concat(name) from north_sales_Customer)"})x", {},
         "select t.* from north_sales_Customer t"},
        // A caller's terms may carry a synced name: column names, checked or
        // quoted as the quoting helpers write them, and nothing else.
        {"{}", {"name; DELETE FROM north_sales_Customer", "region"}, "select t.* from north_sales_Customer t order by region"},
        {"{}", {"\"name\" DESC", "t.'region'", "t.'name' || (select 1)", "\"name\"; DELETE FROM x", "'name'"},
         "select t.* from north_sales_Customer t order by \"name\" DESC, t.'region'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cellDef);
        store->updateDefinitionItem(definitionItem("D1", "cellDef", "Customer", fnd::Value(c.cellDef)));
        EXPECT_EQ(*store->queryForAllItemsOfType("Customer", nullptr, c.sortBy, false), c.expected);
        EXPECT_FALSE(ids(store->allItemsOfType("Customer", nullptr, c.sortBy, nullptr, false)).empty());
    }
    // A query definition's order field likewise.
    const fnd::Dictionary table{{"itemType", fnd::Value("Customer")},
                                {"orderBy", fnd::Value("name limit 0 --")},
                                {"limit", fnd::Value(2)}};
    EXPECT_EQ(store->executeQuery(tq::TQMQuery::initWithDict(table, store))->allItems().size(), 2u);
}

TEST_F(RegistryTest, QueryDefinitionsRunTheirSelectStatementOrTheirTable) {
    auto select = [&](const char* param, long limit) {
        fnd::Dictionary d{
            {"itemType", fnd::Value("Customer")},
            {"limit", fnd::Value(limit)},
            {"sql", fnd::Value(fnd::Dictionary{
                        {"select", fnd::Value("select * from _sales_Customer t where t.region = '%?'")},
                        {"params", fnd::Value(fnd::Array{fnd::Value(param)})}})}};
        return ids(store->executeQuery(tq::TQMQuery::initWithDict(d, store))->allItems());
    };
    EXPECT_EQ(select("EU", 0), (std::vector<std::string>{"C1", "C3"}));
    EXPECT_TRUE(select("EU' or '1'='1", 0).empty());
    EXPECT_EQ(select("EU", 1).size(), 1u);
    EXPECT_EQ(store->executeQuery(nullptr), nullptr);

    // Table form: filter, order, direction, limit; a relation without an item
    // changes nothing.
    fnd::Dictionary table{{"itemType", fnd::Value("Customer")},
                          {"relation", fnd::Value("AccountContacts")},
                          {"orderBy", fnd::Value("name")},
                          {"descending", fnd::Value(true)},
                          {"limit", fnd::Value(2)},
                          {"queryFilter", fnd::Value(fnd::Array{fnd::Value(fnd::Array{fnd::Value(
                                              fnd::Dictionary{{"field", fnd::Value("region")},
                                                              {"value", fnd::Value("EU")},
                                                              {"comparison", fnd::Value("Equals")}})})})}};
    auto query = tq::TQMQuery::initWithDict(table, store);
    EXPECT_EQ(query->filterRelation(), "AccountContacts");
    EXPECT_EQ(ids(store->executeQuery(query)->allItems()), (std::vector<std::string>{"C1", "C3"}));  // D, B
    query->setDescending(false);
    EXPECT_EQ(ids(store->executeQuery(query)->allItems()), (std::vector<std::string>{"C3", "C1"}));

    // A search text adds the cell definition's search fields.
    store->updateDefinitionItem(
        definitionItem("D1", "cellDef", "Customer", fnd::Value(R"({"searchOn":["name","code"]})")));
    query->setSearchText("K1");
    EXPECT_EQ(ids(store->executeQuery(query)->allItems()), (std::vector<std::string>{"C1"}));
    EXPECT_EQ(*query->whereClause(), *query->whereClause());  // the query's own filter is left as it was
    EXPECT_EQ(query->queryFilter()->queryFilterClauses().size(), 1u);
    // A search text the store cannot match is refused before any read.
    for (const std::string& unmatchable : {std::string("K\0", 2), std::string(50001, 'K')}) {
        const std::string before = store->readOnlyDB()->lastErrorMessage();
        query->setSearchText(unmatchable);
        EXPECT_EQ(store->executeQuery(query), nullptr);
        EXPECT_EQ(store->readOnlyDB()->lastErrorMessage(), before) << "no read failed on it";
    }
    query->setSearchText("K1");

    // With an item the relation read answers (no relation traversal yet: empty).
    EXPECT_TRUE(store->executeQuery(query, store->itemOfType("Customer", "C1"))->allItems().empty());
    // An unknown type leaves schema and filter unset.
    auto unknown = tq::TQMQuery::initWithDict({{"itemType", fnd::Value("Nope")}}, store);
    EXPECT_EQ(unknown->itemSchema(), nullptr);
    EXPECT_FALSE(unknown->whereClause().has_value());
}

// A read of the stored roles cut at its time limit is no "no role": the
// roles known stay.
TEST_F(RegistryTest, ACutReadOfTheStoredRolesKeepsTheRolesKnown) {
    ASSERT_TRUE(write("insert into north_config_Role (h_clientId, roleName) values ('R1', 'stored')"));
    store->loadRolesFromDatabase();
    ASSERT_EQ(store->userRolesDict().size(), 1u);
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                      "insert into north_config_Role (h_clientId, roleName) select 'F' || i, 'filler' from n"));
    {
        storetest::ScopedReadTimeLimit limit(1e-6);
        store->loadRolesFromDatabase();
    }
    EXPECT_EQ(store->userRolesDict().size(), 1u);
    store->loadRolesFromDatabase();
    EXPECT_EQ(store->userRolesDict().size(), 5001u);
}

// After an open whose read of the item schemas failed, the stored roles are
// read with them: at the first ask of the roles, or of a schema (a received
// page's), and a role received then is kept.
TEST_F(RegistryTest, TheRolesOfSchemasUnreadAtTheOpenLoadWithThemAndKeepOneReceived) {
    ASSERT_TRUE(write("insert into north_config_Role (h_clientId, roleName) values ('R1', 'stored')"));
    // Enough stored schemas for the open's read of them to be cut.
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                      "insert into TQM_itemSchemas (typename, itemschemajson) select 'T' || i, "
                      "'{\"type\":\"T' || i || '\",\"category\":\"sales\",\"community\":\"north\",' || "
                      "'\"fields\":[{\"name\":\"code\",\"dataType\":\"string\"}]}' from n"));
    auto received = store->itemInstanceForTypeName("Role");
    received->header()->setClientId("R2");
    received->setValueForKey("roleName", fnd::Value("received"));
    sync->synced = true;
    const std::vector<std::pair<const char*, bool>> cases{{"asked first", false}, {"received first", true}};
    for (const auto& [name, receives] : cases) {
        SCOPED_TRACE(name);
        reopenAsANewProcess(true);
        ASSERT_TRUE(store->itemSchemasUnread());
        if (receives) ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(received)}));
        const auto roles = store->userRolesDict();
        EXPECT_EQ(roles.count("R1"), 1u);
        EXPECT_EQ(roles.count("R2"), receives ? 1u : 0u);
    }
}

TEST_F(RegistryTest, RolesComeFromTheCredentialedDefaultsOfTheLoginInForceElseTheStoredRows) {
    fnd::UserDefaults::resetForTesting(dir.file("defaults.plist"));
    ASSERT_TRUE(write("insert into north_config_Role (h_clientId, roleName) values ('R1', 'stored')"));
    store->loadRolesFromDatabase();
    auto roles = store->userRolesDict();
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles["R1"]->valueForKey("roleName"), fnd::Value("stored"));

    fnd::Dictionary headers{{"clientId", fnd::Value("R7")}, {"type", fnd::Value("Role")}};
    fnd::UserDefaults::standard().setObject(
        "credentialedRoles",
        fnd::Value(fnd::Array{fnd::Value(
            fnd::Dictionary{{"headers", fnd::Value(headers)},
                            {"data", fnd::Value(fnd::Dictionary{{"roleName", fnd::Value("granted")}})}})}));
    // Kept for one community and one login (and the server, where the mark
    // names it), they answer for those only (a new process reads them the
    // same way); the stored roles answer else.
    sync->community = "north";
    const auto mark = [](const char* community, const char* user, const char* server = nullptr) {
        fnd::Dictionary names{{"community", fnd::Value(community)}, {"user", fnd::Value(user)}};
        if (server) names.insert_or_assign("server", fnd::Value(server));
        return fnd::Value(std::move(names));
    };
    const struct {
        const char* name;
        fnd::Value mark;
        const char* role;
    } cases[] = {
        {"its community and login", mark("North", "u1"), "R7"},
        {"another community", mark("south", "U1"), "R1"},
        {"another login", mark("north", "U2"), "R1"},
        {"its server", mark("north", "U1", "https://sync.one"), "R7"},
        {"another server", mark("north", "U1", "https://sync.two"), "R1"},
        {"an empty server", mark("north", "U1", ""), "R1"},
        {"no mark", fnd::Value(), "R1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::UserDefaults::standard().setObject("credentialedRolesFor", c.mark);
        store->loadRolesFromDatabase();
        roles = store->userRolesDict();
        ASSERT_EQ(roles.size(), 1u);
        EXPECT_TRUE(roles.count(c.role));
    }
    fnd::UserDefaults::resetForTesting(dir.file("other.plist"));
}

class ABCCellDef : public tq::TQMDefinition {};
class ABCDefinition : public tq::TQMDefinition {};
class TQCListDef : public tq::TQMDefinition {};

TEST_F(RegistryTest, DefinitionClassesFollowThePrefixOrder) {
    auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
    tq::TQMDefinition::registerClass();
    // The registry is process-wide and keeps what a test adds, so the host's
    // classes take a prefix of this run's own: a repeat of the test would
    // otherwise find the host's fallback registered before it adds it.
    static int runs = 0;
    const std::string host = "ABC" + std::to_string(runs++);
    registry.add<ABCCellDef>(host + "CellDef", "TQMDefinition");
    registry.add<TQCListDef>("TQCListDef", "TQMDefinition");
    registry.add<tq::TQMDefinition>("TQMNotADefinition");  // no ancestry: never chosen
    EXPECT_EQ(store->classForDefinitionType("cellDef"), "TQMDefinition");
    EXPECT_EQ(store->classForDefinitionType("listDef"), "TQCListDef");
    store->setModelClassPrefix(host);
    EXPECT_EQ(store->classForDefinitionType("cellDef"), host + "CellDef");
    EXPECT_EQ(store->classForDefinitionType("listDef"), "TQCListDef");
    registry.add<ABCDefinition>(host + "Definition", "TQMDefinition");
    EXPECT_EQ(store->classForDefinitionType("listDef"), host + "Definition");  // the host's fallback wins
    EXPECT_EQ(store->classForDefinitionType(""), host + "Definition");
    EXPECT_EQ(store->classForDefinitionType("notADefinition"), host + "Definition");
    EXPECT_EQ(store->classForDefinitionType("query"), host + "Definition");
    store->setModelClassPrefix("");
    auto query = std::dynamic_pointer_cast<tq::TQMQuery>(store->getDefinitionFromJsonString(
        fnd::Value(R"({"itemType":"Customer","orderBy":"name"})"), "query"));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->orderBy(), "name");
    EXPECT_NE(query->itemSchema(), nullptr);
    store->setModelClassPrefix(host);
    auto made = store->getDefinitionFromDict({{"definitionType", fnd::Value("cellDef")}}, "");
    EXPECT_NE(std::dynamic_pointer_cast<ABCCellDef>(made), nullptr);
    store->setModelClassPrefix("");
}

TEST_F(RegistryTest, RelatedItemsTakeTheRelationsJoinValues) {
    ASSERT_TRUE(store->processRelationshipSchema(
        tq::TQMRelationshipSchema::initWithJSONString(kAccountContacts), kAccountContacts));
    auto account = tq::TQMItem::initWithItemSchema(nullptr, false);
    account->header()->setType("Account");
    account->header()->setClientId("A1");
    auto contact = tq::TQMItem::initWithItemSchema(nullptr, false);
    contact->header()->setType("Contact");  // the side it stands on names its join fields
    store->populateRelatedItem(contact, account, "AccountContacts");
    EXPECT_EQ(contact->header()->type(), "Contact");
    EXPECT_EQ(contact->valueForKey("account"), fnd::Value("A1"));
    EXPECT_EQ(contact->valueForKey("status"), fnd::Value("open"));
    // From the other side the relation names the account's header field.
    auto back = tq::TQMItem::initWithItemSchema(nullptr, false);
    back->header()->setType("Account");
    contact->header()->setClientId("P1");
    store->populateRelatedItem(back, contact, "AccountContacts");
    EXPECT_EQ(back->header()->type(), "Account");
    EXPECT_EQ(back->header()->clientId(), "A1");
}

TEST_F(RegistryTest, ItemDictionariesOfUnknownTypesAreLeftOut) {
    auto dict = [](const char* type, const char* id) {
        return fnd::Value(fnd::Dictionary{
            {"headers",
             fnd::Value(fnd::Dictionary{{"type", fnd::Value(type)}, {"clientId", fnd::Value(id)}})},
            {"data", fnd::Value(fnd::Dictionary{})}});
    };
    auto items = store->itemInstancesForItemDictionaries(
        {dict("Customer", "C1"), fnd::Value::null(), dict("Nope", "X"), dict("Role", "R1")});
    EXPECT_EQ(ids(items), (std::vector<std::string>{"C1", "R1"}));
}

TEST_F(RegistryTest, RelationshipSidesFieldsAndValues) {
    const char* json = R"({"type":"VipAccount","category":"sales","community":"north","extendsType":"Account",
        "fields":[{"name":"region","dataType":"dimension"}]})";
    ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json));
    auto rel = tq::TQMRelationshipSchema::initWithJSONString(
        R"({"name":"R","fromType":"Account","toType":"Contact","fromField":["h_clientId","\"x\"","region"],
            "toField":["account","kind","area"],"relationType":"Like","exactDimensionMatch":"true",
            "moreFrom":[{"type":"Lead","fields":["owner"]}]})");
    ASSERT_NE(rel, nullptr);
    EXPECT_FALSE(rel->likeRelationType());  // only "like" exactly
    EXPECT_TRUE(rel->exactDimensionMatch());
    EXPECT_EQ(rel->fieldsForType("VipAccount"), rel->fromField());  // through its extended type
    EXPECT_EQ(rel->fieldsForType("Lead"), (std::vector<std::string>{"owner"}));
    EXPECT_FALSE(rel->fieldsForType("Other").has_value());
    EXPECT_EQ(rel->otherType("Contact"), "Account");
    EXPECT_EQ(rel->otherType("VipAccount"), "Contact");
    EXPECT_EQ(rel->otherType("Other"), "Contact");

    auto vip = store->itemInstanceForTypeName("VipAccount");
    vip->header()->setClientId("V1");
    vip->setValueForKey("region", fnd::Value("/Geo/Region[North]"));
    EXPECT_EQ(rel->fieldValueAtIndex(0, *vip), fnd::Value("V1"));
    EXPECT_EQ(rel->fieldValueAtIndex(1, *vip), fnd::Value("x"));
    EXPECT_EQ(rel->fieldValueAtIndex(2, *vip), fnd::Value("/Geo/Region[North]"));  // a dimension as its path
    EXPECT_TRUE(rel->fieldValueAtIndex(3, *vip).isNil());
    EXPECT_EQ(tq::TQMRelationshipSchema::initWithJSONString("[1]"), nullptr);
}

TEST_F(RegistryTest, DefinitionsAndQueryDefinitionsReadTheirDictionaries) {
    auto definition =
        tq::TQMDefinition::initWithDict({{"flag", fnd::Value("false")}, {"title", fnd::Value("T")}});
    EXPECT_FALSE(definition->booleanValueForKey("flag", true));
    EXPECT_TRUE(definition->booleanValueForKey("missing", true));
    definition->setValueForKey("flag", fnd::Value());
    EXPECT_FALSE(definition->isEmpty());
    definition->setValueForKey("title", fnd::Value());
    EXPECT_TRUE(definition->isEmpty());

    auto relationOnly =
        tq::TQMQuery::initWithDict({{"relation", fnd::Value("R1")}, {"limit", fnd::Value(0)}}, store);
    EXPECT_EQ(relationOnly->filterRelation(), "R1");
    EXPECT_EQ(relationOnly->limit(), 0);
    auto both = tq::TQMQuery::initWithDict({{"relation", fnd::Value("R1")},
                                            {"filterRelation", fnd::Value("R2")},
                                            {"itemType", fnd::Value("Customer")}},
                                           store);
    EXPECT_EQ(both->filterRelation(), "R2");
    ASSERT_NE(both->queryFilter(), nullptr);  // a registered type gets an (empty) query filter
    EXPECT_TRUE(both->queryFilter()->isEmpty());
    auto emptyRelation = tq::TQMQuery::initWithDict(
        {{"relation", fnd::Value("R1")}, {"filterRelation", fnd::Value("")}}, store);
    EXPECT_EQ(emptyRelation->filterRelation(), "R1");
}

}  // namespace
