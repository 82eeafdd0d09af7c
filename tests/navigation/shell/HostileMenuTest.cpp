// Hostile application definitions through the shell's real loading path:
// "AppDef" items in the store as a sync leaves them, the gadget registry, the
// menu bar with its breadcrumb, and the hamburger menu driven by the finger.
#include <gtest/gtest.h>

#include <map>

#include "../NavigationShellFixture.h"
#include "navigation/TQKBreadCrumbView.h"
#include "navigation/TQKSubtitleTableViewCell.h"
#include "shell/TQKBreadcrumbLabel.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

using navtest::NavigationShellFixture;

namespace {

// One stored definition and what the menu makes of it.
struct HostileAppDefRow {
    const char* why;
    fnd::Dictionary fields;
    bool listed;           // in the shell's definitions, so a menu row
    std::string rowText;   // what that row shows
    bool opens;            // choosing the row shows its gadget
};

fnd::Dictionary hostileAppDef(const char* id, int sortOrder) {
    return {{"gadgetId", fnd::Value(id)},
            {"gadgetClass", fnd::Value("NavTestGadget")},
            {"label", fnd::Value(id)},
            {"hideInNavBar", fnd::Value(false)},
            {"sortOrder", fnd::Value(sortOrder)}};
}

fnd::Dictionary hostileWith(fnd::Dictionary fields, const char* key, fnd::Value value) {
    if (value.isNil())
        fields.erase(key);
    else
        fields[key] = std::move(value);
    return fields;
}

class HostileMenuTest : public NavigationShellFixture {
  protected:
    void SetUp() override {
        NavigationShellFixture::SetUp();
        if (HasFatalFailure()) return;
        // Each gadget shows a screen whose identity is the gadget's name.
        navtest::gadgetScreenMaker() = [this](const std::string& gadget) {
            return std::make_shared<navtest::RecordingEntry>(gadget, log, gadget);
        };
    }
    void saveAll(const std::vector<fnd::Dictionary>& definitions) {
        fnd::Array items;
        for (const auto& fields : definitions) {
            auto item = store->itemInstanceForTypeName("AppDef");
            for (const auto& [name, value] : fields) item->setValueForKey(name, value);
            items.emplace_back(item);
        }
        ASSERT_TRUE(store->saveItemsFromArray(items));
    }
    std::string topTitle() {
        auto stack = shell->mainNavigationController();
        auto* top = stack ? stack->topViewController() : nullptr;
        return top ? top->title() : std::string("<none>");
    }
    // The text of a gadget row, scrolled into view first.
    std::string menuRowText(ui::TableView& table, int row) {
        const auto path = fnd::IndexPath::forRow(row, 1);
        table.scrollToRow(path, ui::TableViewScrollPosition::Middle, false);
        table.layoutIfNeeded();
        auto* cell = table.cellForRow(path);
        return cell ? cell->textLabel().text() : std::string("<no cell>");
    }
};

TEST_F(HostileMenuTest, DefinitionsOfEveryWrongShapeGiveBlankInertRowsOrNone) {
    const fnd::Dictionary base = hostileAppDef("plain", 1);
    const std::vector<HostileAppDefRow> rows = {
        {"a sound definition", base, true, "plain", true},
        {"no label", hostileWith(hostileAppDef("nolabel", 50), "label", {}), true, "", false},
        {"an empty label", hostileWith(hostileAppDef("emptylabel", 51), "label", fnd::Value("")), true, "", true},
        // The store keeps a list given for a text field as its JSON text.
        {"a label that is a list", hostileWith(hostileAppDef("listlabel", 52), "label", fnd::Value(fnd::Array{})),
         true, "[]", true},
        {"no hideInNavBar", hostileWith(hostileAppDef("noflag", 53), "hideInNavBar", {}), false, "", false},
        {"hidden", hostileWith(hostileAppDef("hidden", 54), "hideInNavBar", fnd::Value(true)), false, "", false},
        {"an unregistered class", hostileWith(hostileAppDef("ghost", 55), "gadgetClass", fnd::Value("NoSuchGadget")),
         false, "", false},
        {"a class that is a number", hostileWith(hostileAppDef("numclass", 56), "gadgetClass", fnd::Value(7)), false,
         "", false},
        {"a class that is an object",
         hostileWith(hostileAppDef("objclass", 57), "gadgetClass", fnd::Value(fnd::Dictionary{})), false, "", false},
    };
    // Thirty sound rows between the first and the hostile ones, so the
    // hostile rows get cells the sound ones used before, and ten after them.
    std::vector<fnd::Dictionary> definitions;
    for (const auto& row : rows) definitions.push_back(row.fields);
    for (int sortOrder : {10, 60}) {
        for (int i = 0; i < (sortOrder == 10 ? 30 : 10); ++i) {
            const std::string id = "filler" + std::to_string(sortOrder + i);
            definitions.push_back(hostileAppDef(id.c_str(), sortOrder + i));
        }
    }
    ASSERT_NO_FATAL_FAILURE(saveAll(definitions));
    loadShell();
    ASSERT_EQ(topTitle(), "plain");
    auto menu = openHamburgerMenu();
    ASSERT_TRUE(menu);
    auto table = menu->tableView();
    const auto& listed = menu->appDefs();
    ASSERT_EQ(static_cast<int>(listed.size()), table->numberOfRows(1));
    // Read the rows bottom first, so every cell is a reused one.
    std::map<std::string, std::string> texts;
    for (int row = table->numberOfRows(1) - 1; row >= 0; --row)
        texts[listed[static_cast<std::size_t>(row)]->valueForKey("gadgetId").stringValue()] =
            menuRowText(*table, row);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string id = row.fields.at("gadgetId").stringValue();
        ASSERT_EQ(texts.count(id), row.listed ? 1u : 0u);
        if (!row.listed) continue;
        EXPECT_EQ(texts[id], row.rowText);
        std::size_t index = 0;
        while (listed[index]->valueForKey("gadgetId").stringValue() != id) ++index;
        tq::TQCGadgetController::sharedInstance()->showGadgetNamed("plain");
        settle();
        table->tapRow(fnd::IndexPath::forRow(static_cast<int>(index), 1));
        settle();
        EXPECT_EQ(topTitle(), row.opens ? id : std::string("plain"));
    }
}

TEST_F(HostileMenuTest, ThousandsOfDefinitionsAndAMegabyteLabelStayBoundedWork) {
    // The registry and the shell read the definitions once each, linearly,
    // mostly in the store. 2,000 are a menu far longer than the drawer shows
    // (the cells made stay under 60), so a list cut short, a cell per row or a
    // last row out of reach all still fail. A loaded machine may take longer
    // than the usual read limit over them.
    constexpr int kCount = 2000;
    const storetest::ScopedReadTimeLimit generous(600);
    const std::string huge(1 << 20, 'W');
    std::vector<fnd::Dictionary> definitions;
    definitions.reserve(kCount + 1);
    definitions.push_back(hostileWith(hostileAppDef("huge", 0), "label", fnd::Value(huge)));
    for (int i = 1; i <= kCount; ++i) {
        const std::string id = "g" + std::to_string(i);
        definitions.push_back(hostileAppDef(id.c_str(), i));
    }
    ASSERT_NO_FATAL_FAILURE(saveAll(definitions));
    loadShell();
    ASSERT_TRUE(fnd::testing::runUntil([&] { return shell->mainNavigationController() != nullptr; }, 60));
    ASSERT_EQ(topTitle(), "huge");
    ASSERT_EQ(shell->appDefs().size(), static_cast<std::size_t>(kCount + 1));

    // The screen names itself with the megabyte label: a crumb that does not
    // fit the bar is left out, as any crumb is; a short one comes back.
    auto stack = shell->mainNavigationController();
    auto crumbs = menuBar().breadCrumbView();
    tq::TQKBreadcrumbLabel::setBreadCrumbLabel(huge, *stack->viewControllers().back());
    EXPECT_TRUE(crumbs->breadCrumbButtons().empty());
    tq::TQKBreadcrumbLabel::setBreadCrumbLabel("Short", *stack->viewControllers().back());
    ASSERT_EQ(crumbs->breadCrumbButtons().size(), 1u);
    EXPECT_EQ(crumbs->breadCrumbButtons()[0]->title(ui::ControlStateNormal), std::optional<std::string>("Short"));

    auto menu = openHamburgerMenu();
    ASSERT_TRUE(menu);
    auto table = menu->tableView();
    ASSERT_EQ(table->numberOfRows(1), kCount + 1);
    EXPECT_EQ(menuRowText(*table, 0), huge);
    EXPECT_EQ(menuRowText(*table, kCount / 2), "g" + std::to_string(kCount / 2));
    // The menu has the drawer's size, so its last row can be scrolled to.
    EXPECT_EQ(table->bounds().width(), shell->leftDrawerContentView()->bounds().width());
    EXPECT_EQ(menuRowText(*table, kCount), "g" + std::to_string(kCount));
    EXPECT_LT(table->cellsMadeForTesting(), 60u);  // only the rows in view
    table->tapRow(fnd::IndexPath::forRow(kCount, 1));
    settle();
    EXPECT_EQ(topTitle(), "g" + std::to_string(kCount));
}

TEST_F(HostileMenuTest, ATargetPointingBackAtItsOwnScreenKeepsTheStackHistoryAndMapsBounded) {
    ASSERT_NO_FATAL_FAILURE(saveAll({hostileAppDef("self", 1), hostileAppDef("other", 2)}));
    loadShell();
    auto stack = shell->mainNavigationController();
    ASSERT_TRUE(stack);
    auto gadgets = tq::TQCGadgetController::sharedInstance();
    // Each showing makes a new screen of the same identity, which names
    // itself; it takes the place of the one before.
    for (int i = 0; i < 300; ++i) {
        gadgets->showGadgetNamed("self");
        tq::TQKBreadcrumbLabel::setBreadCrumbLabel("Self " + std::to_string(i), *stack->viewControllers().back());
        settle();
    }
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_EQ(stack->viewControllerHistory().size(), 1u);
    EXPECT_EQ(stack->labelsByViewController().size(), 1u);
    EXPECT_EQ(stack->leftConstraints().size(), 1u);
    EXPECT_EQ(stack->widthConstraints().size(), 1u);
    EXPECT_EQ(menuBar().labelForIndex(*menuBar().breadCrumbView(), 0), "Self 299");

    // Going to another screen and back, over and over: the history keeps one
    // entry per identity and the maps no more than the history.
    for (int i = 0; i < 100; ++i) {
        gadgets->showGadgetNamed("other");
        tq::TQKBreadcrumbLabel::setBreadCrumbLabel("Other", *stack->viewControllers().back());
        settle();
        stack->pop(false);
        settle();
    }
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_EQ(stack->viewControllerHistory().size(), 2u);
    EXPECT_LE(stack->labelsByViewController().size(), 2u);
    EXPECT_LE(stack->widthConstraints().size(), 2u);
    EXPECT_LE(stack->leftConstraints().size(), 2u);
    EXPECT_EQ(topTitle(), "self");
}

TEST_F(HostileMenuTest, AFunctionMapLabelThatYieldsNoTextLeavesTheViewsRowBlank) {
    ASSERT_NO_FATAL_FAILURE(saveAll({hostileAppDef("maps", 1)}));
    auto host = std::make_shared<navtest::MapsScreen>("maps", log);
    navtest::gadgetScreenMaker() = [host](const std::string&) { return host; };
    loadShell();
    auto menu = openHamburgerMenu();
    ASSERT_TRUE(menu);
    auto table = menu->tableView();
    const auto viewsRow = fnd::IndexPath::forRow(0, 0);
    auto subtitle = [&] {
        table->reloadData();
        table->layoutIfNeeded();
        auto* cell = dynamic_cast<tq::TQKSubtitleTableViewCell*>(table->cellForRow(viewsRow));
        return cell ? cell->subTitleLabel()->text() : std::string("<no cell>");
    };
    struct Row {
        const char* why;
        fnd::Value label;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {"no label", fnd::Value(), ""},
        {"a label that is a number", fnd::Value(5), ""},
        {"a label that is an object", fnd::Value(fnd::Dictionary{{"a", fnd::Value(1)}}), ""},
        {"a megabyte of text", fnd::Value("\"" + std::string(1 << 20, 'M') + "\""), std::string(1 << 20, 'M')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // A sound map first, so the row's cell has shown a name before.
        host->maps = {functionMap("Weekly", "\"Weekly\"")};
        ASSERT_EQ(subtitle(), "Weekly");
        auto map = functionMap("Hostile", "");
        map->setValueForKey("label", row.label);
        host->maps = {map};
        EXPECT_EQ(subtitle(), row.shown);
    }
}

}  // namespace
