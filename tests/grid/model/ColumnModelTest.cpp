/*
 * Checks how a grid column's configuration is read from a loosely typed dictionary entry, and how
 * a column sort describes itself. The reading tests build an entry with columnEntry, pass it to
 * configFromItem and compare the typed getters, so the expected values spell out the defaults and
 * the conversions from text and numbers. The tables pair an entry with its expected reading and
 * print the entry's description on a mismatch, which tells the failing row apart. No state is
 * shared between the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "grid/TQKColumnSort.h"
#include "grid/TQKDataGridColumnConfig.h"
#include "grid/TQKFullScreenDataGridViewController.h"

using tq::TQKColumnSort;
using tq::TQKDataGridColumnConfig;

namespace {

// Pairs are assigned in list order, so a key given twice keeps its last value. An empty list gives
// a Value holding an empty dictionary.
fnd::Value columnEntry(std::initializer_list<std::pair<const char*, fnd::Value>> pairs) {
    fnd::Dictionary entry;
    for (const auto& [key, value] : pairs) entry[key] = value;
    return fnd::Value(entry);
}

}  // namespace

TEST(GridColumnConfig, DefaultsAreWhiteAndEmpty) {
    auto config = TQKDataGridColumnConfig::configFromItem(columnEntry({}));
    // Stops the test here on a missing colour, because the next line dereferences it.
    ASSERT_TRUE(config->backgroundColor());
    EXPECT_EQ(*config->backgroundColor(), gfx::Color::white(1));
    EXPECT_FALSE(config->label());
    EXPECT_FALSE(config->superColumnLabel());
    EXPECT_EQ(config->width(), TQKDataGridColumnConfig::kDefaultWidth);  // a column without a width still pages
    EXPECT_FALSE(config->textColor());
    EXPECT_FALSE(config->sortDisabled());
    EXPECT_FALSE(config->numericHighlighting());
    EXPECT_FALSE(config->type());
    EXPECT_EQ(config->textAlignment(), 0);
}

TEST(GridColumnConfig, LabelFallsBackToLabelKeyThenFieldWords) {
    struct Case {
        fnd::Value entry;
        std::optional<std::string> label;
    };
    // The order is label, then Label, then the field name split at its capitals with the first
    // letter raised. Empty text counts as missing, so two empty labels and the field "total" end
    // at "Total". A label that is the number 12 gives no label at all, not the text "12".
    const std::vector<Case> cases = {
        {columnEntry({{"label", "Total"}, {"Label", "Other"}}), "Total"},
        {columnEntry({{"label", ""}, {"Label", "Other"}}), "Other"},
        {columnEntry({{"field", "accountName"}}), "Account Name"},
        {columnEntry({{"field", "AccountName"}}), "Account Name"},
        {columnEntry({{"label", ""}, {"Label", ""}, {"field", "total"}}), "Total"},
        {columnEntry({{"label", 12}}), std::nullopt},
    };
    for (const auto& c : cases) {
        auto config = TQKDataGridColumnConfig::configFromItem(c.entry);
        EXPECT_EQ(config->label(), c.label) << c.entry.description();
    }
}

static_assert(tq::TQKDataGridColumnConfig::kDefaultWidth == tq::TQKFullScreenDataGridViewController::kDefaultColumnWidth,
              "grids and the full-screen report give a column without a width the same width");

TEST(GridColumnConfig, NumbersAndBooleansReadAsThePlatformReadsThem) {
    struct Case {
        fnd::Value entry;
        float width;
        bool sortDisabled;
        bool numericHighlighting;
    };
    // Text converts as numbers do: "80.5" gives 80.5, "YES" and "1" give true, "no" gives false.
    // The literal 50 also pins the value of the default, which the defaults test compares only by
    // its name.
    const std::vector<Case> cases = {
        {columnEntry({{"width", 120}, {"sortDisabled", true}}), 120.0f, true, false},
        {columnEntry({{"width", "80.5"}, {"sortDisabled", "YES"}, {"numericHighlighting", "1"}}), 80.5f, true, true},
        {columnEntry({{"width", 0.1}, {"sortDisabled", "no"}, {"numericHighlighting", 0}}), 0.1f, false, false},
        // Widths that would put every column on the first page read as the default.
        {columnEntry({{"width", 0}}), 50.0f, false, false},
        {columnEntry({{"width", -20}}), 50.0f, false, false},
        {columnEntry({{"width", "wide"}}), 50.0f, false, false},
        {columnEntry({{"width", std::nan("")}}), 50.0f, false, false},
        {columnEntry({{"width", fnd::Value()}}), 50.0f, false, false},
    };
    for (const auto& c : cases) {
        auto config = TQKDataGridColumnConfig::configFromItem(c.entry);
        // The comparison is exact, so for 0.1 the double in the entry must be narrowed to the same
        // float as the literal 0.1f.
        EXPECT_EQ(config->width(), c.width) << c.entry.description();
        EXPECT_EQ(config->sortDisabled(), c.sortDisabled) << c.entry.description();
        EXPECT_EQ(config->numericHighlighting(), c.numericHighlighting) << c.entry.description();
    }
    auto typed = TQKDataGridColumnConfig::configFromItem(
        columnEntry({{"type", "progressView"}, {"superColumnLabel", "Sales"}}));
    EXPECT_EQ(typed->type(), "progressView");
    EXPECT_EQ(typed->superColumnLabel(), "Sales");
}

TEST(GridColumnConfig, ConfigsAreEqualOnlyToThemselves) {
    auto a = TQKDataGridColumnConfig::config();
    auto b = TQKDataGridColumnConfig::config();
    // Both objects were made the same way and hold the same contents, so a comparison by value
    // would fail the next check.
    EXPECT_TRUE(a->isEqual(*a));
    EXPECT_FALSE(a->isEqual(*b));
    EXPECT_NE(fnd::Value(a), fnd::Value(b));
}

TEST(GridColumnSort, DescriptionNamesLabelOnlyWhenSet) {
    EXPECT_EQ(TQKColumnSort::sortWithLabel(std::nullopt, true)->description(), "ascending: YES");
    EXPECT_EQ(TQKColumnSort::sortWithLabel("Total", false)->description(), "label: Total, ascending: NO");
}
