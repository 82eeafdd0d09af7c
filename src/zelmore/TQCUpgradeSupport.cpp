#include "zelmore/TQCUpgradeSupport.h"

#include "core/TQCLog.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataManager.h"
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
        version = upgradeFrom(version);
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
    for (const auto& [type, schema] : store->itemSchemas()) {
        if (!schema || schema->schemaType() == "ClientComposite") continue;
        store->updateTableForItemSchema(*schema, {{"h_createdBy", "string"}});
    }
    return "2";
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
    TQMDataManager::sharedInstance()->generateFTSForAllTypes([&delegate](const std::string& status, float progress) {
        if (delegate) delegate->registeringWithMessage(status, false, progress);
    });
    return "3";
}

std::string TQCUpgradeSupport::upgradeFromVersion3() {
    TQMDataManager::sharedInstance()->generateListViewsForAllSchemas();
    return kCurrentVersion;
}

}  // namespace tq
