// store-example: an item store in a folder, used without any server.
//
//   store-example [folder]
//
// Opens (or creates) the store "Example" in the folder (default: a new folder
// under the system's temporary folder), registers the item type "Customer"
// from its schema JSON, saves four customers and prints those a filter finds:
// region equal to "EU", sorted by name.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/TQCLogging.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/FileLocations.h"
#include "foundation/Value.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace {

// The keys of a schema and its fields are described in docs/REFERENCE.md.
const char* const kCustomerSchema = R"({
  "type": "Customer",
  "category": "sales",
  "community": "example",
  "fields": [
    {"name": "code", "dataType": "string", "primary": true},
    {"name": "name", "dataType": "string"},
    {"name": "region", "dataType": "string"},
    {"name": "visits", "dataType": "int"}
  ]
})";

struct Customer {
    const char* code;
    const char* name;
    const char* region;
    int visits;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "store-example: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path(ec) / "tqkit-store-example";
    fs::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());

    // Every file of the library (the database among them) lives under this root.
    fnd::FileLocations::setRoot(folder.string());
    // Without it nothing is logged: warnings and errors (a refused open) go
    // to the console, every line to the log file.
    tq::TQCLogging::sharedInstance().setupLogging("store-example", nullptr);
    auto store = tq::TQMDataManager::sharedInstance();
    if (!store->openDatabaseWithName("Example")) return fail("the store in " + folder.string() + " did not open");
    if (!store->processItemSchema(tq::TQMItemSchema::initWithJSONString(kCustomerSchema), kCustomerSchema))
        return fail("the schema of Customer was refused");

    const Customer customers[] = {
        {"C1", "Nadia Berg", "EU", 3},
        {"C2", "Omar Quist", "US", 5},
        {"C3", "Ada Lund", "EU", 1},
        {"C4", "Pita Rua", "APAC", 2},
    };
    fnd::Array items;
    for (const auto& c : customers) {
        auto item = tq::TQMItem::initWithType("Customer",
                                              fnd::Dictionary{{"code", fnd::Value(c.code)},
                                                              {"name", fnd::Value(c.name)},
                                                              {"region", fnd::Value(c.region)},
                                                              {"visits", fnd::Value(c.visits)}},
                                              std::nullopt);
        item->header()->setClientId(c.code);
        items.push_back(fnd::Value(item));
    }
    // One all-or-nothing write of every item.
    if (!store->persistItemsFromArray(items)) return fail("the customers were not saved");
    std::printf("saved %zu customers in %s\n", items.size(), store->databasePath().c_str());

    // Comparison code 8 is "equals"; the codes are listed in docs/REFERENCE.md.
    auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("region", fnd::Value("EU"), 8));
    const fnd::Array found = store->allItemsOfType("Customer", filter, {"name"});
    std::printf("customers with region = EU, by name: %zu\n", found.size());
    for (const auto& value : found) {
        auto customer = value.objectAs<tq::TQMItem>();
        std::printf("  %s  %s  (%s visits)\n", customer->valueForKey("code").stringValue().c_str(),
                    customer->valueForKey("name").stringValue().c_str(),
                    customer->valueForKey("visits").stringValue().c_str());
    }
    store->closeDatabase();
    return found.size() == 2 ? 0 : 1;
}
