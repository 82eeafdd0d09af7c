/*
 * Exercises a map from string keys to arrays of values that can also be read as one flat list.
 * Groups follow one another in the order their keys were created, so a flat index is the sizes of
 * the earlier groups plus the position within the group. The tests change the map by key or by
 * flat index, then compare flatWalk() with the expected pairs of value and key.
 */
#include <gtest/gtest.h>

#include "core/TQKIndexedMapArrays.h"

using tq::TQKIndexedMapArrays;

namespace {
// Reads the map through its flat index alone and stops at the first index without an entry, so a
// gap below count() shows up as a walk that is too short.
std::vector<std::pair<std::string, std::string>> flatWalk(const TQKIndexedMapArrays& map) {
    std::vector<std::pair<std::string, std::string>> walk;
    for (std::size_t i = 0; i < map.count(); ++i) {
        auto entry = map.valueAndKeyAtIndex(i);
        if (!entry) return walk;
        walk.emplace_back(entry->first.stringValue(), entry->second);
    }
    return walk;
}
using Walk = std::vector<std::pair<std::string, std::string>>;
}  // namespace

TEST(IndexedMapArrays, FlatIndexRunsOverGroupsInCreationOrder) {
    auto map = TQKIndexedMapArrays::indexedMapArrays();
    EXPECT_EQ(map->addValue("a", "K1"), 0u);
    EXPECT_EQ(map->addValue("b", "K1"), 1u);
    EXPECT_EQ(map->addValue("c", "K2"), 2u);
    // A value added to an earlier group answers its true flat index.
    EXPECT_EQ(map->addValue("d", "K1"), 2u);
    EXPECT_EQ(map->count(), 4u);
    EXPECT_EQ(flatWalk(*map), (Walk{{"a", "K1"}, {"b", "K1"}, {"d", "K1"}, {"c", "K2"}}));
    EXPECT_EQ(map->countToIndex(0), 0u);
    // Counts the values ahead of group 1: K1 holds a, b and d, so K2 starts at 3.
    EXPECT_EQ(map->countToIndex(1), 3u);
    EXPECT_FALSE(map->valueAndKeyAtIndex(4));
    EXPECT_EQ(map->allKeys(), (std::vector<std::string>{"K1", "K2"}));
}

TEST(IndexedMapArrays, DistinctAddsAndNilValues) {
    TQKIndexedMapArrays map;
    EXPECT_EQ(map.addValue("a", "K"), 0u);
    EXPECT_EQ(map.addValue("a", "K"), TQKIndexedMapArrays::kNotFound);
    // Passing false turns off the check for equal values that made the add above answer kNotFound.
    EXPECT_EQ(map.addValue("a", "K", false), 1u);
    EXPECT_EQ(map.addValue(fnd::Value(), "K"), TQKIndexedMapArrays::kNotFound);
    EXPECT_EQ(map.count(), 2u);
}

TEST(IndexedMapArrays, RemovingTheLastValueRemovesTheKey) {
    TQKIndexedMapArrays map;
    map.addValue("a", "K1");
    map.addValue("b", "K2");
    map.removeValueAtIndex(0);
    EXPECT_EQ(map.valuesForKey("K1"), nullptr);
    EXPECT_EQ(map.allKeys(), std::vector<std::string>{"K2"});
    EXPECT_EQ(flatWalk(map), (Walk{{"b", "K2"}}));
    map.removeValueAtIndex(7);  // past the end: nothing
    EXPECT_EQ(map.count(), 1u);
}

TEST(IndexedMapArrays, SetValuesLeavesAnExistingGroupAndValuesAreLive) {
    TQKIndexedMapArrays map;
    map.addValue("x", "A");
    // B is the second group and A holds one value, so 1 is both the group index of B and the flat
    // index of "p".
    EXPECT_EQ(map.setValues({"p", "q"}, "B"), 1u);
    EXPECT_EQ(map.setValues({"z"}, "B"), 1u);
    ASSERT_NE(map.valuesForKey("B"), nullptr);
    EXPECT_EQ(*map.valuesForKey("B"), (fnd::Array{"p", "q"}));
    // The pointer leads to the stored array itself, so this push raises count() to 4 without a
    // call on the map.
    map.valuesForKey("B")->push_back("r");
    EXPECT_EQ(map.count(), 4u);
    map.removeValuesForKey("A");
    EXPECT_EQ(flatWalk(map), (Walk{{"p", "B"}, {"q", "B"}, {"r", "B"}}));
}

TEST(IndexedMapArrays, EmptyGroupsKeepFlatIndexesContinuous) {
    TQKIndexedMapArrays map;
    map.addValue("a", "K1");
    map.setValues({}, "Empty");
    map.addValue("b", "K2");
    map.addValue("c", "K2");
    EXPECT_EQ(flatWalk(map), (Walk{{"a", "K1"}, {"b", "K2"}, {"c", "K2"}}));
    // Empty adds nothing to the flat index, so 1 is "b". K2 still holds "c" and therefore keeps
    // its key.
    map.removeValueAtIndex(1);
    EXPECT_EQ(flatWalk(map), (Walk{{"a", "K1"}, {"c", "K2"}}));
}

TEST(IndexedMapArrays, RemoveValueOnAnEmptyGroupLeavesOtherValues) {
    TQKIndexedMapArrays map;
    map.addValue("a", "K1");
    map.addValue("b", "K1");
    map.setValues({}, "Empty");  // group index 1, which is also the flat index of "b"
    map.addValue("c", "K2");
    EXPECT_EQ(map.removeValue("anything", "Empty"), 1u);
    EXPECT_EQ(map.valuesForKey("Empty"), nullptr);
    EXPECT_EQ(flatWalk(map), (Walk{{"a", "K1"}, {"b", "K1"}, {"c", "K2"}}));
    // On a group with values, every equal value goes and the group stays.
    map.addValue("c", "K2", false);
    // The key stays with an empty array here, whereas removeValueAtIndex drops a key along with
    // its last value.
    EXPECT_EQ(map.removeValue("c", "K2"), 2u);
    ASSERT_NE(map.valuesForKey("K2"), nullptr);
    EXPECT_TRUE(map.valuesForKey("K2")->empty());
    EXPECT_EQ(map.removeValue("c", "nope"), TQKIndexedMapArrays::kNotFound);
}
