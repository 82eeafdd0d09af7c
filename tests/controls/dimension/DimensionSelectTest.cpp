/*
 * Runs the dimension selection end to end: members are inserted into a SQLite store, a select
 * manager pushes screens on a navigation controller, and the tests tap rows and buttons as a user
 * would. Members are read in the background, so a test first waits through topScreen() for the
 * expected number of them and only then looks at the screen. Results come back through the select
 * and completion blocks, whose calls the tests record and compare. The dimension and enumeration
 * caches are shared between tests and are emptied before and after each one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/TQKDimensionSelectManager.h"
#include "controls/TQKDimensionSelectViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "statements/StoreFixture.h"
#include "statements/TQMFilter.h"
#include "ui/Animator.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/TQKLabelWithButtonsCell.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::DimensionMember;
using tq::DimensionMembers;
using tq::TQKDimensionSelectManager;
using tq::TQKDimensionSelectViewController;
using tq::TQMDimension;

namespace {

// The table used in the inserts is named after community, category and type:
// north_dimension_Dimension. The inserts also fill h_clientId, a column that is not declared among
// these fields.
const char* kSelectDimensionSchema =
    R"({"type":"Dimension","community":"north","category":"dimension","fields":[
        {"name":"path","dataType":"string"},{"name":"display","dataType":"string"},
        {"name":"sortOrder","dataType":"int"},{"name":"description","dataType":"string"},
        {"name":"depth","dataType":"int"},{"name":"level","dataType":"string"},
        {"name":"parent","dataType":"string"}]})";
const char* kSelectEnumerationSchema =
    R"({"type":"Enumeration","community":"north","category":"enumeration","fields":[
        {"name":"name","dataType":"string"},{"name":"element","dataType":"string"},
        {"name":"parent","dataType":"string"},{"name":"parentElement","dataType":"string"},
        {"name":"display","dataType":"string"},{"name":"sortOrder","dataType":"int"}]})";

// A level is a path without member names, and a member's path adds its name in brackets. So
// /Geo/Region[North]/Country[Spain] is a member of the level /Geo/Region/Country.
const char* kRegionLevel = "/Geo/Region";
const char* kCountryLevel = "/Geo/Region/Country";
const char* kCityLevel = "/Geo/Region/Country/City";
const char* kSpainPath = "/Geo/Region[North]/Country[Spain]";

// Order and duplicates are kept, so comparing the result also checks the order of a selection.
std::vector<std::string> memberPaths(const DimensionMembers& members) {
    std::vector<std::string> paths;
    for (const auto& m : members) paths.push_back(tq::dimensionMemberPath(m));
    return paths;
}

// The store whose background reads, while `holding`, wait until the test
// sends them on, one by one in the order it wants; each then runs as usual
// and completes on the queue that sent it on.
class HeldReadsStore : public tqtest::SqliteStore {
  public:
    // While holding, neither function runs: both are stored as a pair, and the caller sees a read
    // that has not answered yet.
    void executeAsynch(std::function<void()> work, std::function<void()> completion) override {
        if (!holding) return SqliteStore::executeAsynch(std::move(work), std::move(completion));
        held.emplace_back(std::move(work), std::move(completion));
    }
    // Sends on the read held `index`-th (in the order the reads were asked for).
    void release(std::size_t index) { SqliteStore::executeAsynch(held.at(index).first, held.at(index).second); }

    // False during SetUp, so the reads made there run at once.
    bool holding = false;
    std::vector<std::pair<std::function<void()>, std::function<void()>>> held;  // main queue only
};

// Three levels: regions, their countries, and Spain's cities.
class DimensionSelectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Members cached from an earlier test belong to that test's store and must go before this
        // one is filled.
        TQMDimension::evictAllForTesting();
        tq::TQMEnumeration::evictAllForTesting();
        s.store->add(kSelectDimensionSchema);
        s.store->add(kSelectEnumerationSchema);
        // The schemas were added first because these tables come from them. sortOrder decides the
        // rows the tests rely on: Spain before France, Madrid before Sevilla. South and France
        // have no children, which makes them leaves next to North and Spain, which can be opened.
        ASSERT_TRUE(s.store->exec(
            "insert into north_dimension_Dimension (h_clientId, path, display, sortOrder, depth, level, parent) values "
            "('1', '/Geo', 'Geography', 1, 0, '/Geo', NULL),"
            "('2', '/Geo/Region[North]', 'North', 1, 1, '/Geo/Region', '/Geo'),"
            "('3', '/Geo/Region[South]', 'South', 2, 1, '/Geo/Region', '/Geo'),"
            "('4', '/Geo/Region[North]/Country[Spain]', 'Spain', 1, 2, '/Geo/Region/Country', '/Geo/Region[North]'),"
            "('5', '/Geo/Region[North]/Country[France]', 'France', 2, 2, '/Geo/Region/Country', "
            "'/Geo/Region[North]'),"
            "('6', '/Geo/Region[North]/Country[Spain]/City[Madrid]', 'Madrid', 1, 3, '/Geo/Region/Country/City', "
            "'/Geo/Region[North]/Country[Spain]'),"
            "('7', '/Geo/Region[North]/Country[Spain]/City[Sevilla]', 'Sevilla', 2, 3, '/Geo/Region/Country/City', "
            "'/Geo/Region[North]/Country[Spain]')"))
            << s.store->lastError;
        // Element and display differ on purpose: a row shows "Is closed", while the selected
        // member is identified by "Closed".
        ASSERT_TRUE(s.store->exec(
            "insert into north_enumeration_Enumeration (h_clientId, name, element, parent, parentElement, display, "
            "sortOrder) values ('e1', 'Status', 'Open', NULL, NULL, 'Is open', 1),"
            "('e2', 'Status', 'Closed', NULL, NULL, 'Is closed', 2)"))
            << s.store->lastError;
        s.sync->synced = true;
        TQMDimension::initializeDimensions();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        // `start` lies at the bottom of the stack, so finding it on top again means the select
        // screens have been popped.
        navigation = std::make_shared<ui::NavigationController>(start);
        ui::setRootViewController(*window, navigation);
        settle();
    }
    void TearDown() override {
        // Pending blocks run while the store and the screens still exist; the caches are emptied
        // after that.
        settle();
        TQMDimension::evictAllForTesting();
        tq::TQMEnumeration::evictAllForTesting();
    }
    void settle() {
        // This completes animations and queued blocks but does not wait for a background read,
        // which is why the tests poll with runUntil.
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
    }
    // The dimension screen on top once its members have loaded; with
    // `below`, one pushed over that screen.
    TQKDimensionSelectViewController& topScreen(std::size_t members, const ui::ViewController* below = nullptr,
                                                double timeoutSeconds = 5) {
        TQKDimensionSelectViewController* screen = nullptr;
        const bool loaded = fnd::testing::runUntil([&] {
            settle();
            // Looked up anew in each round, since the awaited screen may be pushed only while the
            // loop is running.
            screen = dynamic_cast<TQKDimensionSelectViewController*>(navigation->topViewController());
            // Several levels here have two members, so the count alone can't tell a new screen
            // from the one it was opened from. Without `below` the wait could end on the old
            // screen before the push has happened.
            return screen && screen != below && screen->dimensions().size() == members;
        }, timeoutSeconds);
        EXPECT_TRUE(loaded) << "no screen with " << members << " members on top";
        return *screen;
    }
    void tapMember(TQKDimensionSelectViewController& screen, const std::string& display) {
        const auto& members = screen.dimensions();
        for (std::size_t row = 0; row < members.size(); ++row) {
            if (tq::dimensionMemberDisplay(members[row]) != display) continue;
            // The row number equals the index in dimensions(). The tap can change the list that
            // `members` refers to, so the loop is left right after it. With equal display texts
            // the first row is tapped.
            screen.memberTableView()->tapRow(fnd::IndexPath::forRow(row, 0));
            return;
        }
        ADD_FAILURE() << "no member " << display;
    }
    ui::Button& levelButton(TQKDimensionSelectViewController& screen, std::size_t index) {
        // The buttons sit in the single cell of the level table, with Clear at index 0 and Select
        // All at 1. The cell is fetched and laid out on each call, so a reload between two presses
        // does no harm.
        auto* cell = dynamic_cast<tq::TQKLabelWithButtonsCell*>(
            screen.levelTableView()->cellForRow(fnd::IndexPath::forRow(0, 0)));
        EXPECT_NE(cell, nullptr);
        cell->layoutIfNeeded();
        EXPECT_GT(cell->buttons().size(), index);
        return *cell->buttons()[index];
    }

    // Members are destroyed in reverse order, so the navigation controller and the window are
    // released before the store that their screens read from.
    uikittest::ScopedScreens screens;
    tqtest::BasicInstalledStore<HeldReadsStore> s;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> start = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::NavigationController> navigation;
    std::vector<std::string> selectedCalls;
    std::vector<std::vector<std::string>> completions;
};

TEST_F(DimensionSelectTest, MultipleSelectionDrillsDownAndFinishesWithTheLeavesInOrder) {
    auto manager = std::make_shared<TQKDimensionSelectManager>(navigation);
    // The select block records how many members are chosen at each call, the completion block
    // records their paths.
    auto first = manager->selectDimensionsForLevels(
        {kRegionLevel}, nullptr,
        [this](const DimensionMembers& selected) { selectedCalls.push_back(std::to_string(selected.size())); },
        [this](const DimensionMembers& selected) { completions.push_back(memberPaths(selected)); });
    ASSERT_NE(first, nullptr);
    manager.reset();  // the screens keep it alive

    auto& regions = topScreen(2);
    EXPECT_EQ(regions.levelTableView()->cellForRow(fnd::IndexPath::forRow(0, 0))->textLabel().text(), "Region");
    // North has countries below it, so its row offers to open instead of being chosen.
    EXPECT_EQ(regions.memberTableView()->cellForRow(fnd::IndexPath::forRow(0, 0))->accessoryType(),
              ui::TableViewCellAccessory::DisclosureIndicator);
    tapMember(regions, "North");
    auto& countries = topScreen(2, &regions);
    EXPECT_EQ(countries.pathText(), "North: /Geo/Region[North]");
    // The next level comes from the children of the tapped member: opening /Geo/Region[North]
    // leads to /Geo/Region/Country.
    EXPECT_EQ(countries.levels(), (std::vector<std::string>{kCountryLevel}));
    tapMember(countries, "Spain");
    auto& cities = topScreen(2, &countries);
    // Tapped against the row order, so that the final result can show whether it follows the taps
    // or the rows.
    tapMember(cities, "Sevilla");
    tapMember(cities, "Madrid");
    // Opening a member calls the block too, with nothing chosen yet: "0" for North, "0" for Spain,
    // then "1" for Sevilla and "2" for Madrid.
    EXPECT_EQ(selectedCalls, (std::vector<std::string>{"0", "0", "1", "2"}));
    EXPECT_EQ(cities.memberTableView()->cellForRow(fnd::IndexPath::forRow(0, 0))->accessoryType(),
              ui::TableViewCellAccessory::Checkmark);

    // Back on the countries, Spain shows as chosen: a descendant is selected.
    navigation->pop(false);
    settle();
    ASSERT_EQ(navigation->topViewController(), &countries);
    auto* spain = countries.memberTableView()->cellForRow(fnd::IndexPath::forRow(0, 0));
    ASSERT_NE(spain, nullptr);
    EXPECT_EQ(spain->textLabel().text(), "Spain");
    EXPECT_EQ(spain->backgroundColor(), countries.selectBackgroundColor());
    EXPECT_EQ(countries.selectBackgroundColor(), gfx::Color::rgba(200.0 / 255, 250.0 / 255, 212.0 / 255));
    // Row 1 is France, which has nothing selected below it and keeps the plain background.
    EXPECT_EQ(countries.memberTableView()->cellForRow(fnd::IndexPath::forRow(1, 0))->backgroundColor(),
              gfx::Color::white(1));

    // Done is pressed on the countries, not on the cities where the choice was made. The result
    // still holds the two cities in tap order, without Spain itself, and the whole chain of
    // screens is popped.
    countries.donePressed(nullptr);
    settle();
    EXPECT_EQ(completions, (std::vector<std::vector<std::string>>{
                               {"/Geo/Region[North]/Country[Spain]/City[Sevilla]",
                                "/Geo/Region[North]/Country[Spain]/City[Madrid]"}}));
    EXPECT_EQ(navigation->topViewController(), start.get());
}

TEST_F(DimensionSelectTest, DoneOnAnOpenedMemberWithNothingBelowSelectsIt) {
    auto manager = std::make_shared<TQKDimensionSelectManager>(navigation);
    manager->selectDimensionsForLevels({kRegionLevel}, nullptr, nullptr,
                                       [this](const DimensionMembers& selected) {
                                           completions.push_back(memberPaths(selected));
                                       });
    auto& regions = topScreen(2);
    tapMember(regions, "North");
    auto& countries = topScreen(2, &regions);
    // Nothing is chosen at this point. The screen was opened from North, so Done falls back to
    // that member instead of returning an empty list.
    countries.donePressed(nullptr);
    settle();
    EXPECT_EQ(completions, (std::vector<std::vector<std::string>>{{"/Geo/Region[North]"}}));
    EXPECT_EQ(navigation->topViewController(), start.get());
}

TEST_F(DimensionSelectTest, SelectAllTwiceRepeatsNothingAndClearEmptiesTheLevel) {
    auto manager = std::make_shared<TQKDimensionSelectManager>(navigation);
    // The parent limits the level to the cities of Spain, so the screen can open on the third
    // level directly.
    manager->selectDimensionsForLevels({kCityLevel}, TQMDimension::dimensionForPath(kSpainPath),
                                       [this](const DimensionMembers&) { selectedCalls.push_back("tap"); }, nullptr);
    auto& cities = topScreen(2);
    EXPECT_EQ(levelButton(cities, 0).title(), "Clear");
    EXPECT_EQ(levelButton(cities, 1).title(), "Select All");
    levelButton(cities, 1).sendActions(ui::ControlEventTouchUpInside);
    levelButton(cities, 1).sendActions(ui::ControlEventTouchUpInside);
    // Paths and members are checked separately, because a repeat could slip into either of the two
    // lists.
    EXPECT_EQ(manager->selectedDimensionPaths().size(), 2u);
    EXPECT_EQ(manager->selectedDimensions().size(), 2u);
    // North was never chosen itself; it counts as selected because the two cities lie below its
    // path.
    EXPECT_TRUE(manager->isLevelSelected("/Geo/Region[North]"));
    levelButton(cities, 0).sendActions(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(manager->selectedDimensionPaths().empty());
    EXPECT_TRUE(selectedCalls.empty()) << "Select All and Clear call no block";
}

TEST_F(DimensionSelectTest, SingleSelectionFinishesOnTheFirstTap) {
    struct SingleCase {
        std::string level;
        std::string parent;
        std::size_t members;
        std::string tapped;
        std::string expected;
    };
    // One case is a dimension level with a parent, the other an enumeration, where an empty parent
    // is passed on as null. The row is found by its display text, but the result carries the path
    // or the element: tapping "Is closed" gives "Closed".
    const std::vector<SingleCase> cases = {
        {kCityLevel, kSpainPath, 2, "Madrid", "/Geo/Region[North]/Country[Spain]/City[Madrid]"},
        {"Status", "", 2, "Is closed", "Closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // `completions` belongs to the fixture and outlives a round, so it is emptied here;
        // `picks` is new each time.
        completions.clear();
        std::vector<std::string> picks;
        auto manager = std::make_shared<TQKDimensionSelectManager>(navigation);
        manager->selectDimensionForLevel(
            c.level, c.parent.empty() ? nullptr : TQMDimension::dimensionForPath(c.parent),
            [&picks](const DimensionMember& member) { picks.push_back(tq::dimensionMemberPath(member)); },
            [this](const DimensionMember& member) {
                // A completion without a member is recorded as "none", so it shows up as a
                // mismatch and no path is asked of a null member.
                completions.push_back({member ? tq::dimensionMemberPath(member) : "none"});
            });
        auto& screen = topScreen(c.members);
        EXPECT_TRUE(screen.multiSelectDisabled());
        tapMember(screen, c.tapped);
        settle();
        // The single tap calls both blocks, each exactly once and with the same member, and no
        // Done is needed.
        EXPECT_EQ(picks, (std::vector<std::string>{c.expected}));
        EXPECT_EQ(completions, (std::vector<std::vector<std::string>>{{c.expected}}));
        EXPECT_EQ(navigation->topViewController(), start.get());
    }
}

TEST_F(DimensionSelectTest, LabelledLevelsNeedOneLabelPerLevel) {
    auto manager = std::make_shared<TQKDimensionSelectManager>(navigation);
    // Two levels with one label are refused: the result is null and no screen is pushed.
    EXPECT_EQ(manager->selectDimensionsForLevels({kRegionLevel, kCountryLevel}, std::vector<std::string>{"Regions"},
                                                 nullptr, nullptr),
              nullptr);
    // The counts agree here, zero and zero, but an empty list of levels is refused as well.
    EXPECT_EQ(manager->selectDimensionsForLevels({}, std::vector<std::string>{}, nullptr, nullptr), nullptr);
    settle();
    EXPECT_EQ(navigation->topViewController(), start.get());

    auto list = manager->selectDimensionsForLevels({kRegionLevel, kCountryLevel},
                                                   std::vector<std::string>{"Regions", "Countries"}, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    settle();
    auto* texts = dynamic_cast<tq::TQKTextSelectViewController*>(navigation->topViewController());
    ASSERT_NE(texts, nullptr);
    manager.reset();  // the list keeps it alive
    // Row 1 stands for the second level, so the screen that follows must list countries. No parent
    // was given, and Spain and France are the only countries, hence two members.
    texts->tableView()->tapRow(fnd::IndexPath::forRow(1, 0));
    auto& screen = topScreen(2, texts);
    EXPECT_EQ(screen.levels(), (std::vector<std::string>{kCountryLevel}));
}

TEST_F(DimensionSelectTest, PopoverVariantHandsOverTheTappedMemberAndCloses) {
    // The popover manager is shared by the process, so it is reset before the test and again at
    // its end.
    tq::LRPopoverManager::resetForTesting();
    std::vector<std::string> chosen;
    auto manager = TQKDimensionSelectManager::presentDimensionSelectWithLevel(
        kRegionLevel, fnd::Rect(10, 100, 20, 20), start->view(), 15,
        [&chosen](const DimensionMember& member) { chosen.push_back(member ? tq::dimensionMemberPath(member) : "none"); });
    settle();
    const auto popovers = ui::testing::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    // The popover has a navigation controller of its own. topScreen() looks at the fixture's
    // controller, so this test has to find the screen and wait for its members itself.
    auto* inner = dynamic_cast<ui::NavigationController*>(popovers[0].content.get());
    ASSERT_NE(inner, nullptr);
    auto* screen = dynamic_cast<TQKDimensionSelectViewController*>(inner->topViewController());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(fnd::testing::runUntil([&] {
        settle();
        return screen->dimensions().size() == 2;
    }));
    EXPECT_EQ(screen->preferredContentSize().height, 1000);
    // South has no countries, so the tap chooses it; with North the tap could open the next level
    // instead.
    tapMember(*screen, "South");
    settle();
    EXPECT_EQ(chosen, (std::vector<std::string>{"/Geo/Region[South]"}));
    EXPECT_TRUE(ui::testing::visiblePopovers().empty());
    tq::LRPopoverManager::resetForTesting();
}

TEST_F(DimensionSelectTest, PreloadingResolvesPathsAndKeepsRecordedOnes) {
    auto manager = std::make_shared<TQKDimensionSelectManager>(navigation);
    // The array may hold paths or members: Spain comes as a path here and as a member in the
    // second call.
    manager->loadSelectedDimensions(fnd::Array{fnd::Value(kSpainPath)});
    manager->loadSelectedDimensions(
        fnd::Array{fnd::Value("/Geo/Region[South]"), fnd::Value(TQMDimension::dimensionForPath(kSpainPath))});
    // The members follow the array of the second call, South and then Spain. The paths keep what
    // was recorded before and append only what is new: [Spain] becomes [Spain, South], without a
    // second Spain.
    EXPECT_EQ(memberPaths(manager->selectedDimensions()),
              (std::vector<std::string>{"/Geo/Region[South]", kSpainPath}));
    EXPECT_EQ(manager->selectedDimensionPaths(), (std::vector<std::string>{kSpainPath, "/Geo/Region[South]"}));
    manager->removeAllSelectedDimensions();
    EXPECT_TRUE(manager->selectedDimensionPaths().empty());
}

// Members as a sync leaves them are outside input. Each level is opened on
// its own screen, which must come up with its members, show sane texts, and
// drill only into real children: a member that names itself or its own
// descendant as parent is not offered as something to open.
TEST_F(DimensionSelectTest, HostileMembersComeUpWithSaneRowsAndNeverOpenThemselves) {
    // 2 to the power of 20, so 1,048,576 characters.
    const std::string longName(std::size_t(1) << 20, 'x');
    // SQLite stores a value that does not convert to the column's type as it is, so 'abc' and 'x'
    // really end up in the integer columns. The other rows have a missing or empty display, a path
    // without its closing bracket, a member that is its own parent, and two members that are each
    // other's parent.
    ASSERT_TRUE(s.store->exec(
        "insert into north_dimension_Dimension (h_clientId, path, display, sortOrder, depth, level, parent) values "
        "('o1', '/Geo/Odd[NoName]', NULL, 1, 1, '/Geo/Odd', '/Geo'),"
        "('o2', '/Geo/Odd[Blank]', '', 2, 1, '/Geo/Odd', '/Geo'),"
        "('o3', '/Geo/Odd[Number]', 42, 'abc', 'x', '/Geo/Odd', '/Geo'),"
        "('o4', '/Geo/Odd[', 'Unclosed', NULL, NULL, '/Geo/Odd', NULL),"
        "('l1', '/Geo/Loop[Self]', 'Self', 1, 1, '/Geo/Loop', '/Geo/Loop[Self]'),"
        "('r1', '/Geo/Ring[A]', 'A', 1, 1, '/Geo/Ring', '/Geo/Ring[B]'),"
        "('r2', '/Geo/Ring[B]', 'B', 2, 1, '/Geo/Ring', '/Geo/Ring[A]')"))
        << s.store->lastError;
    ASSERT_TRUE(s.store->exec("insert into north_dimension_Dimension (h_clientId, path, display, sortOrder, depth, "
                              "level, parent) values ('g1', '/Geo/Long[Word]', '" +
                              longName + "', 1, 1, '/Geo/Long', '/Geo')"))
        << s.store->lastError;

    struct HostileCase {
        std::string name;
        std::string level;
        std::vector<std::string> displays;  // in row order
        std::string tapped;                 // a member to tap: it is chosen, not opened
    };
    // The odd rows appear in SQLite's sort order for sortOrder: NULL first, then the numbers 1 and
    // 2, then the text 'abc'. That gives Unclosed, NoName, Blank, 42. A NULL or empty display is
    // replaced by the name in the path's brackets, so /Geo/Odd[Blank] shows "Blank".
    const std::vector<HostileCase> cases = {
        {"no members", "/Geo/Nothing", {}, ""},
        {"odd fields", "/Geo/Odd", {"Unclosed", "NoName", "Blank", "42"}, "42"},
        {"its own parent", "/Geo/Loop", {"Self"}, "Self"},
        {"a parent cycle", "/Geo/Ring", {"A", "B"}, "B"},
        {"a megabyte name", "/Geo/Long", {longName}, longName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completions.clear();
        auto manager = std::make_shared<TQKDimensionSelectManager>(navigation);
        manager->selectDimensionsForLevels({c.level}, nullptr, nullptr, [this](const DimensionMembers& selected) {
            completions.push_back(memberPaths(selected));
        });
        auto& screen = topScreen(c.displays.size());
        auto table = screen.memberTableView();
        std::vector<std::string> shown;
        for (std::size_t row = 0; row < c.displays.size(); ++row) {
            auto* cell = table->cellForRow(fnd::IndexPath::forRow(row, 0));
            ASSERT_NE(cell, nullptr);
            shown.push_back(cell->textLabel().text());
            // None of these members has a real child, and the loop and the ring must not pass for
            // one.
            EXPECT_NE(cell->accessoryType(), ui::TableViewCellAccessory::DisclosureIndicator) << row;
        }
        EXPECT_EQ(shown, c.displays);
        // Rendering makes the cells draw their texts, the megabyte name included; the picture must
        // still come out at the window's width.
        EXPECT_EQ(ui::Renderer::imageOf(*window).size().width, window->bounds().size.width);
        if (!c.tapped.empty()) {
            tapMember(screen, c.tapped);
            settle();
            EXPECT_EQ(navigation->topViewController(), &screen) << "a tap chooses, it does not open";
            EXPECT_EQ(manager->selectedDimensions().size(), 1u);
        }
        screen.donePressed(nullptr);
        settle();
        ASSERT_EQ(completions.size(), 1u);
        // Done completes once even when nothing was chosen. These screens were not opened from a
        // member, so there is none to fall back on and the list is empty.
        EXPECT_EQ(completions[0].size(), c.tapped.empty() ? 0u : 1u);
        EXPECT_EQ(navigation->topViewController(), start.get());
    }
}

// A level of 10,000 members comes up, and Select All then Clear over all
// of them are each one pass, not one per member.
TEST_F(DimensionSelectTest, TenThousandMembersSelectAndClearInOnePass) {
    constexpr std::size_t kMany = 10000;
    // The recursive query counts i from 1 to 10,000 and derives each row from it: i = 7777 gives
    // the path /Geo/Many[7777], the display "Member 7777" and the sort order 7777. Row 0 is
    // therefore "Member 1".
    ASSERT_TRUE(s.store->exec(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < " + std::to_string(kMany) +
        ") insert into north_dimension_Dimension (h_clientId, path, display, sortOrder, depth, level, parent) "
        "select 'm' || i, '/Geo/Many[' || i || ']', 'Member ' || i, i, 1, '/Geo/Many', '/Geo' from n"))
        << s.store->lastError;
    auto manager = std::make_shared<TQKDimensionSelectManager>(navigation);
    manager->selectDimensionsForLevels({"/Geo/Many"}, nullptr, nullptr, nullptr);
    // Reading and decoding the members takes a while under the sanitizers.
    auto& screen = topScreen(kMany, nullptr, 120);
    // A failed wait in topScreen() is only reported and the test goes on, so the count is asserted
    // here before the rows are used.
    ASSERT_EQ(screen.dimensions().size(), kMany);
    EXPECT_EQ(screen.memberTableView()->cellForRow(fnd::IndexPath::forRow(0, 0))->textLabel().text(), "Member 1");
    // Index 1 is Select All, and index 0 further down is Clear.
    levelButton(screen, 1).sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(manager->selectedDimensionPaths().size(), kMany);
    EXPECT_TRUE(manager->isPathSelected("/Geo/Many[7777]"));
    levelButton(screen, 0).sendActions(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(manager->selectedDimensionPaths().empty());
    EXPECT_TRUE(manager->selectedDimensions().empty());

    // A stored selection of as many paths is taken in one pass too.
    manager->loadSelectedDimensions(tq::dimensionMembersArray(screen.dimensions()));
    // The selection was empty after Clear, so these paths come from the loaded array alone.
    EXPECT_EQ(manager->selectedDimensionPaths().size(), kMany);
}

// The level is changed while the first level's members are still read: the
// overlay stays until the new level's members are in, and the first level's
// answer, early or late, changes nothing.
TEST_F(DimensionSelectTest, AReplacedLevelsAnswerNeitherShowsItsMembersNorTakesTheOverlay) {
    fnd::testing::ScopedManualClock clock;
    // Both orders of arrival are played through: the replaced read may answer before the current
    // one or after it.
    for (const bool replacedFirst : {true, false}) {
        SCOPED_TRACE(replacedFirst ? "the replaced level answers first" : "the replaced level answers last");
        s.store->held.clear();
        // Set before the push, because showing the screen starts the first read and that one must
        // be caught.
        s.store->holding = true;
        auto screen = std::make_shared<TQKDimensionSelectViewController>();
        // The screen is used without a manager. With two levels it starts by reading the first,
        // the regions.
        screen->setLevels({kRegionLevel, kCountryLevel});
        navigation->push(screen, false);
        settle();
        ASSERT_EQ(s.store->held.size(), 1u) << "the first level is being read";
        screen->loadMembersForLevel(kCountryLevel);
        // held[0] is now the read of the regions, held[1] that of the countries that replaced it.
        ASSERT_EQ(s.store->held.size(), 2u);
        // Switched off before the answers, so a read that follows from them goes through instead
        // of being held.
        s.store->holding = false;
        const auto overlay = [&] {
            return tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(screen->memberTableView()) != nullptr;
        };
        const auto answer = [&](std::size_t read) {
            s.store->release(read);
            // The read runs in the background: first wait until it is done, then let its
            // completion run on the main queue. A failed assertion here leaves only the lambda,
            // not the test.
            ASSERT_TRUE(fnd::testing::waitUntilIdle());
            settle();
        };
        ASSERT_TRUE(overlay());

        // In the first round read 0, the regions, answers first, and the overlay and the empty
        // list must stay as they are. In the second round read 1 answers first, and the late
        // regions must not replace the countries.
        answer(replacedFirst ? 0 : 1);
        if (replacedFirst) {
            EXPECT_TRUE(overlay()) << "the overlay waits for the country level";
            EXPECT_TRUE(screen->dimensions().empty());
        }
        answer(replacedFirst ? 1 : 0);
        EXPECT_FALSE(overlay());
        // Regions and countries both have two members, so the paths are compared; a count would
        // not notice the wrong level.
        EXPECT_EQ(memberPaths(screen->dimensions()),
                  (std::vector<std::string>{kSpainPath, "/Geo/Region[North]/Country[France]"}));
        EXPECT_EQ(screen->memberTableView()->numberOfRows(0), 2);
        navigation->popToRoot(false);
        settle();
        s.store->held.clear();
    }
}

// The member search takes a typed text as characters, the library's wildcard
// marker included; one the store cannot match (a NUL, a pattern past its
// limit) is read not at all, and the screen says why instead of showing an
// empty level; the next search lists members again.
TEST_F(DimensionSelectTest, ATypedSearchIsMatchedAsWrittenOrRefusedWithItsReason) {
    auto manager = std::make_shared<TQKDimensionSelectManager>(navigation);
    ASSERT_NE(manager->selectDimensionsForLevels({kRegionLevel}, nullptr, nullptr, nullptr), nullptr);
    auto& regions = topScreen(2);
    auto bar = regions.searchBar();
    ASSERT_NE(bar, nullptr);
    struct Case {
        const char* what;
        std::string typed;
        std::vector<std::string> members;
        std::string notice;
    };
    // "ort" occurs in North but not in South. The marker is looked for literally and matches
    // nothing, which is an empty answer without a notice. The length 7 takes in the NUL in the
    // middle and the literal's closing one; without it the string would end at "Nor" and find
    // North. 50,001 bytes is one more than SQLite's default limit for a LIKE pattern.
    const Case cases[] = {
        {"a word", "ort", {"North"}, ""},
        {"the wildcard marker", "~_MATCH_WILDCARD_~", {}, ""},
        {"a NUL", std::string("Nor\0th", 7), {}, tq::TQMFilter::kTypedTextHoldsNul},
        {"50,001 bytes", std::string(50001, 'o'), {}, tq::TQMFilter::kTypedTextTooLong},
        {"another word", "Sou", {"South"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A level of two members first, so each search's answer is seen to land.
        bar->setText("");
        // An empty text lists both regions again, also after a refused search.
        regions.searchController()->searchButtonClicked(*bar);
        ASSERT_TRUE(fnd::testing::runUntil([&] {
            settle();
            return regions.dimensions().size() == 2;
        }, 5));
        bar->setText(c.typed);
        regions.searchController()->searchButtonClicked(*bar);
        // The list goes from two members to the expected count, which no case sets to two, so the
        // wait can't end on the previous answer.
        EXPECT_TRUE(fnd::testing::runUntil([&] {
            settle();
            return regions.dimensions().size() == c.members.size();
        }, 5));
        std::vector<std::string> shown;
        for (const auto& m : regions.dimensions()) shown.push_back(tq::dimensionMemberDisplay(m));
        EXPECT_EQ(shown, c.members);
        // The notice tells a refused search from one that found nothing, as both leave the list
        // empty. It must also be gone again when "Sou" follows the refused texts.
        EXPECT_EQ(regions.searchNotice(), c.notice);
    }
}

}  // namespace
