/*
 * Checks how a grid style item turns its raw data into colours, fonts, insets and column styles,
 * and how a grid definition id is chosen from a table of conditions. The style tests put a
 * dictionary on a TQMDataGridStyle through gridStyleWith and compare the getters, which answer a
 * default when a value is absent or unreadable. The last test calls the chooser in
 * TQKDictionaryParsing directly and then through TQCGridDefinitionChooser's shared slot, which it
 * clears before and after use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "foundation/ClassRegistry.h"
#include "grid/TQKDictionaryParsing.h"
#include "grid/TQMDataGridStyle.h"
#include "shell/TQCGridDefinitionChooser.h"

using tq::TQKDictionaryParsing;
using tq::TQMDataGridStyle;

namespace {

// Constructs the style directly instead of going through the class registry, so the tests that use
// it do not need registerClasses to have run.
std::shared_ptr<TQMDataGridStyle> gridStyleWith(std::initializer_list<std::pair<const char*, fnd::Value>> pairs) {
    auto style = std::make_shared<TQMDataGridStyle>();
    fnd::Dictionary data;
    for (const auto& [key, value] : pairs) data[key] = value;
    style->setDataDict(data);
    return style;
}

// The marker tells two columns with the same id apart. The id is a Value, not text, so that a
// numeric id can be stored as well.
std::shared_ptr<tq::TQMItem> gridStyleColumn(const fnd::Value& id, const std::string& marker) {
    fnd::Dictionary data;
    data["dataGridColumnStyleId"] = id;
    data["marker"] = marker;
    auto item = std::make_shared<tq::TQMItem>(nullptr);
    item->setDataDict(data);
    return item;
}

// The default of both border colours, and so also the expected result where a row border colour
// cannot be read.
const gfx::Color kLightGray = gfx::Color::white(2.0 / 3.0);

}  // namespace

TEST(GridStyle, RegisteredForDataGridStyleItems) {
    TQMDataGridStyle::registerClasses();
    // Both checks below read this shared registry, so registration has to come first. The type is
    // looked up without a prefix and is found under TQM, the third prefix in the list.
    auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
    EXPECT_EQ(registry.lookupWithPrefixes("DataGridStyle", {"TQK", "TQC", "TQM", "TRS"}), "TQMDataGridStyle");
    EXPECT_TRUE(registry.derivesFrom("TQMDataGridStyle", "TQMItem"));
}

TEST(GridStyle, EmptyStyleGivesEveryDefault) {
    auto style = gridStyleWith({});
    EXPECT_EQ(style->headerBackgroundColor(), gfx::Color::white(1));
    EXPECT_EQ(style->headerTextColor(), gfx::Color::white(0));
    EXPECT_EQ(style->rowHighlightBackgroundColor(), gfx::Color::white(0));
    EXPECT_EQ(style->footerBackgroundColor(), gfx::Color::white(1));
    EXPECT_EQ(style->footerTextColor(), gfx::Color::white(0));
    EXPECT_EQ(style->navigationButtonColor(), gfx::Color::white(0));
    EXPECT_EQ(style->rowBorderColor(), kLightGray);
    EXPECT_EQ(style->lockedRowBorderColor(), kLightGray);
    EXPECT_EQ(style->headerTextFont(), gfx::Font::system(12));
    EXPECT_EQ(style->footerTextFont(), gfx::Font::system(12));
    EXPECT_EQ(style->gridInsets(), (fnd::EdgeInsets{0, 0, 0, 0}));
    // Unlike the grid insets, the value insets have a default that is not zero: 10 in the second
    // and fourth places.
    EXPECT_EQ(style->valueInsets(), (fnd::EdgeInsets{0, 10, 0, 10}));
    EXPECT_EQ(style->findColumnStyle("any"), nullptr);
}

TEST(GridStyle, ColoursReadFromColourTextOnly) {
    struct Case {
        fnd::Value value;
        gfx::Color expected;
    };
    // The row border is used because its default differs from the three colours that parse, so a
    // fallback cannot pass for a reading. A number is not taken as a colour, and "red" is not
    // recognised although "whiteColor" is.
    const std::vector<Case> cases = {
        {fnd::Value("#FF0000"), gfx::Color::rgba(1, 0, 0)},
        {fnd::Value("0x00FF00"), gfx::Color::rgba(0, 1, 0)},
        {fnd::Value("whiteColor"), gfx::Color::white(1)},
        {fnd::Value(255), kLightGray},
        {fnd::Value("red"), kLightGray},
    };
    for (const auto& c : cases) {
        auto style = gridStyleWith({{"rowBorderColor", c.value}});
        EXPECT_EQ(style->rowBorderColor(), c.expected) << c.value.description();
    }
}

TEST(GridStyle, InsetsReadFromListsOfNumbersAndTexts) {
    struct Case {
        fnd::Value value;
        fnd::EdgeInsets expected;
    };
    // Entries fill the four places in order, missing ones count as 0, and a fifth is ignored. In
    // {1, "x", true, 4, 9} the unreadable text gives 0 and true gives 1, so the result is {1, 0,
    // 1, 4}. An empty list is still a list and gives zeros, while the text "1,2,3,4" is not one
    // and leaves the default.
    const std::vector<Case> cases = {
        {fnd::Value(fnd::Array{}), {0, 0, 0, 0}},
        {fnd::Value(fnd::Array{fnd::Value(5)}), {5, 0, 0, 0}},
        {fnd::Value(fnd::Array{fnd::Value("2"), fnd::Value("4.5")}), {2, 4.5, 0, 0}},
        {fnd::Value(fnd::Array{fnd::Value(1), fnd::Value("x"), fnd::Value(true), fnd::Value(4), fnd::Value(9)}),
         {1, 0, 1, 4}},
        {fnd::Value("1,2,3,4"), {0, 10, 0, 10}},
    };
    for (const auto& c : cases) {
        auto style = gridStyleWith({{"valueInsets", c.value}});
        EXPECT_EQ(style->valueInsets(), c.expected) << c.value.description();
    }
}

TEST(GridStyle, FontNeedsAKnownNameAndANumericSize) {
    const auto known = gfx::Font::named("Helvetica", 15);
    // The first case below dereferences this font, so the test cannot go on without it.
    ASSERT_TRUE(known) << "the font table should know Helvetica";
    struct Case {
        fnd::Value name;
        fnd::Value size;
        gfx::Font expected;
    };
    // Both parts must be usable or the whole font falls back to the system font at 12. The size
    // "15" as text is refused here, whereas the insets accept "2" as a number.
    const std::vector<Case> cases = {
        {fnd::Value("Helvetica"), fnd::Value(15), *known},
        {fnd::Value("Helvetica"), fnd::Value(), gfx::Font::system(12)},
        {fnd::Value("Helvetica"), fnd::Value("15"), gfx::Font::system(12)},
        {fnd::Value("NoSuchFontAnywhere"), fnd::Value(15), gfx::Font::system(12)},
    };
    for (const auto& c : cases) {
        auto style = gridStyleWith({{"headerTextFont", c.name}, {"headerTextFontSize", c.size}});
        EXPECT_EQ(style->headerTextFont(), c.expected) << c.name.description() << " " << c.size.description();
    }
}

TEST(GridStyle, ColumnStyleLookupIsExactAndFirstWins) {
    // The id 7 is stored as a number, so the search for the text "7" below finds nothing. The two
    // "wide" entries differ only in their marker, which shows which of them was returned.
    auto style = gridStyleWith({{"columnStyles", fnd::Value(fnd::Array{
                                                     fnd::Value(gridStyleColumn(fnd::Value(7), "number")),
                                                     fnd::Value(gridStyleColumn(fnd::Value("wide"), "first")),
                                                     fnd::Value(gridStyleColumn(fnd::Value("wide"), "second")),
                                                 })}});
    auto found = style->findColumnStyle("wide");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->valueForKey("marker").string(), "first");
    EXPECT_EQ(style->findColumnStyle("Wide"), nullptr);
    EXPECT_EQ(style->findColumnStyle("7"), nullptr);
}

TEST(GridDefinitionChoice, ChoosesByValueOrDimensionPath) {
    const std::string north = "/Geography/Region[North]";
    fnd::Dictionary data;
    data["region"] = fnd::Value(tq::TQMDimension::dimensionForPath(north));
    data["kind"] = "Retail";
    data["rank"] = 1;
    data["flag"] = true;
    auto item = std::make_shared<tq::TQMItem>(nullptr);
    item->setDataDict(data);

    fnd::Dictionary conditions;
    conditions[north] = "regionGrid";
    // The bare member stands beside the full path on purpose: the region case must give
    // regionGrid, so this key must not win over the path.
    conditions["North"] = "memberGrid";
    conditions["Retail"] = "retailGrid";
    // The field rank holds the number 1 and this key is the text "1". The expected answer is
    // nullopt, so a number is not turned into text to find a match.
    conditions["1"] = "rankGrid";
    const auto dict = [&](const fnd::Value& field, bool withConditions = true) {
        fnd::Dictionary d;
        d["field"] = field;
        if (withConditions) d["conditions"] = fnd::Value(conditions);
        return fnd::Value(d);
    };
    struct Case {
        fnd::Value dict;
        std::shared_ptr<tq::TQMItem> item;
        std::optional<std::string> expected;
    };
    // A missing field, an empty field name, absent conditions, a null item and a nil dictionary
    // each give nullopt, so a caller has one answer to handle for "no choice".
    const std::vector<Case> cases = {
        {dict("region"), item, "regionGrid"},
        {dict("kind"), item, "retailGrid"},
        {dict("rank"), item, std::nullopt},
        {dict("flag"), item, std::nullopt},
        {dict("missingField"), item, std::nullopt},
        {dict(""), item, std::nullopt},
        {dict("kind", false), item, std::nullopt},
        {dict("kind"), nullptr, std::nullopt},
        {fnd::Value(), item, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TQKDictionaryParsing::dataGridDefIdForDataGridDefDict(c.dict, c.item), c.expected)
            << c.dict.description();
    }

    // Installed, the shell's seam answers the same.
    tq::TQCGridDefinitionChooser::setShared(nullptr);
    // After the slot is cleared, shared() still gives an object that can be called, and that
    // object answers nullopt.
    EXPECT_EQ(tq::TQCGridDefinitionChooser::shared()->dataGridDefIdForDataGridDefDict(dict("kind"), item),
              std::nullopt);
    TQKDictionaryParsing::install();
    EXPECT_EQ(tq::TQCGridDefinitionChooser::shared()->dataGridDefIdForDataGridDefDict(dict("kind"), item),
              "retailGrid");
    // Clears the slot again so that the installed chooser does not reach later tests in the same
    // process.
    tq::TQCGridDefinitionChooser::setShared(nullptr);
}
