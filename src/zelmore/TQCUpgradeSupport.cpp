#include "zelmore/TQCUpgradeSupport.h"

#include "core/TQCLog.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlResultSet.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCZelmoreApplicationDelegate.h"

namespace tq {
namespace {

constexpr const char* kPlatformVersionKey = "TQPlatformVersion";

void runOnMainThread(const std::function<void()>& block) {
    if (fnd::Thread::isMainThread())
        block();
    else
        fnd::DispatchQueue::main()->sync(block);
}

}  // namespace

std::string TQCUpgradeSupport::existingVersion() {
    return fnd::UserDefaults::standard().stringForKey(kPlatformVersionKey).value_or("unversioned");
}

void TQCUpgradeSupport::upgradeToCurrentVersion() {
    std::string version = existingVersion();
    auto& defaults = fnd::UserDefaults::standard();
    while (version != kCurrentVersion) {
        const std::string reached = upgradeFrom(version);
        // A step that could not be made is made again at the next start.
        if (reached == version) {
            TQLog("The upgrade from version %@ did not finish; it runs again at the next start", version);
            return;
        }
        version = reached;
        defaults.setObject(kPlatformVersionKey, fnd::Value(version));
        defaults.synchronize();
    }
}

std::string TQCUpgradeSupport::upgradeFrom(const std::string& version) {
    if (version == "unversioned") return upgradeFromUnversioned();
    if (version == "1") return upgradeFromVersion1();
    if (version == "2") return upgradeFromVersion2();
    if (version == "3") return upgradeFromVersion3();
    TQLog("Dont know how to upgrade from version %@ !!", version);
    return kCurrentVersion;
}

std::string TQCUpgradeSupport::upgradeFromUnversioned() {
    auto& controller = TZCSyncController::sharedInstance();
    controller.setCommunityName(fnd::UserDefaults::standard().stringForKey("zelmoreServerCommunityName"));
    if (controller.zelmoreHasSynced()) {
        TQLog("Upgrading zelmore from 'unversioned' to '1': zelmore has synced, so setting tokenScope, manifest, "
              "optimize flags, and community name");
        controller.setTokenScopeIsSent(true);
        controller.setManifestSetupRequested(true);
        controller.setManifestSetupComplete(true);
        controller.setOptimizeComplete(true);
    }
    return "1";
}

std::string TQCUpgradeSupport::upgradeFromVersion1() {
    auto store = TQMDataManager::sharedInstance();
    bool complete = true;
    for (const auto& [type, schema] : store->itemSchemas()) {
        if (!schema || schema->schemaType() == "ClientComposite") continue;
        // Only where the column is missing: a table that has it (made since,
        // or by a run of this step cut short) would fail the step for ever.
        long long columnCount = 0, createdBy = 0;
        // A failed read says nothing of the column: the step is made again.
        if (!store->readOwnPragma("select count(*), count(case when name = 'h_createdBy' collate nocase then 1 end) "
                                  "from pragma_table_info(?)",
                                  {fnd::Value(schema->tableName())}, [&](const SqlResultSet& row) {
                                      columnCount = row.longLongForColumn(0);
                                      createdBy = row.longLongForColumn(1);
                                  })) {
            TQLog("The columns of %@ could not be read", schema->tableName());
            complete = false;
            continue;
        }
        if (columnCount == 0 || createdBy > 0) continue;
        if (!store->updateTableForItemSchema(*schema, {{"h_createdBy", "string"}})) complete = false;
    }
    return complete ? "2" : "1";
}

std::string TQCUpgradeSupport::upgradeFromVersion2() {
    auto& controller = TZCSyncController::sharedInstance();
    // Without the optimization after the first sync there are no full-text
    // tables yet; that optimization builds them itself.
    if (!controller.optimizeComplete()) return "3";
    const auto delegate = controller.appDelegate();
    runOnMainThread([&delegate] {
        if (!delegate) return;
        if (delegate->implementsMakeKeyAndVisible()) delegate->makeKeyAndVisible();
        delegate->registeringWithMessage("Upgrading search indexes", false, 0);
    });
    const bool built = TQMDataManager::sharedInstance()->generateFTSForAllTypes(
        [&delegate](const std::string& status, float progress) {
            if (delegate) delegate->registeringWithMessage(status, false, progress);
        });
    // A full-text table that could not be made is made at the next start:
    // moved on, the version would never build it, and searches would miss.
    return built ? "3" : "2";
}

std::string TQCUpgradeSupport::upgradeFromVersion3() {
    TQMDataManager::sharedInstance()->generateListViewsForAllSchemas();
    return kCurrentVersion;
}

}  // namespace tq
