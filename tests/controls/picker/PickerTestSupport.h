/*
 * Builds a store with sample data and a visible window for each test, and clears the process-wide
 * state again afterwards. Setup goes from schemas through list settings and rows to the shared
 * controls and the window, so a picker made in the test body finds its data in place. The test
 * then puts the picker on screen, lets it settle, and reads the visible cells, the overlay or the
 * recorded delegate calls.
 */
#pragma once
// What the picker tests share: a real store in a temporary folder with
// customers, scan codes, an enumeration with a child enumeration, visits and
// the list settings ("cellDef") of customers and enumerations; a window that
// shows a picker inside a navigation controller; and small recorders.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/FilterScreenFactory.h"
#include "controls/ItemPickerSources.h"
#include "controls/TQKItemSelectViewController.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItemHeader.h"
#include "device/SystemSound.h"
#include "device/testing/CameraTesting.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/frame/StoreFixture.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Window.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQCLoadingViewManager.h"

namespace pickertest {

// Community, category and type together name a schema's table: Customer in sales of north is
// north_sales_Customer. The inserts below use these names in plain SQL, so a renamed type or field
// has to be changed there too.
inline const std::vector<const char*> kPickerSchemas = {
    R"({"type":"Customer","category":"sales","community":"north","fields":[
        {"name":"customerNo","dataType":"string","primary":true},{"name":"name","dataType":"string"},
        {"name":"city","dataType":"string"}]})",
    R"({"type":"ScanCode","category":"sales","community":"north","fields":[
        {"name":"itemType","dataType":"string"},{"name":"code","dataType":"string"},
        {"name":"itemId","dataType":"string"}]})",
    R"({"type":"Visit","category":"sales","community":"north","fields":[
        {"name":"visitId","dataType":"string","primary":true},{"name":"status","dataType":"string"}]})",
    R"({"type":"Enumeration","category":"enumeration","community":"north","fields":[
        {"name":"name","dataType":"string"},{"name":"element","dataType":"string"},
        {"name":"parent","dataType":"string"},{"name":"parentElement","dataType":"string"},
        {"name":"display","dataType":"string"},{"name":"sortOrder","dataType":"int"}]})",
    R"({"type":"Definition","category":"config","community":"north","fields":[
        {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
        {"name":"definition","dataType":"string"}]})",
};

// Cities of the fixture customers C-1 .. C-6, in customer order.
inline const std::vector<std::string> kCities = {"Springfield", "Riverton", "Lakeside",
                                                 "Riverton",    "Bayview",  "Lakeside"};

class PickerFixture : public storetest::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A failed ASSERT in the base setup returns from that function only, so without this check
        // the lines below would run on a half-made store. Derived fixtures repeat it.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kPickerSchemas));
        sync->synced = true;
        tq::TQMEnumeration::evictAllForTesting();
        cellDef("Customer",
                R"({"row1":"name","row2":"city","row3":"customerNo","orderBy":"name","searchOn":["name","city"]})");
        cellDef("Enumeration", R"({"row1":"display","row2":"element","searchOn":["display"]})");
        // With i = 2 this writes client id cust-3, number C-3, name Customer 3 and city Lakeside.
        // The client id has no entry among the columns because row adds h_clientId itself.
        for (std::size_t i = 0; i < kCities.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            ASSERT_NO_FATAL_FAILURE(row("north_sales_Customer",
                                        {"cust-" + n, "C-" + n, "Customer " + n, kCities[i]},
                                        {"customerNo", "name", "city"}));
        }
        // itemId holds the customer's client id, not its customerNo: this code leads to Customer 3
        // and the next one to Customer 5.
        ASSERT_NO_FATAL_FAILURE(row("north_sales_ScanCode", {"sc-1", "Customer", "4006381333931", "cust-3"},
                                    {"itemType", "code", "itemId"}));
        ASSERT_NO_FATAL_FAILURE(row("north_sales_ScanCode", {"sc-2", "Customer", "9999999999994", "cust-5"},
                                    {"itemType", "code", "itemId"}));
        // Status: Open, Closed, Pending (sort order 3, 1, 2); Stage is the
        // child enumeration: its members name a Status member as parent.
        ASSERT_NO_FATAL_FAILURE(enumeration("e1", "Status", "Open", "Open", 3, "", ""));
        ASSERT_NO_FATAL_FAILURE(enumeration("e2", "Status", "Closed", "Closed", 1, "", ""));
        ASSERT_NO_FATAL_FAILURE(enumeration("e3", "Status", "Pending", "Pending", 2, "", ""));
        // Open gets two Stage members, Pending one and Closed none, so a child list can be tried
        // with several, one or no entries.
        ASSERT_NO_FATAL_FAILURE(enumeration("e4", "Stage", "Draft", "Draft", 1, "Status", "Open"));
        ASSERT_NO_FATAL_FAILURE(enumeration("e5", "Stage", "Final", "Final", 2, "Status", "Open"));
        ASSERT_NO_FATAL_FAILURE(enumeration("e6", "Stage", "Parked", "Parked", 3, "Status", "Pending"));
        ASSERT_NO_FATAL_FAILURE(row("north_sales_Visit", {"v1", "V-1", "Closed"}, {"visitId", "status"}));
        ASSERT_NO_FATAL_FAILURE(row("north_sales_Visit", {"v2", "V-2", "Pending"}, {"visitId", "status"}));

        // A fixture with sources of its own must set them after this setup has run, as
        // ReplacedSearchTest does, or they are dropped here.
        tq::ItemPickerSources::setShared(nullptr);
        ui::testing::resetControllersForTesting();
        tq::LRPopoverManager::resetForTesting();
        tq::TQCLoadingViewManager::resetForTesting();
        dev::SystemSound::resetForTesting();
        window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 1024, 768));
        window->makeKeyAndVisible();
    }
    // Work is brought to an end before the things it may use are taken away: animations and queued
    // work finish, then the shared objects are reset, and the store goes last. The second drain
    // runs what background work posted during the wait.
    void TearDown() override {
        navigation.reset();
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        fnd::testing::drainMainQueue();
        ui::testing::resetControllersForTesting();
        tq::LRPopoverManager::resetForTesting();
        tq::TQCLoadingViewManager::resetForTesting();
        tq::ItemPickerSources::setShared(nullptr);
        tq::FilterScreenFactory::setScreenMaker({});
        dev::testing::resetCamera();
        dev::SystemSound::resetForTesting();
        ui::Application::shared().resetForTesting();
        tq::TQMEnumeration::evictAllForTesting();
        window.reset();
        StoreFixture::TearDown();
    }

    // The client id comes from the type, D-Customer for Customer, so a second call for a type
    // addresses the same definition. ScanningTest counts on this to put its own Customer settings
    // in place.
    void cellDef(const std::string& type, const std::string& json) {
        auto item = store->itemInstanceForTypeName("Definition");
        item->header()->setClientId("D-" + type);
        item->setValueForKey("defType", fnd::Value("cellDef"));
        item->setValueForKey("type", fnd::Value(type));
        item->setValueForKey("definition", fnd::Value(json));
        store->updateDefinitionItem(item);
    }
    // One row: client id first, then the values of the columns.
    void row(const std::string& table, const std::vector<std::string>& values, const std::vector<std::string>& columns) {
        // values needs exactly one entry more than columns. For Visit this gives "insert into
        // north_sales_Visit (h_clientId, visitId, status) values (?, ?, ?)": the first mark is the
        // client id's, and the loop adds one per column.
        std::string sql = "insert into " + table + " (h_clientId", marks = "?";
        for (const auto& c : columns) sql += ", " + c, marks += ", ?";
        fnd::Array args;
        for (const auto& v : values) args.push_back(fnd::Value(v));
        ASSERT_TRUE(write(sql + ") values (" + marks + ")", args)) << sql;
    }
    // Separate from row because sortOrder is bound as a number and a missing parent as null. Pass
    // empty strings for a top-level member; they are not stored as empty text.
    void enumeration(const std::string& id, const std::string& name, const std::string& element,
                     const std::string& display, int sortOrder, const std::string& parent,
                     const std::string& parentElement) {
        ASSERT_TRUE(write("insert into north_enumeration_Enumeration (h_clientId, name, element, display, sortOrder, "
                          "parent, parentElement) values (?, ?, ?, ?, ?, ?, ?)",
                          {fnd::Value(id), fnd::Value(name), fnd::Value(element), fnd::Value(display),
                           fnd::Value(sortOrder), parent.empty() ? fnd::Value::null() : fnd::Value(parent),
                           parentElement.empty() ? fnd::Value::null() : fnd::Value(parentElement)}));
    }

    // Puts the picker in a navigation controller at the window's root and
    // lets the first fetch settle.
    void show(const std::shared_ptr<tq::TQKItemSelectViewController>& picker) {
        navigation = std::make_shared<ui::NavigationController>(picker);
        ui::setRootViewController(*window, navigation);
        settle();
    }
    // The first drain may start background work, the wait lets that finish, and the second drain
    // runs what it posted back. Layout comes last so that the visible rows match the new data. The
    // wait's result is not checked, so tests must assert the state they expect.
    void settle() {
        fnd::testing::drainMainQueue();
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        ui::Animator::finishAllAnimations();
        window->layoutIfNeeded();
    }

    // The three row texts of every visible row, top to bottom.
    static std::vector<std::string> rowTexts(tq::TQKItemSelectViewController& picker, int tag = 100) {
        std::vector<std::string> out;
        auto table = picker.tableView();
        for (const auto& path : table->indexPathsForVisibleRows()) {
            auto* cell = table->cellForRow(path);
            auto* label = cell ? dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(tag)) : nullptr;
            out.push_back(label ? label->text() : "<none>");
        }
        return out;
    }
    static std::vector<std::string> names(const std::vector<std::shared_ptr<tq::TQMItem>>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item ? item->valueForKey("name").stringValue() : "<nil>");
        return out;
    }
    static bool overlayShown(tq::TQKItemSelectViewController& picker) {
        return tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(picker.view()) != nullptr;
    }

    std::shared_ptr<ui::Window> window;
    // Null until show is called; tests that set a root controller of their own leave it so.
    std::shared_ptr<ui::NavigationController> navigation;
};

// Hears the picker's delegate calls, in order, as "selected:<name>",
// "selectedItems:<n>" and "cancel".
class RecordingPickerDelegate : public tq::TQKItemSelectViewControllerDelegate {
  public:
    // The list is borrowed and must outlive the recorder. With cancel false the recorder says it
    // has no cancel method, so both kinds of delegate can be tried.
    explicit RecordingPickerDelegate(std::vector<std::string>& calls, bool cancel = true)
        : calls_(calls), cancel_(cancel) {}
    bool implementsSelectedItem() const override { return true; }
    void TQKItemSelectViewControllerSelectedItem(tq::TQKItemSelectViewController&,
                                                 const std::shared_ptr<tq::TQMItem>& item) override {
        // Entries start with "delegate:", so selecting Customer 3 adds "delegate:Customer 3" and a
        // choice of two items adds "delegate:2 items".
        calls_.push_back("delegate:" + (item ? item->valueForKey("name").stringValue() : std::string("<nil>")));
    }
    bool implementsSelectedItems() const override { return true; }
    void TQKItemSelectViewControllerSelectedItems(tq::TQKItemSelectViewController&,
                                                  const std::vector<std::shared_ptr<tq::TQMItem>>& items) override {
        calls_.push_back("delegate:" + std::to_string(items.size()) + " items");
    }
    bool implementsDidCancel() const override { return cancel_; }
    void TQKItemSelectViewControllerDidCancel(tq::TQKItemSelectViewController&) override {
        calls_.push_back("delegate:cancel");
    }

  private:
    std::vector<std::string>& calls_;
    bool cancel_;
};

}  // namespace pickertest
