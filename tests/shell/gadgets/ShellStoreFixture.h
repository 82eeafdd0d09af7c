#pragma once
// The shared store opened in a temporary folder with the schemas the shell
// reads (application definitions, users and roles, orders with their
// customers, grid definitions and their functions), a sync double whose user
// is "user", a fresh gadget registry and the test gadget classes registered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "foundation/ClassRegistry.h"
#include "foundation/FileLocations.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "shell/TQCGadget.h"
#include "shell/TQCGadgetController.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "store/frame/StoreFixture.h"

namespace shelltest {

inline const char* kShellAppDef = R"({"type":"AppDef","category":"config","fields":[
  {"name":"gadgetId","primary":true},{"name":"gadgetClass"},{"name":"sortOrder","dataType":"int"}]})";
inline const char* kShellUser = R"({"type":"User","category":"people","fields":[
  {"name":"userId","dataType":"string","primary":true},{"name":"lastName","dataType":"string"}]})";
inline const char* kShellSystemUser = R"({"type":"SystemUser","category":"people","fields":[
  {"name":"userId","dataType":"string","primary":true},{"name":"language","dataType":"string"},
  {"name":"validated","dataType":"boolean"},{"name":"lastName","dataType":"string"}]})";
inline const char* kShellRole = R"({"type":"Role","category":"config","fields":[
  {"name":"name","primary":true},{"name":"roleType"},
  {"name":"includeGadgets","dataType":"list"},{"name":"excludeGadgets","dataType":"list"},
  {"name":"writeableItemTypes","dataType":"list"},{"name":"readOnlyItemTypes","dataType":"list"},
  {"name":"excludeItemTypes","dataType":"list"}]})";
inline const char* kShellOrder = R"({"type":"Order","category":"sales","fields":[
  {"name":"code","primary":true},{"name":"status"},{"name":"customerNo"}]})";
inline const char* kShellCustomer = R"({"type":"Customer","category":"sales","fields":[
  {"name":"customerNo","primary":true},{"name":"name"}]})";
inline const char* kShellGridDef = R"({"type":"DataGridDef","category":"config","fields":[
  {"name":"dataGridDefId","primary":true},{"name":"functions","dataType":"jsonElement"}]})";
inline const char* kShellFunction = R"({"type":"Function","category":"config","fields":[
  {"name":"functionId","primary":true},{"name":"functionType"}]})";
inline const char* kShellDefinition = R"({"type":"Definition","category":"config","fields":[
  {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
  {"name":"definition","dataType":"string"}]})";
inline const char* kShellOrderToCustomer = R"({"name":"OrderToCustomer","fromType":"Order","toType":"Customer",
  "fromField":["customerNo"],"toField":["customerNo"]})";

// Records every call of the actions it registers.
struct ActionCall {
    std::string gadget, type, name;
    fnd::Value arguments, sender;
    std::optional<std::string> relation;
    bool onMainThread = false;
};

inline std::vector<ActionCall>& recordedActionCalls() {
    static std::vector<ActionCall> calls;
    return calls;
}

std::shared_ptr<tq::TQCGadgetAction> recordingAction(const std::string& gadget, const std::string& name,
                                                     bool answer = true);

// Gadgets whose actions record their calls: "list" and "reorder" for
// "Order" in the orders gadget, "list" and "visit" for "Customer" in the
// customers gadget.
class ShellOrdersGadget : public tq::TQCGadget {
  public:
    void setup() override;
    bool sawAppDefInSetup = false;
    int resets = 0;
    int shows = 0;
    void reset() override { ++resets; }
    void show() override { ++shows; }
};
class ShellCustomersGadget : public tq::TQCGadget {
  public:
    void setup() override;
    int shows = 0;
    void show() override { ++shows; }
};

class ShellStoreFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::shared_ptr<tq::TQMItem> saveItem(const std::string& type, const fnd::Dictionary& fields);
    void appDef(const std::string& id, const std::string& className, int sortOrder);
    // Registers a definition of the type under the key with the members.
    void definition(const std::string& defType, const std::string& key, const fnd::Dictionary& members);
    std::shared_ptr<tq::TQCGadgetController> registry() { return tq::TQCGadgetController::sharedInstance(); }
    void drain() {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }

    tqtest::TempDir dir{"shellstore"};
    std::shared_ptr<storetest::FakeSync> sync = std::make_shared<storetest::FakeSync>();
    std::shared_ptr<tq::TQMDataManager> store;
};

}  // namespace shelltest
