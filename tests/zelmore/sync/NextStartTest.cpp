// The next start of a host over the store a real first sync left: a new
// process opens the store before it starts the sync controller, as every
// host does. Whatever the host installed and whatever the store held, the
// next start, and the one after it, hold what the first session held: the
// definitions, the roles and their rights, the dimensions, the host's
// indexes, each schema's table, and every row found by its words. The
// host's own types, registered, read and written between its open and its
// start, end each start as they would registered after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "datamodel/TQMIndex.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/IndexChecks.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCStateHandler.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace logintest {
namespace {

using Strings = std::vector<std::string>;

// When the host registers its own types at a later start.
enum class HostSchemas { BeforeTheStart, AfterTheStart };

struct StartCase {
    const char* name;
    bool hostOptimizer;
    // Types whose schemas the server sends without "community".
    Strings bareSchemas;
    // What the store holds when the process ends, besides the first sync.
    std::function<void(tq::TQMDataManager&)> beforeNextStart;
    HostSchemas hostSchemas = HostSchemas::BeforeTheStart;
    // Whether the host's schemas name their community, or leave it to the
    // sync client's.
    bool hostStatesCommunity = false;
    // Whether a host that registers before the start writes then too, or
    // after the start only.
    bool hostWritesBeforeTheStart = true;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

bool write(tq::TQMDataManager& store, const std::string& sql) {
    bool ok = false;
    store.writerQueue()->inDatabase([&](tq::SqlDatabase& db) { ok = db.executeUpdate(sql); });
    return ok;
}

Strings wordTables(tq::TQMDataManager& store) {
    Strings tables;
    auto rows = store.executeSelect("select name from sqlite_master where type = 'table' and name like '%_WORDLOOKUP'");
    while (rows.next()) tables.push_back(rows.stringForColumn(0));
    return tables;
}

// Words an earlier release kept, or a rebuild that a kill cut short: the
// tables hold none of the rows' words.
void emptyWordTables(tq::TQMDataManager& store) {
    for (const auto& table : wordTables(store)) ASSERT_TRUE(write(store, "delete from " + table));
}

const std::vector<StartCase> kCases = {
    {"NoOptimizer", false, {}, {}},
    {"HostOptimizer", true, {}, {}},
    {"OlderFoldRecord", false, {},
     [](tq::TQMDataManager& store) {
         emptyWordTables(store);
         ASSERT_TRUE(write(store, "update TQM_metadata set value = 'caseFolded' where key = 'wordLookupFold'"));
     }},
    {"CutSchemaRebuild", true, {},
     [](tq::TQMDataManager& store) {
         emptyWordTables(store);
         ASSERT_TRUE(write(store, "delete from TQM_metadata where key = 'wordLookupFold'"));
     }},
    {"SchemasSentWithoutCommunity", false, {"User", "Role", "AppDef", "Account", "Definition", "Dimension"}, {}},
    // An earlier release kept such schemas as they came.
    {"SchemasStoredWithoutCommunity", false, {"User", "Role", "AppDef", "Account", "Definition", "Dimension"},
     [](tq::TQMDataManager& store) {
         ASSERT_TRUE(write(store,
                           "update TQM_itemSchemas set itemschemajson = json_remove(itemschemajson, '$.community') "
                           "where typename in ('User', 'Role', 'AppDef', 'Account', 'Definition', 'Dimension')"));
     }},
    // The previous release recorded its words current while rows written
    // before its controller started had none. (The host does everything
    // after the start here: its own writes before it would mark the words
    // behind.)
    {"PreviousReleasesWordRecord", false, {},
     [](tq::TQMDataManager& store) {
         emptyWordTables(store);
         ASSERT_TRUE(write(store, "update TQM_metadata set value = 'caseFoldedWithoutMarks, every write' "
                                  "where key = 'wordLookupFold'"));
     },
     HostSchemas::AfterTheStart},
    {"HostRegistersAfterTheStart", false, {}, {}, HostSchemas::AfterTheStart},
    {"HostStatesItsCommunity", false, {}, {}, HostSchemas::BeforeTheStart, true},
    // Nothing but the schema change marks the words behind before the start.
    {"HostWritesAfterTheStartOnly", false, {}, {}, HostSchemas::BeforeTheStart, false, false},
    // Neither its text nor its table tells Role's community: the start
    // gives it the sync client's, and records it.
    {"SchemaStoredWithoutCommunityBesideAnotherCommunitysTable", false, {"Role"},
     [](tq::TQMDataManager& store) {
         ASSERT_TRUE(write(store,
                           "update TQM_itemSchemas set itemschemajson = json_remove(itemschemajson, '$.community') "
                           "where typename = 'Role'"));
         ASSERT_TRUE(write(store, "create table Beta_config_Role (h_clientId text)"));
     }},
};

class NextStartTest : public SyncedDeviceFixture, public ::testing::WithParamInterface<StartCase> {
  protected:
    // The traversal dataset with the dimensions of the people dataset.
    std::string datasetFolder() override {
        namespace fs = std::filesystem;
        const fs::path fixtures = std::string(TQ_FIXTURES_DIR) + "/syncserver";
        const fs::path target = dir / "dataset";
        fs::copy(fixtures / "traversal", target, fs::copy_options::recursive);
        const fs::path people = fixtures / "people/communities/Acme";
        fs::copy_file(people / "schemas/Dimension.json", target / "communities/Acme/schemas/Dimension.json");
        fs::copy_file(people / "items/Dimension.json", target / "communities/Acme/items/Dimension.json");
        std::string bare;
        for (const auto& type : GetParam().bareSchemas) bare += (bare.empty() ? "\"" : ", \"") + type + "\"";
        std::ofstream(target / "server.json") << R"({
  "clientId": "TarvexQuorvelin", "globalCommunity": "system",
  "communities": [{"name": "Acme", "description": "Acme test community"}],
  "users": [{"userId": "alice", "password": "alice-pw", "firstName": "Alice", "lastName": "Able",
             "primaryEmail": "alice@example.test", "language": "en", "communities": {"Acme": ["SalesRep"]}}],
  "settings": {"manifestPollsBeforeRegistered": 1, "schemasWithoutCommunity": [)"
                                                << bare << "]}}";
        return target.string();
    }

    tq::TQMDataManager& store() { return *tq::TQMDataManager::sharedInstance(); }

    // What a host does before the controller starts: its own indexes.
    void hostAsksForIndexes(const Strings& types, const Strings& fields) {
        for (std::size_t i = 0; i < types.size(); ++i)
            store().addIndexToBeCreatedLater(tq::TQMIndex::initWithCategory(std::string("sales"), types[i], {fields[i]}));
    }

    void installHostParts() {
        delegate->wordLookup = true;
        if (!GetParam().hostOptimizer) return;
        controller().setOptimizer([](tq::TZCSyncController::StatusBlock status, std::function<void()> done) {
            tq::TQMDataManager::sharedInstance()->optimizeDataWithCompletedBlock(std::move(done), status);
        });
    }

    // The host's own types: Customer, whose next release (launch 3) also
    // searches "city", and Visit, new at launch 2.
    std::string hostSchema(const std::string& type, int launch) const {
        const std::string community = GetParam().hostStatesCommunity ? R"("community": "Acme", )" : "";
        const std::string city =
            launch >= 3 ? R"({"name": "city", "dataType": "string", "searchIndexType": "UTF8Lucene"})"
                        : R"({"name": "city", "dataType": "string"})";
        return R"({"type": ")" + type + R"(", "category": "sales", )" + community +
               R"("fields": [{"name": "code", "dataType": "string", "primary": true},
                 {"name": "name", "dataType": "string", "searchIndexType": "UTF8Lucene"}, )" +
               city + "]}";
    }
    void hostRegisters(const std::string& type, int launch) {
        const std::string json = hostSchema(type, launch);
        ASSERT_TRUE(store().processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json)) << type;
    }
    void hostWrites(const std::string& type, const std::string& id, const std::string& name,
                    const std::string& city) {
        auto item = tq::TQMItem::initWithType(
            type,
            fnd::Dictionary{{"code", fnd::Value(id)}, {"name", fnd::Value(name)}, {"city", fnd::Value(city)}},
            std::nullopt);
        item->header()->setClientId(id);
        ASSERT_TRUE(store().persistItemsFromArray(fnd::Array{fnd::Value(item)})) << id;
    }
    Strings hostRows(const std::string& type) {
        Strings ids;
        for (const auto& value : store().allItemsOfType(type, nullptr, {"code"}))
            ids.push_back(value.objectAs<tq::TQMItem>()->valueForKey("code").stringValue());
        return ids;
    }

    // What the host does at a launch, before its start or after it: it
    // registers its types (the store reads what it held at once), and
    // writes one Customer; Visit, held until the start when the store knows
    // no community for it, is written after the start.
    void hostRegistersItsTypes(int launch) {
        ASSERT_NO_FATAL_FAILURE(hostRegisters("Customer", launch));
        Strings held;
        for (int i = 1; i < launch; ++i) held.push_back("C" + std::to_string(i));
        EXPECT_EQ(hostRows("Customer"), held);
        if (launch >= 2) {
            ASSERT_NO_FATAL_FAILURE(hostRegisters("Visit", launch));
        }
    }
    void hostWritesACustomer(int launch) {
        static const char* const kNames[] = {"", "Nadia Berg", "Omar Quist", "Ada Lund"};
        static const char* const kCities[] = {"", "Lynx Harbor", "Oslo", "Lynx Point"};
        ASSERT_NO_FATAL_FAILURE(
            hostWrites("Customer", "C" + std::to_string(launch), kNames[launch], kCities[launch]));
    }
    void hostBeforeTheStart(int launch) {
        if (GetParam().hostSchemas != HostSchemas::BeforeTheStart) return;
        ASSERT_NO_FATAL_FAILURE(hostRegistersItsTypes(launch));
        // Whether the host keeps the word index is not known yet: no filter.
        EXPECT_EQ(synctest::foundByWords("Customer", "nadia", "name"), (Strings{"<none>"}));
        if (GetParam().hostWritesBeforeTheStart) {
            ASSERT_NO_FATAL_FAILURE(hostWritesACustomer(launch));
        }
    }
    void hostAfterTheStart(int launch) {
        const bool registers = launch == 1 || GetParam().hostSchemas == HostSchemas::AfterTheStart;
        if (registers) {
            ASSERT_NO_FATAL_FAILURE(hostRegistersItsTypes(launch));
        }
        if (registers || !GetParam().hostWritesBeforeTheStart) {
            ASSERT_NO_FATAL_FAILURE(hostWritesACustomer(launch));
        }
        if (launch >= 2) {
            ASSERT_NO_FATAL_FAILURE(hostWrites("Visit", "V" + std::to_string(launch), "Harbor", "Oslo"));
        }
    }

    // The host's types as they are after the start, whenever it registered:
    // their community's tables, every row read and found by its words.
    void expectTheHostsTypes(int launch) {
        auto& s = store();
        EXPECT_FALSE(
            s.executeSelect("select 1 from sqlite_master where type in ('table', 'view') and name like "
                            "'%\\_sales\\_%' escape '\\' and name not like 'Acme\\_%' escape '\\'")
                .next())
            << "a table of the host's made under another community";
        auto customer = s.itemSchemaByNameForItemType("Customer");
        ASSERT_TRUE(customer);
        EXPECT_EQ(customer->tableName(), "Acme_sales_Customer");
        Strings customers;
        for (int i = 1; i <= launch; ++i) customers.push_back("C" + std::to_string(i));
        EXPECT_EQ(hostRows("Customer"), customers);
        EXPECT_EQ(synctest::foundByWords("Customer", "nadia", "name"), (Strings{"C1"}));
        if (launch >= 2) {
            EXPECT_EQ(synctest::foundByWords("Customer", "omar", "name"), (Strings{"C2"}));
            auto visit = s.itemSchemaByNameForItemType("Visit");
            ASSERT_TRUE(visit);
            EXPECT_EQ(visit->tableName(), "Acme_sales_Visit");
            Strings visits;
            for (int i = 2; i <= launch; ++i) visits.push_back("V" + std::to_string(i));
            EXPECT_EQ(hostRows("Visit"), visits);
            EXPECT_EQ(synctest::foundByWords("Visit", "harbor", "name"), visits);
        }
        if (launch >= 3) {
            EXPECT_EQ(synctest::foundByWords("Customer", "ada", "name"), (Strings{"C3"}));
            EXPECT_EQ(synctest::foundByWords("Customer", "lynx", "city"), (Strings{"C1", "C3"}));
        }
    }

    // A new process over the same files: the host asks for its indexes and
    // does its part before the start, and the controller runs until
    // registered.
    void nextStart(const Strings& indexTypes, const Strings& indexFields, int launch) {
        ASSERT_NO_FATAL_FAILURE(startAsAHostDoes([&] {
            hostAsksForIndexes(indexTypes, indexFields);
            ASSERT_NO_FATAL_FAILURE(hostBeforeTheStart(launch));
            installHostParts();
        }));
        for (int i = 0; i < 30 && delegate->registeredCalls == 0; ++i) ASSERT_NO_FATAL_FAILURE(tickSettled());
        ASSERT_TRUE(waitFor([&] { return delegate->registeredCalls > 0; })) << ::testing::PrintToString(requestPaths());
    }

    void expectTheWholeStore(const Strings& indexes) {
        auto& s = store();
        // The definitions and the list settings they give screens.
        const auto cellDefs = s.definitionsByNameForDefinitionType("cellDef");
        ASSERT_TRUE(cellDefs.has_value());
        EXPECT_EQ(cellDefs->size(), 3u);
        // alice's role: Order writeable, everything else read only.
        EXPECT_FALSE(s.userRolesDict().empty());
        EXPECT_EQ(s.permissionsForType("Order"), 1);
        EXPECT_EQ(s.permissionsForType("Product"), 0);
        // The dimensions: the decorated view and its schema.
        EXPECT_NE(s.itemSchemaByNameForItemType("DecoratedDimension"), nullptr);
        EXPECT_EQ(s.executeSelect("select 1 from Acme_dimension_DecoratedDimension").next(), true);
        // Every schema's table is its community's.
        for (const auto& [type, schema] : s.itemSchemas()) {
            const bool global = type == "SchemaHeader" || type == "Community" || type == "SystemUser";
            EXPECT_EQ(schema->community(), global ? "system" : "Acme") << type;
        }
        for (const char* type : {"User", "Role", "AppDef", "Account", "Definition", "Dimension"}) {
            auto schema = s.itemSchemaByNameForItemType(type);
            ASSERT_TRUE(schema) << type;
            EXPECT_TRUE(s.executeSelect("select count(*) from " + schema->tableName()).next()) << type;
        }
        // The host's indexes.
        const auto names = tqtest::storeIndexNames(s);
        for (const auto& index : indexes) EXPECT_EQ(names.count(index), 1u) << index;
        // Every row is found by its words and by no other.
        EXPECT_EQ(synctest::accountsFoundByWords("blue", "name"), (Strings{"A1"}));
        EXPECT_EQ(synctest::accountsFoundByWords("lake", "name"), (Strings{"A1"}));
        EXPECT_EQ(synctest::accountsFoundByWords("blue", "city"), (Strings{"A'2"}));
        EXPECT_EQ(synctest::accountsFoundByWords("park", "name"), (Strings{"A'2"}));
        EXPECT_EQ(synctest::accountsFoundByWords("park", "city"), (Strings{"A1"}));
        EXPECT_EQ(synctest::accountsFoundByWords("supplies", "city"), (Strings{""}));
    }
};

TEST_P(NextStartTest, EveryStartHoldsWhatTheFirstSessionHeld) {
    // The first start: the host opens the store, asks for its index, starts
    // the controller, which logs in and syncs.
    hostAsksForIndexes({"Product"}, {"title"});
    installHostParts();
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    // The host's own type, registered once the controller has started.
    ASSERT_NO_FATAL_FAILURE(hostAfterTheStart(1));
    {
        SCOPED_TRACE("the first session");
        expectTheWholeStore({"tqm_index_sales_Product_title"});
        expectTheHostsTypes(1);
    }
    if (GetParam().beforeNextStart) {
        ASSERT_NO_FATAL_FAILURE(GetParam().beforeNextStart(store()));
    }

    ASSERT_NO_FATAL_FAILURE(nextStart({"Appointment"}, {"subject"}, 2));
    ASSERT_NO_FATAL_FAILURE(hostAfterTheStart(2));
    {
        SCOPED_TRACE("the next start");
        expectTheWholeStore({"tqm_index_sales_Product_title", "tqm_index_sales_Appointment_subject"});
        expectTheHostsTypes(2);
    }
    ASSERT_NO_FATAL_FAILURE(nextStart({"Edge"}, {"toType"}, 3));
    ASSERT_NO_FATAL_FAILURE(hostAfterTheStart(3));
    {
        SCOPED_TRACE("a second start");
        expectTheWholeStore({"tqm_index_sales_Product_title", "tqm_index_sales_Appointment_subject",
                             "tqm_index_sales_Edge_toType"});
        expectTheHostsTypes(3);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NextStartTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace logintest
