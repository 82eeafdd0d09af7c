#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PickerTestSupport.h"
#include "controls/TQKEnumerationSelectViewController.h"
#include "controls/TQKPickerViewController.h"
#include "ui/Renderer.h"
#include "ui/testing/Finger.h"

using tq::TQKEnumerationSelectViewController;
using tq::TQKItemSelectViewController;

namespace {

// Definitions, members and rows as a sync leaves them are outside input:
// the picker screens come up with sane rows whatever they hold.
class HostilePickerTest : public pickertest::PickerFixture {
  protected:
    // The first eight row texts, section after section, label by label.
    static std::vector<std::string> hostileTexts(TQKItemSelectViewController& picker, int tag) {
        std::vector<std::string> out;
        auto table = picker.tableView();
        for (int section = 0; section < table->numberOfSections() && out.size() < 8; ++section) {
            const int rows = table->numberOfRows(section);
            for (int row = 0; row < rows && out.size() < 8; ++row) {
                auto* cell = table->cellForRow(fnd::IndexPath{std::size_t(section), std::size_t(row)});
                auto* label = cell ? dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(tag)) : nullptr;
                out.push_back(label ? label->text() : "<none>");
            }
        }
        return out;
    }
    // Searches for the text as a person does: type it, press Search.
    void hostileSearch(TQKItemSelectViewController& picker, const std::string& text) {
        auto bar = picker.searchBar();
        ASSERT_TRUE(bar->becomeFirstResponder());
        ui::testing::Finger finger(*window);
        finger.typeText(bar->searchField(), text);
        finger.pressReturn(bar->searchField());
        settle();
    }
    void drawn() {
        const gfx::Image picture = ui::Renderer::imageOf(*window);
        EXPECT_EQ(picture.size().width, window->bounds().size.width);
    }
};

// The customers' list settings ("cellDef") in every bad shape: each comes
// up with the six customers, draws, and searches.
TEST_F(HostilePickerTest, HostileListSettingsStillListTheItems) {
    struct Case {
        std::string name;
        std::string cellDef;
        std::string firstRow;  // the first row's first text
    };
    const std::vector<Case> cases = {
        {"empty", "{}", ""},
        {"not an object", "[1,2,3]", ""},
        {"not JSON", "{row1: name", ""},
        {"null", "null", ""},
        {"wrong types",
         R"({"row1":{"a":1},"row2":[1,2],"row3":null,"orderBy":7,"showIndexList":"maybe","filterGroups":{"x":1},
             "scannable":"no","searchOn":5})",
         ""},
        {"junk filter groups",
         R"({"row1":"name","filterGroups":[1,null,{"iconMap":[]},{"iconMap":{"active":5,"inactive":{"a":1}}}],
             "scannable":true,"searchOn":[1,null,{"f":2}]})",
         "Customer 1"},
        {"unknown statements", R"({"row1":"nosuch(name","row2":"Missing.field.deep","unknownKey":{"deep":[[]]}})",
         ""},
        // A number is written as text and evaluated: no field is named so.
        {"a number as statement", R"({"row1":42})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cellDef("Customer", c.cellDef);
        auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
        show(picker);
        ASSERT_TRUE(picker->results());
        EXPECT_EQ(picker->results()->count(), 6);
        const auto texts = hostileTexts(*picker, 100);
        ASSERT_EQ(texts.size(), 6u);
        EXPECT_EQ(texts[0], c.firstRow);
        EXPECT_FALSE(overlayShown(*picker));
        drawn();
        // Unknown accessory buttons do nothing.
        picker->searchBarButtonPressedWithName(*picker->searchBar(), *picker->view(), "noSuchButton");
        ASSERT_NO_FATAL_FAILURE(hostileSearch(*picker, "Lakeside"));
        EXPECT_FALSE(overlayShown(*picker));
        EXPECT_LE(picker->results()->count(), 6);
        navigation.reset();
        settle();
    }
}

// Row values of the wrong kind or size: numbers, a megabyte of text, and
// 10,000 rows, which come up a page at a time.
TEST_F(HostilePickerTest, HugeAndOddRowsComeUpAPageAtATime) {
    const std::string longName(std::size_t(1) << 20, 'w');
    ASSERT_TRUE(write("update north_sales_Customer set name = ? where h_clientId = 'cust-1'", {fnd::Value(longName)}));
    ASSERT_TRUE(write("update north_sales_Customer set name = 12345, city = NULL where h_clientId = 'cust-2'"));
    auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
    show(picker);
    const auto names = hostileTexts(*picker, 100);
    ASSERT_EQ(names.size(), 6u);
    // Ordered by name: the digits first, then the megabyte of letters last.
    EXPECT_EQ(names.front(), "12345");
    EXPECT_EQ(names.back(), longName);
    EXPECT_EQ(hostileTexts(*picker, 101).front(), "");
    drawn();
    navigation.reset();
    settle();

    constexpr int kMany = 10000;
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                      std::to_string(kMany) +
                      ") insert into north_sales_Customer (h_clientId, customerNo, name, city) "
                      "select 'many-' || i, 'M-' || i, 'Many ' || substr('00000' || i, -6), 'Far' from n"));
    // With the index strip on, as a list this long would have it.
    cellDef("Customer", R"({"row1":"name","row2":"city","orderBy":"name","showIndexList":true,"searchOn":["city"]})");
    auto many = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
    show(many);
    ASSERT_TRUE(fnd::testing::runUntil([&] {
        settle();
        return many->results() && many->results()->count() == kMany + 6;
    }));
    EXPECT_EQ(hostileTexts(*many, 100).front(), "12345");
    drawn();
    ASSERT_NO_FATAL_FAILURE(hostileSearch(*many, "Far"));
    ASSERT_TRUE(fnd::testing::runUntil([&] {
        settle();
        return many->results() && many->results()->count() == kMany;
    }));
    EXPECT_EQ(hostileTexts(*many, 100).front(), "Many 000001");
}

// Enumerations: none by that name, an empty name, members with missing
// texts, a member that is its own parent, and members whose parent chain
// loops. None hangs; each list shows what is stored.
TEST_F(HostilePickerTest, HostileEnumerationsComeUpWithTheirMembers) {
    ASSERT_NO_FATAL_FAILURE(enumeration("x1", "Loop", "Self", "Self", 1, "Loop", "Self"));
    ASSERT_NO_FATAL_FAILURE(enumeration("x2", "Ring", "A", "A", 1, "Ring", "B"));
    ASSERT_NO_FATAL_FAILURE(enumeration("x3", "Ring", "B", "B", 2, "Ring", "A"));
    ASSERT_TRUE(write("insert into north_enumeration_Enumeration (h_clientId, name, element, display, sortOrder) "
                      "values ('x4', 'Odd', NULL, NULL, 'abc'), ('x5', 'Odd', '', 77, NULL)"));
    struct Case {
        std::string name;
        std::string enumeration;
        std::string parentElement;  // of the same enumeration, or none
        std::string child;
        std::size_t rows;
    };
    const std::vector<Case> cases = {
        {"unknown", "NoSuchList", "", "", 0},
        {"empty name", "", "", "", 0},
        {"missing texts", "Odd", "", "", 2},
        {"its own parent", "Loop", "Self", "", 1},
        {"its own child list", "Loop", "", "Loop", 1},
        {"a parent cycle", "Ring", "A", "", 1},
        {"a cycle as child list", "Ring", "", "Ring", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = c.parentElement.empty() ? nullptr
                                              : tq::TQMEnumeration::enumerationNamed(c.enumeration, c.parentElement);
        auto picker = TQKEnumerationSelectViewController::enumerationSelectorWithName(c.enumeration, parent, c.child);
        show(picker);
        EXPECT_EQ(hostileTexts(*picker, 100).size(), c.rows);
        EXPECT_FALSE(tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(picker->tableView()));
        drawn();
        navigation.reset();
        settle();
    }
    // The first value named so up the parents ends even when they loop.
    auto ringA = tq::TQMEnumeration::enumerationNamed("Ring", "A");
    ASSERT_TRUE(ringA);
    EXPECT_EQ(ringA->enumerationFromChildNamed("Status"), nullptr);
}

// The wheel: no options, and 10,000 options of mixed kinds.
TEST_F(HostilePickerTest, TheWheelTakesNoOrTenThousandOptions) {
    auto anchor = std::make_shared<ui::View>(fnd::Rect{10, 10, 40, 40});
    window->addSubview(anchor);
    std::vector<std::string> calls;
    auto record = [&calls](tq::TQKPickerViewController&, const fnd::Value& option, std::int64_t row) {
        calls.push_back(tq::TQKPickerViewController::titleForOption(option) + " " + std::to_string(row));
    };
    auto empty = tq::TQKPickerViewController::presentPickerFromRect({0, 0, 40, 40}, anchor, 15, fnd::Array{},
                                                                    fnd::Value("absent"), record);
    settle();
    ASSERT_TRUE(empty->pickerView());
    EXPECT_EQ(empty->pickerView()->numberOfRows(0), 0);
    EXPECT_FALSE(empty->pickerView()->spin(0, 0));

    fnd::Array options;
    for (int i = 0; i < 10000; ++i) {
        if (i % 3 == 0) options.emplace_back(fnd::Value("Option " + std::to_string(i)));
        else if (i % 3 == 1) options.emplace_back(fnd::Value(std::int64_t(i)));
        else options.emplace_back(fnd::Value::null());
    }
    auto wheel = tq::TQKPickerViewController::presentPickerFromRect({0, 0, 40, 40}, anchor, 15, options,
                                                                    fnd::Value("Option 9999"), record);
    settle();
    ASSERT_TRUE(wheel->pickerView());
    EXPECT_EQ(wheel->pickerView()->numberOfRows(0), 10000);
    EXPECT_EQ(wheel->pickerView()->selectedRow(0), 9999);
    EXPECT_EQ(wheel->pickerView()->title(1, 0), "");
    EXPECT_TRUE(wheel->pickerView()->spin(0, 9998));
    EXPECT_EQ(calls, (std::vector<std::string>{" 9998"}));
}

}  // namespace
