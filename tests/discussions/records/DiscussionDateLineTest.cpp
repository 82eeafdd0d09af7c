// The date-line rule of message lists, as a table of gaps and ages.
#include <gtest/gtest.h>

#include <optional>

#include "discussions/DiscussionDateLine.h"

namespace {

constexpr double kLineNow = 1'797'120'000.0;
constexpr double kLineDay = 86400;

TEST(DiscussionDateLineTest, TheGapLimitGrowsWithTheRowsAge) {
    struct Case {
        const char* name;
        std::optional<double> age;  // of the row, before now
        double gap;                 // after the row above
        bool shows;
    };
    const Case cases[] = {
        {"within a day, 300 s", 60, 300, false},
        {"within a day, 301 s", 60, 301, true},
        {"exactly a day old, 301 s", kLineDay, 301, true},
        {"three days old, 3600 s", 3 * kLineDay, 3600, false},
        {"three days old, 3601 s", 3 * kLineDay, 3601, true},
        {"exactly a week old, 3601 s", 7 * kLineDay, 3601, true},
        {"ten days old, 21600 s", 10 * kLineDay, 21600, false},
        {"ten days old, 21601 s", 10 * kLineDay, 21601, true},
        {"earlier than the row above", 60, -500, false},
        {"no processing time", std::nullopt, 100000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> at = c.age ? std::optional<double>(kLineNow - *c.age) : std::nullopt;
        const std::optional<double> above = at ? std::optional<double>(*at - c.gap) : std::optional<double>(kLineNow);
        EXPECT_EQ(tq::DiscussionDateLine::showsDate(at, above, kLineNow), c.shows);
    }
    // A row in the future counts its age the same way.
    EXPECT_TRUE(tq::DiscussionDateLine::showsDate(kLineNow + 60, kLineNow - 250, kLineNow));
    EXPECT_FALSE(tq::DiscussionDateLine::showsDate(kLineNow + 2 * kLineDay, kLineNow + 2 * kLineDay - 3000, kLineNow));
}

}  // namespace
