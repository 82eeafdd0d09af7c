/*
 * Builds the isolated surroundings for the shell tests: a store in a temporary folder, a sync
 * double and a registry with two gadget classes. SetUp moves the file locations and user defaults
 * first, then opens the store, registers the schemas and the relationship between two of them, and
 * ends with the gadget classes. The store, the registries and the list of recorded calls are
 * shared by the whole process, so SetUp clears what an earlier test left and TearDown closes and
 * detaches what this one used.
 */
#include "ShellStoreFixture.h"

#include "foundation/Thread.h"

namespace shelltest {

// The block keeps its own copies of gadget and answer, so it can run long after this function has
// returned. The answer goes back to whoever runs the action.
std::shared_ptr<tq::TQCGadgetAction> recordingAction(const std::string& gadget, const std::string& name, bool answer) {
    return tq::TQCGadgetAction::initWithNameAndBlock(
        name, [gadget, answer](const fnd::Value& type, const fnd::Value& arguments,
                               const std::optional<std::string>& relation, const std::string& calledName,
                               const fnd::Value& sender, unsigned) {
            // The thread is noted during the call itself, since the test could not find it out
            // afterwards.
            recordedActionCalls().push_back(
                {gadget, type.stringValue(), calledName, arguments, sender, relation, fnd::Thread::isMainThread()});
            return answer;
        });
}

void ShellOrdersGadget::setup() {
    tq::TQCGadget::setup();
    sawAppDefInSetup = appDef() != nullptr;
    registerAction(recordingAction(name(), "list"), "Order");
    registerAction(recordingAction(name(), "reorder"), "Order");
}

void ShellCustomersGadget::setup() {
    tq::TQCGadget::setup();
    registerAction(recordingAction(name(), "list"), "Customer");
    registerAction(recordingAction(name(), "visit"), "Customer");
}

void ShellStoreFixture::SetUp() {
    fnd::FileLocations::setRoot(dir.path());
    fnd::UserDefaults::resetForTesting(dir.file("prefs.defaults"));
    sync->community = "north";
    tq::SyncServices::setShared(sync);
    store = tq::TQMDataManager::sharedInstance();
    // A failed ASSERT leaves only this function, so a derived SetUp has to ask HasFatalFailure()
    // before it uses the store.
    ASSERT_TRUE(store->openDatabaseWithName("Shell"));
    ASSERT_TRUE(storetest::registerSchemas(*store, {kShellAppDef, kShellUser, kShellSystemUser, kShellRole, kShellOrder,
                                                    kShellCustomer, kShellGridDef, kShellFunction, kShellDefinition}));
    // Comes after the schemas because it names Order and Customer by type.
    ASSERT_TRUE(store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(kShellOrderToCustomer),
                                                 kShellOrderToCustomer));
    tq::StoreServices::setShared(store);
    store->clearCachcedUser();
    recordedActionCalls().clear();
    tq::TQCGadgetController::resetForTesting();
    auto& classes = fnd::ClassRegistry<tq::TQCGadget>::shared();
    classes.resetForTesting();
    classes.add<ShellOrdersGadget>("ShellOrdersGadget");
    classes.add<ShellCustomersGadget>("ShellCustomersGadget");
}

void ShellStoreFixture::TearDown() {
    // Queued work has to finish first, or it would run against a closed store.
    drain();
    tq::TQCGadgetController::resetForTesting();
    fnd::ClassRegistry<tq::TQCGadget>::shared().resetForTesting();
    store->clearCachcedUser();
    store->closeDatabase();
    tq::StoreServices::setShared(nullptr);
    tq::SyncServices::setShared(nullptr);
    fnd::FileLocations::resetForTesting();
}

// Returns null, with a failure noted, when the type has no schema. A failed save is noted too, but
// the item is still returned and the test goes on.
std::shared_ptr<tq::TQMItem> ShellStoreFixture::saveItem(const std::string& type, const fnd::Dictionary& fields) {
    auto item = store->itemInstanceForTypeName(type);
    if (!item) {
        ADD_FAILURE() << "no schema for " << type;
        return nullptr;
    }
    for (const auto& [name, value] : fields) item->setValueForKey(name, value);
    EXPECT_TRUE(store->saveItemsFromArray({fnd::Value(item)}));
    return item;
}

void ShellStoreFixture::appDef(const std::string& id, const std::string& className, int sortOrder) {
    saveItem("AppDef", {{"gadgetId", fnd::Value(id)},
                        {"gadgetClass", fnd::Value(className)},
                        {"sortOrder", fnd::Value(sortOrder)}});
}

void ShellStoreFixture::definition(const std::string& defType, const std::string& key, const fnd::Dictionary& members) {
    // Counts across all tests of the process, so ids never repeat (DEF1, DEF2 and so on) and no
    // test can rely on a particular number.
    static int counter = 0;
    auto item = store->itemInstanceForTypeName("Definition");
    ASSERT_TRUE(item);
    item->header()->setClientId("DEF" + std::to_string(++counter));
    item->setValueForKey("defType", fnd::Value(defType));
    item->setValueForKey("type", fnd::Value(key));
    item->setValueForKey("definition", fnd::Value(members));
    store->updateDefinitionItem(item);
}

}  // namespace shelltest
