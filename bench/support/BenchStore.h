#pragma once
// What the store benchmarks share: a store of their own in a temporary
// folder, the sync services of a signed-in user, and a wide item type (20
// fields, as a typical business record) filled in bulk, so each benchmark
// times only the path it is about; and the temporary folder and the peak
// memory counter by themselves.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemSchema.h"
#include "support/RatioFigure.h"

namespace tq {
class TQMDataManager;
}

namespace tqbench {

// A new temporary folder named from `prefix`, removed with all it holds when
// this goes.
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The process's peak resident memory so far, in MB: the "maxrss_MB" counter.
double maxRssMegabytes();

// The growth of the process's peak resident memory from its making on: it
// clears the kernel's peak mark and notes the resident size. Meant for a
// process of its own, since the mark is the whole process's.
class RssGrowth {
  public:
    RssGrowth();
    double megabytes() const;

  private:
    long startKb_ = 0;
};

// User "U1" ("bench") of community "north", first download done.
class BenchSyncServices : public tq::SyncServices {
  public:
    std::optional<std::string> communityName() const override { return std::string("north"); }
    bool zelmoreHasSynced() const override { return true; }
    std::optional<std::string> credentialedUserId() const override { return std::string("U1"); }
    std::optional<std::string> zelmoreUserName() const override { return std::string("bench"); }
    std::optional<std::string> nextValueBase36String(const std::string&) override { return std::nullopt; }
    std::optional<std::string> endPointForName(const std::string&) const override { return std::nullopt; }
};

// A store opened on database `name` in a new temporary folder (named from
// `folderPrefix`), made the shared store with BenchSyncServices as the sync
// services. The folder is removed with it. One a program: the file locations
// and the shared services are process-wide.
class TempStore {
  public:
    explicit TempStore(const std::string& name, const std::string& folderPrefix = "tqbench");
    ~TempStore();
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;

    const std::shared_ptr<tq::TQMDataManager>& store() const { return store_; }
    const std::string& folder() const { return folder_.path(); }

  private:
    TempFolder folder_;
    std::shared_ptr<tq::TQMDataManager> store_;
};

// A store opened on database `name` in the existing folder `root` (as a
// TempStore left it, for a second process over the same file), made the
// shared store with BenchSyncServices as the sync services.
std::shared_ptr<tq::TQMDataManager> openStoreIn(const std::string& root, const std::string& name);

// The process's shared store (TQMDataManager::sharedInstance(), which the
// statement and user services follow too) opened on database `name` in the
// existing folder `root`, with BenchSyncServices: for the benchmarks of
// screens and engines that reach the store through the shared instance.
std::shared_ptr<tq::TQMDataManager> openSharedStoreIn(const std::string& root, const std::string& name);

// A schema given as its JSON text, processed into the store; answers it.
tq::TQMItemSchemaPtr addSchemaJson(tq::TQMDataManager& store, const std::string& json);

// The "Function" configuration type (data functions), as a download leaves it.
tq::TQMItemSchemaPtr addFunctionSchema(tq::TQMDataManager& store);

// "customer<nnnnnn>" names spread over `count` rows, so that name order is
// not insertion order.
std::string scatteredName(int i, int count);

// Items given as a JSON array of {"headers": ..., "data": ...} objects of the
// type, made and saved as a download would; answers how many were saved.
std::size_t saveItemsJson(tq::TQMDataManager& store, const std::string& type, const std::string& json);

// Type "Bench" (table north_sales_Bench): "name" (primary; full-text searched
// when `searchableName`), "region" (full-text searched under the index name
// "Regions" when `searchableRegion`), and f0 to f17, every third an int and
// the others strings. Processed into the store; answers the schema.
tq::TQMItemSchemaPtr addWideSchema(tq::TQMDataManager& store, bool searchableName, bool searchableRegion = false);

// Rows of that type as a download would leave them: client id "C<i>", the
// name nameOf(i), region "R<i % regions>", f<n> = i + n for the int fields
// and "value <n>" for the others, and the revision id when one is given.
struct WideRows {
    int count = 0;
    int regions = 1;
    std::function<std::string(int)> nameOf;
    std::optional<std::string> revisionId;
};

// Writes the rows in one transaction, then indexes "region" as a schema's
// index would.
void insertWideRows(tq::TQMDataManager& store, const WideRows& rows);

// A TempStore on database `name` holding `count` rows of the wide type (no
// full-text search), named by scatteredName over the count, in 100 regions,
// revision "r1". Like TempStore, one a program.
struct ScatteredWideStore {
    ScatteredWideStore(const std::string& name, int count);

    TempStore temp;
    std::shared_ptr<tq::TQMDataManager> store;
    tq::TQMItemSchemaPtr schema;
};

}  // namespace tqbench
