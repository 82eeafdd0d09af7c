#pragma once
// The filters dataset synced for user alice into the shared store, dimensions
// loaded, and a key window for the screen under test: the common ground of
// the filter screen tests that run over a real sync.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextEntryViewController.h"
#include "datamodel/TQMDimension.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabase.h"
#include "ui/Animator.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace filterstest {

// While it lives, this thread's reads of one table fail (refused, as a
// broken file would fail them); every other statement runs.
class RefusedReads {
  public:
    RefusedReads(tq::TQMDataManager& store, std::string table) : db_(store.readOnlyDB()), table_(std::move(table)) {
        sqlite3_set_authorizer(db_->handle(), refuse, &table_);
    }
    ~RefusedReads() { sqlite3_set_authorizer(db_->handle(), nullptr, nullptr); }
    RefusedReads(const RefusedReads&) = delete;
    RefusedReads& operator=(const RefusedReads&) = delete;

  private:
    static int refuse(void* table, int action, const char* name, const char*, const char*, const char*) {
        return action == SQLITE_READ && name && *static_cast<std::string*>(table) == name ? SQLITE_DENY : SQLITE_OK;
    }
    std::shared_ptr<tq::SqlDatabase> db_;
    std::string table_;
};

class FilterOverSyncFixture : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "filters"; }
    std::pair<std::string, std::string> credentials() const override { return {"alice", "alice-pw"}; }

    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        tq::TQMDimension::initializeDimensions();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        fnd::testing::drainMainQueue();
        ui::testing::resetControllersForTesting();
        tq::TQMDimension::evictAllForTesting();
        LoopbackFixture::TearDown();
    }
    // Shows the screen as the root of a new navigation controller in the window.
    void showInNavigation(const std::shared_ptr<ui::ViewController>& screen) {
        navigation = std::make_shared<ui::NavigationController>(screen);
        ui::setRootViewController(*window, navigation);
        settle();
    }
    void settle() {
        ui::Animator::finishAllAnimations();
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        window->layoutIfNeeded();
    }
    ui::ViewController* top() { return navigation->topViewController(); }
    static void pressDone(ui::ViewController& screen) {
        ASSERT_FALSE(screen.navigationItem().rightItems().empty());
        ui::testing::press(*screen.navigationItem().rightItems().front());
    }
    // The item picker on top: once its `count` rows are in, taps the row of
    // the item whose "name" is `name`.
    void pickItemNamed(const std::string& name, int count) {
        auto* picker = dynamic_cast<tq::TQKItemSelectViewController*>(top());
        ASSERT_TRUE(picker);
        ASSERT_TRUE(fnd::testing::runUntil([&] {
            settle();
            return picker->tableView() && picker->tableView()->numberOfRows(0) == count;
        }));
        std::optional<fnd::IndexPath> found;
        for (int row = 0; row < count; ++row) {
            const auto path = fnd::IndexPath::forRow(static_cast<std::uint64_t>(row), 0);
            auto item = picker->results() ? picker->results()->objectForRowAtIndexPath(path) : nullptr;
            if (item && item->valueForKey("name").stringValue() == name) found = path;
        }
        ASSERT_TRUE(found) << name;
        picker->tableView()->tapRow(*found);
        settle();
    }
    // The number entry on top: types the text and presses Done.
    void enterNumber(const std::string& text) {
        auto* number = dynamic_cast<tq::TQKTextEntryViewController*>(top());
        ASSERT_TRUE(number);
        EXPECT_EQ(number->textField()->keyboardType(), ui::KeyboardType::NumberPad);
        ui::testing::Finger(*window).typeText(*number->textField(), text);
        ASSERT_NO_FATAL_FAILURE(pressDone(*number));
        settle();
    }
    // The text of each row of a section of a table screen, scrolled into view one by one.
    template <class TableScreen>
    std::vector<std::string> rowsOf(TableScreen& screen, int section) {
        std::vector<std::string> rows;
        auto table = screen.tableView();
        for (int row = 0; row < table->numberOfRows(section); ++row) {
            table->scrollToRow(fnd::IndexPath::forRow(row, section), ui::TableViewScrollPosition::Top, false);
            auto* cell = table->cellForRow(fnd::IndexPath::forRow(row, section));
            rows.push_back(cell ? cell->textLabel().text() : "<no cell>");
        }
        return rows;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
};

}  // namespace filterstest
