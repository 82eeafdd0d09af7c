/*
 * Pins how a slash-separated path with bracketed members splits into components, and how depth,
 * names and values are read from them. One test takes a well-formed path, the other takes shapes
 * with missing slashes, names or brackets.
 */
#include <gtest/gtest.h>

#include "core/PathHelpers.h"

using namespace tq::path;

TEST(PathHelpers, TwoLevelPath) {
    const std::string path = "/Data/CartType[Open]/Status[Paid]";
    EXPECT_EQ(pathComponents(path), (std::vector<std::string>{"Data", "CartType[Open]", "Status[Paid]"}));
    // The root is not counted: three components give depth 2.
    EXPECT_EQ(depth(path), 2u);
    EXPECT_EQ(value(path), "Paid");
    EXPECT_EQ(valueForMember(path, "cartType"), "Open");
    EXPECT_EQ(valueForMember(path, "Status"), "Paid");
    EXPECT_EQ(valueForMember(path, "Region"), std::nullopt);
    EXPECT_EQ(family(path), "/Data");
    EXPECT_EQ(lastLevel(path), "Status");
    EXPECT_EQ(displayForLevel(path), "Status[ Paid]");
}

TEST(PathHelpers, OddShapes) {
    EXPECT_EQ(pathComponents("/Data"), (std::vector<std::string>{"Data"}));
    EXPECT_EQ(depth("/Data"), 0u);
    EXPECT_EQ(value("/Data"), "Data");
    EXPECT_EQ(lastLevel("/Data"), "Data");
    EXPECT_EQ(displayForLevel("/Data"), "Data");
    EXPECT_EQ(pathComponents("Data/Status[Paid]"), pathComponents("/Data/Status[Paid]"));
    EXPECT_EQ(pathComponents("//Data"), (std::vector<std::string>{"", "Data"}));
    // The second slash makes the first component empty, which leaves a bare "/".
    EXPECT_EQ(family("//Data"), "/");
    EXPECT_EQ(family(""), "/");
    EXPECT_EQ(depth(""), 0u);
    // Empty brackets hold no value, so the whole component comes back; an unclosed bracket still
    // yields its text.
    EXPECT_EQ(value("/Data/Status[]"), "Status[]");
    EXPECT_EQ(value("/Data/Status[Paid"), "Paid");
    EXPECT_EQ(valueForMember("/Data/Status[]", "status"), std::nullopt);
    EXPECT_EQ(lastLevel("/Data/[x]"), std::nullopt);
    EXPECT_EQ(displayForLevel("/Data/answerType"), "Answer Type");
    EXPECT_EQ(displayForLevel(""), "N/A");
    EXPECT_EQ(displayForLevel("Data"), "N/A");
}
