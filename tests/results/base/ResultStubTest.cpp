// Row stubs of lazily read results.
#include <gtest/gtest.h>

#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/testing/Pin.h"
#include "results/TQMResultStub.h"

using tq::results::TQMResultStub;

namespace {

// Builds stubs from hand-made rows and checks their section values, the date cut used for sections
// and the match with an item. This helper makes the schema fields that tell a stub how many
// section values to give.
tq::TQMSchemaFieldPtr field(const std::string& name, const std::string& type) {
    fnd::Value dict;
    dict.set("name", fnd::Value(name));
    dict.set("dataType", fnd::Value(type));
    return tq::TQMSchemaField::initWithDict(dict);
}

TEST(ResultStub, MissingSectionColumnsBecomeEmptyValues) {
    fnd::Dictionary row;
    row["h_clientId"] = fnd::Value("c1");
    row["section0"] = fnd::Value("Oslo");
    // Three fields but only section0 in the row, so values 1 and 2 have to be filled in as empty
    // strings, not nulls.
    TQMResultStub stub(row, {field("city", "string"), field("rank", "int"), field("day", "date")});
    EXPECT_EQ(stub.clientId(), "c1");
    auto sections = stub.sections();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0], fnd::Value("Oslo"));
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(sections[i].isString() && sections[i].string().empty()) << i << ": " << sections[i].description();
    }
    EXPECT_FALSE(stub.backgroundFetched());
    stub.setBackgroundFetched(true);
    EXPECT_TRUE(stub.backgroundFetched());
}

TEST(ResultStub, DateValuesAreCutToTheStartOfTheirDay) {
    // The start of a day depends on the time zone. At UTC+1 the two dates below lie 52200 seconds,
    // or 14.5 hours, apart.
    auto zone = fnd::testing::pinTimeZone("Europe/Oslo");
    const fnd::Date afternoon(1709645400.0);  // 2024-03-05 14:30 in Oslo
    const fnd::Date midnight(1709593200.0);   // 2024-03-05 00:00 in Oslo
    EXPECT_EQ(TQMResultStub::sectionForSectionValue(fnd::Value(afternoon), "date"), fnd::Value(midnight));
    // The cut needs both a date field and a date value; otherwise the value comes back unchanged.
    EXPECT_EQ(TQMResultStub::sectionForSectionValue(fnd::Value(afternoon), "string"), fnd::Value(afternoon));
    EXPECT_EQ(TQMResultStub::sectionForSectionValue(fnd::Value("x"), "date"), fnd::Value("x"));
}

TEST(ResultStub, BelongsOnlyToTheItemWithItsExactClientId) {
    fnd::Dictionary row;
    row["h_clientId"] = fnd::Value("a'b");
    TQMResultStub stub(row, {});
    auto item = std::make_shared<tq::TQMItem>(nullptr);
    item->setHeader(std::make_shared<tq::TQMItemHeader>());
    // Different case or an empty id is no match, and the quote is compared as plain text.
    for (const auto& [id, expected] : std::vector<std::pair<std::string, bool>>{{"a'b", true}, {"A'B", false}, {"", false}}) {
        item->header()->setClientId(id);
        EXPECT_EQ(stub.isStubForItem(*item), expected) << id;
    }
}

}  // namespace
