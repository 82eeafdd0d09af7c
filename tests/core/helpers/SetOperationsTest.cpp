/*
 * Checks set algebra over value sets, both in the form that returns a new set and in the form that
 * changes its arguments. Symmetric difference is the one to watch: even the variant returning a
 * new set removes the shared elements from its second argument.
 */
#include "core/SetOperations.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

ValueSet set(std::initializer_list<int> xs) {
    ValueSet s;
    for (int x : xs) s.insert(fnd::Value(x));
    return s;
}

TEST(SetOperations, NewSetsFromSAndT) {
    const ValueSet s = set({1, 2, 3});
    ValueSet t = set({3, 4});
    EXPECT_EQ(newSetMinusSet(s, t), set({1, 2}));
    EXPECT_EQ(newSetUnionSet(s, t), set({1, 2, 3, 4}));
    EXPECT_EQ(newSetIntersectionSet(s, t), set({3}));
    // Checked before the next call, which changes t; the first three operations must leave it
    // whole.
    EXPECT_EQ(t, set({3, 4}));
    EXPECT_EQ(newSetWithSymmetricDifference(s, t), set({1, 2, 4}));
    EXPECT_EQ(s, set({1, 2, 3}));
    EXPECT_EQ(t, set({4}));  // loses what it shared with s
}

TEST(SetOperations, SymmetricDifferenceInPlace) {
    ValueSet s = set({1, 2, 3});
    ValueSet t = set({3, 4});
    symmetricDifference(s, t);
    EXPECT_EQ(s, set({1, 2, 4}));
    EXPECT_EQ(t, set({4}));
    // Passing one set as both arguments must still end empty, although it is read and changed at
    // once.
    symmetricDifference(s, s);
    EXPECT_TRUE(s.empty());
}

TEST(SetOperations, EmptyTLeavesS) {
    ValueSet s = set({1, 2});
    ValueSet t;
    EXPECT_EQ(newSetMinusSet(s, t), s);
    EXPECT_EQ(newSetUnionSet(s, t), s);
    EXPECT_TRUE(newSetIntersectionSet(s, t).empty());
    EXPECT_EQ(newSetWithSymmetricDifference(s, t), s);
    symmetricDifference(s, t);
    EXPECT_EQ(s, set({1, 2}));
}

TEST(SetOperations, MatchesByValue) {
    const ValueSet s{fnd::Value("a"), fnd::Value(1)};
    // The integer 1 and the double 1.0 count as one element.
    const ValueSet t{fnd::Value(std::string("a")), fnd::Value(1.0)};
    EXPECT_EQ(newSetIntersectionSet(s, t).size(), 2u);
}

}  // namespace
}  // namespace tq
