/*
 * Creates the stores that benchmarks run on, fills them, and reads the process's memory use. A
 * store is opened under a given root, often a temporary folder, and installed as the shared one
 * together with the sync services; schemas are added next, and rows last, either by plain SQL or
 * as items parsed from JSON. Most setup failures throw, so that a benchmark does not go on to
 * measure a half-made store.
 */
#include "BenchStore.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "datamodel/StoreServices.h"
#include "datamodel/TQMItem.h"
#include "foundation/FileLocations.h"
#include "foundation/Json.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tqbench {

namespace {
// With name and region this makes 20 fields. The schema and the insert both count up to it, so
// their columns stay in step.
constexpr int kExtraFields = 18;
}

TempFolder::TempFolder(const std::string& prefix) {
    // mkdtemp writes the folder's real name over the six X characters, so it needs a buffer it may
    // change, and the path is taken from there afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the benchmark");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

double maxRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, so dividing by 1024 yields megabytes.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

namespace {
// Finds the line that starts with the field, colon included, and reads the number after it:
// "VmRSS:" followed by a tab and "2048 kB" gives 2048, as atol skips blanks and stops at the unit.
// Zero means that there is no such line.
long benchStatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1);
    }
    return 0;
}
}  // namespace

RssGrowth::RssGrowth() {
    // The stream is a temporary, closed at the end of the statement, so the reset has been written
    // before the starting size is read.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak mark starts again from the resident size
    startKb_ = benchStatusKb("VmRSS:");
}

// Peak minus starting size, so memory that was taken and freed in between still counts: from 51200
// kB to a peak of 71680 kB is 20 MB.
double RssGrowth::megabytes() const { return static_cast<double>(benchStatusKb("VmHWM:") - startKb_) / 1024.0; }

// The root is set first because the store is opened by name alone. Each call makes a new manager
// and puts it in place of the previous shared one.
std::shared_ptr<tq::TQMDataManager> openStoreIn(const std::string& root, const std::string& name) {
    fnd::FileLocations::setRoot(root);
    tq::SyncServices::setShared(std::make_shared<BenchSyncServices>());
    auto store = std::make_shared<tq::TQMDataManager>();
    tq::StoreServices::setShared(store);
    store->openDatabaseWithName(name);
    return store;
}

// As openStoreIn, but on the manager that sharedInstance() returns, for benchmarks whose code
// reaches the store that way.
std::shared_ptr<tq::TQMDataManager> openSharedStoreIn(const std::string& root, const std::string& name) {
    fnd::FileLocations::setRoot(root);
    tq::SyncServices::setShared(std::make_shared<BenchSyncServices>());
    auto store = tq::TQMDataManager::sharedInstance();
    tq::StoreServices::setShared(store);
    store->openDatabaseWithName(name);
    return store;
}

tq::TQMItemSchemaPtr addSchemaJson(tq::TQMDataManager& store, const std::string& json) {
    auto schema = tq::TQMItemSchema::initWithJSONString(json);
    if (!schema || !store.processItemSchema(schema, json)) throw std::runtime_error("a benchmark schema was refused");
    return schema;
}

tq::TQMItemSchemaPtr addFunctionSchema(tq::TQMDataManager& store) {
    return addSchemaJson(store, R"({"type":"Function","category":"config","community":"north","fields":[
        {"name":"functionId","dataType":"string","primary":true},{"name":"itemType","dataType":"string"},
        {"name":"functionType","dataType":"dimension"},{"name":"function","dataType":"string"},
        {"name":"functionParams","dataType":"list"},{"name":"clientConfig","dataType":"jsonElement"}]})");
}

// Spreads the names so that insertion order is not name order: of 100000, row 1 gets 007919 and
// row 13 gets 002947. As 7919 is prime, rows 0 to count - 1 get distinct names unless count is a
// multiple of it. The product fits a 32-bit int up to row 271181.
std::string scatteredName(int i, int count) {
    char name[24];
    std::snprintf(name, sizeof name, "customer%06d", (i * 7919) % count);
    return name;
}

std::size_t saveItemsJson(tq::TQMDataManager& store, const std::string& type, const std::string& json) {
    const auto schema = store.itemSchemaByNameForItemType(type);
    const fnd::Value parsed = fnd::Json::parse(json);
    if (!schema || !parsed.isArray()) throw std::runtime_error("benchmark items of " + type + " cannot be read");
    fnd::Array items;
    for (const auto& entry : parsed.array())
        if (entry.isDictionary())
            if (auto item = store.itemInstanceForItemSchema(schema, entry.dictionary(), true, false))
                items.push_back(fnd::Value(item));
    // Entries that are no dictionary or make no item were passed over above, so a smaller size
    // reveals them. The size is tested first, and nothing is saved unless each entry became an
    // item.
    if (items.size() != parsed.array().size() || !store.saveItemsFromArray(items, false))
        throw std::runtime_error("benchmark items of " + type + " were not saved");
    return items.size();
}

// The store opens inside the folder, so folder_ has to be initialized before store_.
TempStore::TempStore(const std::string& name, const std::string& folderPrefix)
    : folder_(folderPrefix), store_(openStoreIn(folder_.path(), name)) {}

TempStore::~TempStore() = default;

tq::TQMItemSchemaPtr addWideSchema(tq::TQMDataManager& store, bool searchableName, bool searchableRegion) {
    std::string fields =
        searchableName
            ? R"({"name":"name","dataType":"string","primary":true,"searchIndexType":"UTF8Lucene"},)"
            : R"({"name":"name","dataType":"string","primary":true},)";
    // The explicit index name shows up in the full-text table's name, which ends in Regions_FTS
    // instead of region_FTS.
    fields += searchableRegion
                  ? R"({"name":"region","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Regions"})"
                  : R"({"name":"region","dataType":"string"})";
    for (int f = 0; f < kExtraFields; ++f) {
        // Fields f0, f3 and so on up to f15 are integers and the other twelve strings;
        // insertWideRows picks its values by the same test.
        fields += std::string(",{\"name\":\"f") + std::to_string(f) + "\",\"dataType\":\"" +
                  (f % 3 == 0 ? "int" : "string") + "\"}";
    }
    const std::string json =
        R"({"type":"Bench","category":"sales","community":"north","fields":[)" + fields + "]}";
    auto schema = tq::TQMItemSchema::initWithJSONString(json);
    store.processItemSchema(schema, json);
    return schema;
}

void insertWideRows(tq::TQMDataManager& store, const WideRows& rows) {
    // One transaction around the whole fill avoids a commit for each row. The statement text is
    // built once and reused, with its columns in the order in which the arguments are pushed
    // below.
    store.writerQueue()->inTransaction([&rows](tq::SqlDatabase& db, bool&) {
        std::string sql = "insert into north_sales_Bench (h_clientId, h_type, ";
        std::string values = "?, 'Bench', ";
        if (rows.revisionId) {
            sql += "h_revisionId, ";
            values += "?, ";
        }
        sql += "name, region";
        values += "?, ?";
        for (int f = 0; f < kExtraFields; ++f) {
            sql += ", f" + std::to_string(f);
            values += ", ?";
        }
        sql += ") values (" + values + ")";
        for (int i = 0; i < rows.count; ++i) {
            fnd::Array args = {fnd::Value("C" + std::to_string(i))};
            // Added under the same condition as its column and placeholder, which keeps the
            // argument count equal to the number of question marks.
            if (rows.revisionId) args.push_back(fnd::Value(*rows.revisionId));
            args.push_back(fnd::Value(rows.nameOf(i)));
            // Regions repeat in turn: with 100 of them, rows 7 and 107 are both in R7. The number
            // must not be zero.
            args.push_back(fnd::Value("R" + std::to_string(i % rows.regions)));
            for (int f = 0; f < kExtraFields; ++f) {
                args.push_back(f % 3 == 0 ? fnd::Value(i + f) : fnd::Value("value " + std::to_string(f)));
            }
            db.executeUpdate(sql, args);
        }
    });
    // Created after the rows are in, so the index is built once rather than updated by each
    // insert.
    store.executeUpdateQuery("create index tqm_index_Bench_region on north_sales_Bench (region)");
}

// Each member is made from the one before it: the store from temp, the schema from the store. The
// names take the same count as the rows, so the scattering covers exactly the rows inserted.
ScatteredWideStore::ScatteredWideStore(const std::string& name, int count)
    : temp(name), store(temp.store()), schema(addWideSchema(*store, false)) {
    insertWideRows(*store, {count, 100, [count](int i) { return scatteredName(i, count); }, std::string("r1")});
}

}  // namespace tqbench
