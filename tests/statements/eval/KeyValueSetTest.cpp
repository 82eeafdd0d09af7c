/*
 * Applies key-value sets to a Visit item and checks what is written, what is reported as changed
 * and what clearing removes; then checks one date field against another and an item against match
 * fields. Entries are handled in list order and read from a related item, by default the item
 * itself. The Visit type is not part of the fixture's world, so a test has to add it before making
 * a visit.
 */
#include <gtest/gtest.h>

#include "EvalFixture.h"
#include "datamodel/TQMDimension.h"
#include "foundation/testing/ScopedManualClock.h"
#include "statements/TQKMatchField.h"
#include "statements/TQMItemLanguageParsingExtensions.h"

using tq::TQMItemLanguageParsingExtensions;

namespace {
// refs is a list, so that a set can append to it rather than overwrite it; region is a dimension
// for the match test.
void addVisit(evaltest::World& world) {
    world.store->add(R"({"type":"Visit","category":"crm","fields":[{"name":"note"},{"name":"owner"},
        {"name":"start","dataType":"date"},{"name":"end","dataType":"date"},
        {"name":"refs","dataType":"list","listElementType":"refnum"},
        {"name":"region","dataType":"dimension"}]})");
}
// Builds one entry from the pairs given, so a test can leave out field, value or statement; should
// a key be repeated, the last one wins.
fnd::Value entry(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    fnd::Dictionary d;
    for (const auto& [k, v] : pairs) d[k] = fnd::Value(v);
    return fnd::Value(d);
}
}  // namespace

TEST(KeyValueSet, CopiesNowAndStatementsListingWhatWasSet) {
    evaltest::World world;
    addVisit(world);
    fnd::testing::ScopedManualClock clock(fnd::Date(1'700'000'000.0));
    auto visit = world.make("Visit", {{"note", "keep"}});
    auto order = world.order();
    // Value names a field of the order and is copied; statement is evaluated on the order. Having
    // a value shuts out the statement even if the named field is empty: "f" gives nothing, and
    // note is not set to 42.
    const fnd::Array set = {
        entry({{"field", "start"}, {"value", "$now"}}),
        entry({{"value", "status"}}),                                      // no field: skipped
        entry({{"field", "owner"}, {"value", "status"}, {"statement", "number"}}),  // value wins
        entry({{"field", "note"}, {"value", "f"}, {"statement", "number"}}),  // no value there
        entry({{"field", "refs"}, {"statement", "status"}}),
        entry({{"field", "refs"}, {"statement", "status"}}),               // already held
        entry({{"field", "refs"}, {"statement", "nosuchfield"}}),         // empty: not added
        entry({{"field", "end"}, {"statement", "nosuchfield"}}),          // empty text is set
    };
    const auto changed = TQMItemLanguageParsingExtensions::setKeyValuesFromSet(visit, set, order, nullptr);
    // Fields are listed in the order of their first write, and refs appears once although three
    // entries name it.
    EXPECT_EQ(changed, (std::vector<std::string>{"start", "owner", "refs", "end"}));
    ASSERT_TRUE(visit->valueForKey("start").isDate());
    EXPECT_EQ(visit->valueForKey("start").date().timeIntervalSince1970(), 1'700'000'000.0);
    EXPECT_EQ(visit->valueForKey("owner").stringValue(), "open");
    EXPECT_EQ(visit->valueForKey("note").stringValue(), "keep");
    EXPECT_EQ(visit->valueForKey("refs"), fnd::Value(fnd::Array{fnd::Value("open")}));
    // Read from the raw data, to show that an empty text was stored and not left out.
    EXPECT_EQ(visit->dataDict().at("end"), fnd::Value(""));

    // The item as its own related item.
    EXPECT_EQ(TQMItemLanguageParsingExtensions::setKeyValuesFromSet(visit, {entry({{"field", "owner"}, {"value", "note"}})}),
              (std::vector<std::string>{"owner"}));
    // With no related item given, owner is read from the visit's own note, "keep".
    EXPECT_EQ(visit->valueForKey("owner").stringValue(), "keep");
    // A related item passed as null is not the same as one left out: nothing is set, not even the
    // "$now" entry that needs no source.
    EXPECT_TRUE(TQMItemLanguageParsingExtensions::setKeyValuesFromSet(visit, set, nullptr, nullptr).empty());

    // Clearing goes by the field names in the set, whatever was written before, so note is removed
    // too although the set did not write it. The keys leave the data altogether.
    TQMItemLanguageParsingExtensions::clearKeyValuesFromSet(visit, set);
    EXPECT_EQ(visit->dataDict().count("owner"), 0u);
    EXPECT_EQ(visit->dataDict().count("start"), 0u);
    EXPECT_EQ(visit->dataDict().count("note"), 0u);
}

TEST(KeyValueSet, DateRulesAndMatchCriteria) {
    evaltest::World world;
    addVisit(world);
    auto visit = world.make("Visit");
    // Start stays at 2000 s throughout, while end goes from missing to 1000 and then to 2000.
    visit->setValueForKey("start", fnd::Value(fnd::Date(2000.0)));
    // The rule describes the field being checked: start must be less than end.
    const fnd::Array lessThanEnd = {entry({{"field", "end"}, {"type", "lessThanDate"}})};
    const fnd::Array greaterThanEnd = {entry({{"field", "end"}, {"type", "greaterThanDate"}}),
                                       entry({{"field", "end"}, {"type", "other"}})};
    // With nothing to compare against, the rule passes.
    EXPECT_TRUE(TQMItemLanguageParsingExtensions::isFieldValueValid(*visit, "start", lessThanEnd));  // no end date
    visit->setValueForKey("end", fnd::Value(fnd::Date(1000.0)));
    EXPECT_FALSE(TQMItemLanguageParsingExtensions::isFieldValueValid(*visit, "start", lessThanEnd));
    // 2000 is greater than 1000, and the second rule, of type "other", does not make the value
    // invalid.
    EXPECT_TRUE(TQMItemLanguageParsingExtensions::isFieldValueValid(*visit, "start", greaterThanEnd));
    visit->setValueForKey("end", fnd::Value(fnd::Date(2000.0)));
    // Equal dates pass both rules, so neither comparison is strict.
    EXPECT_TRUE(TQMItemLanguageParsingExtensions::isFieldValueValid(*visit, "start", lessThanEnd));
    EXPECT_TRUE(TQMItemLanguageParsingExtensions::isFieldValueValid(*visit, "start", greaterThanEnd));

    // Path and display name differ here, which lets the two match fields below tell them apart.
    visit->setValueForKey("region", fnd::Value(tq::TQMDimension::initManualDimensionWithPath(
                                         std::string("/Region/North"), std::string("North"), 0)));
    auto byPath = std::make_shared<tq::TQKMatchField>(nullptr);
    byPath->setValueForKey("field", "region");
    byPath->setValueForKey("valueList", fnd::Array{fnd::Value("/Region/North")});
    auto byDisplay = std::make_shared<tq::TQKMatchField>(nullptr);
    byDisplay->setValueForKey("field", "region");
    byDisplay->setValueForKey("valueList", fnd::Array{fnd::Value("North")});
    // A dimension is compared by its path.
    EXPECT_TRUE(TQMItemLanguageParsingExtensions::matchesCriteriaForMatchFields(*visit, {byPath}));
    // The display name does not match, and one failing match field is enough to reject the item.
    EXPECT_FALSE(TQMItemLanguageParsingExtensions::matchesCriteriaForMatchFields(*visit, {byPath, byDisplay}));
    // With no criteria an item matches.
    EXPECT_TRUE(TQMItemLanguageParsingExtensions::matchesCriteriaForMatchFields(*visit, {}));
}
