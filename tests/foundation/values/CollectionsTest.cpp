/*
 * Fixes the behaviour of ranges, ordered sets, index paths, index sets and name lookup in a
 * dictionary that keeps insertion order. kNotFound ties several of them together: searches answer
 * it for "no such index", and IndexSet never takes it as a member, so it cannot be mistaken for a
 * position. Sorted searches rely on a comparator that agrees with the order of the set. Name
 * lookup instead carries a position from call to call through a reference, which may speed up a
 * search but must not change its answer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/IndexPath.h"
#include "foundation/IndexSet.h"
#include "foundation/OrderedLookup.h"
#include "foundation/OrderedSet.h"
#include "foundation/Range.h"
#include "foundation/Value.h"

using fnd::kNotFound;
using fnd::Range;
using fnd::SortedSearch;

namespace {

// Compares instead of subtracting, because a - b can overflow for ints far apart.
int byValue(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

TEST(Range, NotFoundIsTheLargestSignedValue) {
    EXPECT_EQ(kNotFound, static_cast<std::uint64_t>(INT64_MAX));
    EXPECT_FALSE(Range::notFound().found());
    EXPECT_EQ(Range(2, 3).end(), 5u);
    // A range is a start and a length, with an exclusive end. {2, 3} covers 2-4 and {4, 10} covers
    // 4-13, so they share index 4 alone; {5, 1} merely touches the first and gives the empty
    // Range().
    EXPECT_EQ(Range(2, 3).intersection(Range(4, 10)), Range(4, 1));
    EXPECT_EQ(Range(2, 3).intersection(Range(5, 1)), Range());
    // The union also covers the gap: from 2 up to the end at 9, a length of 7.
    EXPECT_EQ(Range(2, 3).unionWith(Range(8, 1)), Range(2, 7));
    EXPECT_EQ(Range(2, 3).description(), "{2, 3}");
}

TEST(OrderedSet, KeepsOrderAndRefusesDuplicates) {
    fnd::OrderedSet<std::string> set;
    EXPECT_TRUE(set.add("b"));
    EXPECT_TRUE(set.add("a"));
    EXPECT_FALSE(set.add("b"));
    // Inserting at 0 shifts the others, so "a" moves from index 1 to 2.
    EXPECT_TRUE(set.insert("c", 0));
    EXPECT_EQ(set.array(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(set.indexOf("a"), 2u);
    EXPECT_EQ(set.indexOf("zz"), kNotFound);
    EXPECT_TRUE(set.remove("b"));
    EXPECT_FALSE(set.contains("b"));
    EXPECT_TRUE(set.add("b"));  // may come back once removed
    EXPECT_EQ(set.count(), 3u);
}

TEST(OrderedSet, SharedPointersAreDistinctByIdentity) {
    auto a = std::make_shared<int>(1), b = std::make_shared<int>(1);
    // The pointers lead to equal ints but stay apart; only the repeated a is dropped.
    fnd::OrderedSet<std::shared_ptr<int>> set{a, b, a};
    EXPECT_EQ(set.count(), 2u);
}

TEST(OrderedSet, ValuesAreDistinctByValueEquality) {
    // 1 and 1.0 are equal, so ValueHash must give them the same hash or the duplicate would slip
    // in. The string "1" is a different value.
    fnd::OrderedSet<fnd::Value, fnd::ValueHash> set{fnd::Value(1), fnd::Value(1.0), fnd::Value("1")};
    EXPECT_EQ(set.count(), 2u);
    auto byCompare = [](const fnd::Value& a, const fnd::Value& b) { return a.compare(b); };
    fnd::OrderedSet<fnd::Value, fnd::ValueHash> sorted{fnd::Value(1), fnd::Value(5), fnd::Value(9)};
    // 6 is absent, so the answer is where it would go: after 5, at index 2.
    EXPECT_EQ(sorted.indexOfSorted(fnd::Value(6), Range(0, 3), byCompare,
                                   SortedSearch::FirstEqual | SortedSearch::InsertionIndex),
              2u);
}

TEST(OrderedSet, BinarySearchAnswersByOption) {
    //                            0  1  2  3  4  5  6
    fnd::OrderedSet<int> sorted{1, 3, 5, 6, 7, 9, 11};
    fnd::OrderedSet<int> runs;  // a set holds no duplicates, so equal keys come from the comparator
    for (int v : {10, 20, 21, 22, 30}) runs.add(v);
    // Integer division makes 20, 21 and 22 equal to a key of 25, a run at indexes 1-3.
    auto byTens = [](int a, int b) { return byValue(a / 10, b / 10); };

    const Range all(0, 7);
    // Without InsertionIndex an absent value gives kNotFound. With it the answer is a place to
    // insert: before an equal element if FirstEqual is also set, otherwise after it. So 7, found
    // at index 4, gives 4 or 5.
    struct Case {
        int value;
        SortedSearch options;
        std::uint64_t expected;
    } cases[] = {
        {5, SortedSearch::FirstEqual, 2},
        {4, SortedSearch::FirstEqual, kNotFound},
        {4, SortedSearch::FirstEqual | SortedSearch::InsertionIndex, 2},
        {0, SortedSearch::InsertionIndex, 0},
        {12, SortedSearch::FirstEqual | SortedSearch::InsertionIndex, 7},
        {7, SortedSearch::FirstEqual | SortedSearch::InsertionIndex, 4},
        {7, SortedSearch::InsertionIndex, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted.indexOfSorted(c.value, all, byValue, c.options), c.expected) << c.value;
    }

    const Range allRuns(0, 5);
    EXPECT_EQ(runs.indexOfSorted(25, allRuns, byTens, SortedSearch::FirstEqual), 1u);
    EXPECT_EQ(runs.indexOfSorted(25, allRuns, byTens, SortedSearch::LastEqual), 3u);
    EXPECT_EQ(runs.indexOfSorted(25, allRuns, byTens, SortedSearch::FirstEqual | SortedSearch::InsertionIndex), 1u);
    // InsertionIndex alone lands just past the run at 1-3, so a new element would follow its
    // equals.
    EXPECT_EQ(runs.indexOfSorted(25, allRuns, byTens, SortedSearch::InsertionIndex), 4u);

    // Only the given range is searched; a range past the end is clamped.
    EXPECT_EQ(sorted.indexOfSorted(1, Range(2, 3), byValue, SortedSearch::FirstEqual), kNotFound);
    // Answers are positions in the whole set, not offsets into the range. Indexes 2-4 hold 5, 6
    // and 7, so 1 belongs at the start of the range, index 2, although it is the first element of
    // the set.
    EXPECT_EQ(sorted.indexOfSorted(1, Range(2, 3), byValue, SortedSearch::FirstEqual | SortedSearch::InsertionIndex), 2u);
    EXPECT_EQ(sorted.indexOfSorted(11, Range(5, 100), byValue, SortedSearch::FirstEqual), 6u);
    fnd::OrderedSet<int> empty;
    EXPECT_EQ(empty.indexOfSorted(1, Range(0, 0), byValue, SortedSearch::FirstEqual | SortedSearch::InsertionIndex), 0u);
}

TEST(IndexPath, SectionRowAndOrdering) {
    // The row comes first in the call, but the section comes first in the path, which is 1 - 3.
    auto p = fnd::IndexPath::forRow(3, 1);
    EXPECT_EQ(p.section(), 1u);
    EXPECT_EQ(p.row(), 3u);
    EXPECT_EQ(p.item(), 3u);
    // A path with a single index has no row, and asking for one is not an error.
    EXPECT_EQ(fnd::IndexPath{4}.row(), kNotFound);
    EXPECT_LT(fnd::IndexPath({0, 9}), fnd::IndexPath({1, 0}));
    // Paths compare index by index, and one that is a prefix of another sorts first.
    EXPECT_LT(fnd::IndexPath({1}), fnd::IndexPath({1, 0}));
    EXPECT_EQ(fnd::IndexPath({1, 2}).compare(fnd::IndexPath({1, 2})), 0);
    EXPECT_EQ(fnd::IndexPath({1, 2}).hash(), fnd::IndexPath({1, 2}).hash());
    // Both calls return new paths: p still describes itself as 1 - 3 on the next line.
    EXPECT_EQ(p.byRemovingLastIndex().byAddingIndex(7), fnd::IndexPath({1, 7}));
    EXPECT_EQ(p.description(), "<IndexPath: {length = 2, path = 1 - 3}>");
}

TEST(IndexSet, MergesRangesAndSplitsOnRemoval) {
    fnd::IndexSet set;
    EXPECT_EQ(set.firstIndex(), kNotFound);
    EXPECT_EQ(set.lastIndex(), kNotFound);
    set.add(5);
    set.add(Range(0, 3));
    set.add(3);  // touches 0-2: joins it
    set.add(Range(10, 0));  // empty: nothing
    EXPECT_EQ(set.ranges(), (std::vector<Range>{{0, 4}, {5, 1}}));
    set.add(4);  // bridges the gap
    EXPECT_EQ(set.ranges(), (std::vector<Range>{{0, 6}}));
    // Takes 2 and 3 out of the single range 0-5, which leaves two ranges, 0-1 and 4-5.
    set.remove(Range(2, 2));
    EXPECT_EQ(set.toVector(), (std::vector<std::uint64_t>{0, 1, 4, 5}));
    EXPECT_EQ(set.count(), 4u);
    EXPECT_TRUE(set.contains(4));
    EXPECT_FALSE(set.contains(2));
    EXPECT_TRUE(set.contains(Range(4, 2)));
    // A range is contained only when all its indexes are: 1-4 fails for lack of 2 and 3.
    EXPECT_FALSE(set.contains(Range(1, 4)));
    // The neighbour searches are strict and skip gaps, so the next member after 1 is 4.
    EXPECT_EQ(set.indexGreaterThan(1), 4u);
    EXPECT_EQ(set.indexGreaterThan(5), kNotFound);
    EXPECT_EQ(set.indexLessThan(4), 1u);
    EXPECT_EQ(set.indexLessThan(0), kNotFound);
    EXPECT_EQ(set.description(), "(0-1 4-5)");
}

TEST(IndexSet, HugeRangesStayCompact) {
    // The length equals kNotFound, so the last member is kNotFound - 1. Storing members one by one
    // would be impossible here.
    fnd::IndexSet set(Range(0, kNotFound));
    EXPECT_EQ(set.count(), kNotFound);
    EXPECT_EQ(set.lastIndex(), kNotFound - 1);
    set.add(kNotFound);  // never a member
    EXPECT_EQ(set.ranges().size(), 1u);
    int seen = 0;
    // The callback ends the walk by setting stop at the third index; without that it would run
    // through nearly 2^63 members.
    set.forEach([&](std::uint64_t, bool& stop) { stop = ++seen == 3; });
    EXPECT_EQ(seen, 3);
}

TEST(OrderedLookup, FindsEveryMemberWhateverTheOrderAsked) {
    fnd::Dictionary d{{"a", Value(1)}, {"b", Value(2)}, {"c", Value(3)}, {"d", Value(4)}};
    struct Case {
        const char* why;
        std::vector<std::string> asked;  // "-" names no member
    } cases[] = {
        {"in insertion order", {"a", "b", "c", "d"}},
        {"backwards", {"d", "c", "b", "a"}},
        {"skipping and going back", {"b", "d", "a", "c", "c"}},
        {"absent names between", {"a", "-", "b", "zz", "d"}},
    };
    for (const auto& c : cases) {
        // Reset for each case, then shared by all its lookups, so each call starts from wherever
        // the one before left the position. Absent names are mixed in because a miss must not
        // spoil the lookups after it.
        std::size_t next = 0;
        for (const auto& name : c.asked) {
            const auto found = fnd::findInInsertionOrder(d, name, next);
            if (name == "-" || name == "zz") {
                EXPECT_TRUE(found == d.end()) << c.why << ": " << name;
            } else {
                ASSERT_TRUE(found != d.end()) << c.why << ": " << name;
                EXPECT_EQ(found->first, name) << c.why;
                EXPECT_EQ(found->second, d.at(name)) << c.why;
            }
        }
    }
}

TEST(OrderedLookup, NamesAreEqualOnlyWhenEveryByteAndTheLengthAre) {
    // Lengths 0 to 20 with a change at each place, so a comparison that reads several bytes at a
    // time is tested at its edges as well.
    for (std::size_t n = 0; n <= 20; ++n) {
        std::string name;
        for (std::size_t i = 0; i < n; ++i) name += static_cast<char>('a' + i);
        // The copy has its own storage, so equal addresses cannot answer for equal bytes.
        EXPECT_TRUE(fnd::sameName(name, std::string(name))) << n;
        EXPECT_FALSE(fnd::sameName(name, name + "x")) << n;
        for (std::size_t at = 0; at < n; ++at) {
            std::string other = name;
            // The names use only "a" to "t", so "Z" is a real change at any place.
            other[at] = 'Z';
            EXPECT_FALSE(fnd::sameName(name, other)) << n << " differs at " << at;
        }
    }
}

TEST(OrderedLookup, StaleOrWildPositionsStillFindTheRightMember) {
    fnd::Dictionary d{{"a", Value(1)}, {"b", Value(2)}, {"c", Value(3)}};
    std::size_t next = 0;
    ASSERT_EQ(fnd::findInInsertionOrder(d, "a", next)->second, Value(1));
    // The position moves one past the member just found, ready for the next name in order.
    EXPECT_EQ(next, 1u);
    // The dictionary changes under the position: "c" moves to where "b" was.
    d.erase("a");
    // next is still 1, which now points at "c", while "b" has moved to index 0. The lookup has to
    // compare names and search elsewhere, not trust the position.
    auto found = fnd::findInInsertionOrder(d, "b", next);
    ASSERT_TRUE(found != d.end());
    EXPECT_EQ(found->second, Value(2));
    found = fnd::findInInsertionOrder(d, "c", next);
    ASSERT_TRUE(found != d.end());
    EXPECT_EQ(found->second, Value(3));
    // Two members are left, so all three positions lie past the end. The last is the largest
    // std::size_t, where adding one wraps round to 0.
    for (std::size_t wild : {std::size_t{3}, std::size_t{1000}, static_cast<std::size_t>(-1)}) {
        next = wild;
        found = fnd::findInInsertionOrder(d, "b", next);
        ASSERT_TRUE(found != d.end());
        EXPECT_EQ(found->second, Value(2));
    }
    // Found through a mutable dictionary, the member can be replaced in place.
    next = 0;
    fnd::findInInsertionOrder(d, "b", next).value() = Value(20);
    EXPECT_EQ(d.at("b"), Value(20));
    const fnd::Dictionary empty;
    // An empty dictionary must answer end() whatever position the earlier lookup left in next.
    EXPECT_TRUE(fnd::findInInsertionOrder(empty, "a", next) == empty.end());
}

}  // namespace
