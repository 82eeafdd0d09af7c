/*
 * Checks the array helpers on small literal inputs: paging, filtering, membership, flattening,
 * JSON loading and index paths. Tests build an array inline or with numbers(), call a helper, and
 * compare sizes, order and nil results. Two reach beyond their own values: one captures the log,
 * and the other replaces the main bundle and resets it at the end.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/ArrayHelpers.h"
#include "foundation/Bundle.h"
#include "support/RecordedLog.h"
#include "support/TempDir.h"

using namespace tq;

namespace {
fnd::Array numbers(int n) {
    fnd::Array a;
    for (int i = 0; i < n; ++i) a.emplace_back(i);
    return a;
}

struct NamedThing : fnd::Object {
    std::string className() const override { return "NamedThing"; }
};
// A subclass, so that the filter for NamedThing can be seen to match derived objects as well.
struct DerivedThing : NamedThing {
    std::string className() const override { return "DerivedThing"; }
};
}  // namespace

TEST(ArrayHelpers, PagesKeepOrderAndSizes) {
    // 600 items in pages of 250 give 250, 250 and a short 100. An empty array still gets one call
    // with an empty page, while a page size of 0 gets no call at all.
    const struct {
        int count;
        std::size_t pageSize;
        std::vector<std::size_t> pages;
    } cases[] = {{600, 250, {250, 250, 100}}, {250, 250, {250}}, {0, 250, {0}}, {5, 0, {}}};
    for (const auto& c : cases) {
        std::vector<std::size_t> seen;
        fnd::Array joined;
        paginateWithPageSize(numbers(c.count), c.pageSize, [&](const fnd::Array& page) {
            seen.push_back(page.size());
            joined.insert(joined.end(), page.begin(), page.end());
        });
        EXPECT_EQ(seen, c.pages) << c.count << "/" << c.pageSize;
        // With page size 0 nothing is joined, so this comparison would fail for the 5-item row.
        if (c.pageSize) { EXPECT_EQ(joined, numbers(c.count)); }
    }
}

TEST(ArrayHelpers, ClassFiltersAndNames) {
    auto plain = std::make_shared<NamedThing>();
    auto derived = std::make_shared<DerivedThing>();
    fnd::Array mixed{fnd::Value(plain), "text", fnd::Value(derived), 3};
    EXPECT_EQ(objectsOfClass<NamedThing>(mixed).size(), 2u);
    EXPECT_EQ(objectsOfClass<DerivedThing>(mixed), fnd::Array{fnd::Value(derived)});
    EXPECT_EQ(objectsOfKind(mixed, fnd::Value::Kind::String), fnd::Array{"text"});
    EXPECT_EQ(arrayOfClassNames({fnd::Value(plain), fnd::Value(derived)}),
              (std::vector<std::string>{"NamedThing", "DerivedThing"}));
    removeObjectsOfClass<DerivedThing>(mixed);
    EXPECT_EQ(mixed.size(), 3u);
    removeObjectsOfKind(mixed, fnd::Value::Kind::Int32);
    EXPECT_EQ(mixed, (fnd::Array{fnd::Value(plain), "text"}));
}

TEST(ArrayHelpers, MembershipFlatteningAndPredicates) {
    EXPECT_TRUE(containsAnyObjectInArray({"a", "b"}, {"x", "b"}));
    EXPECT_FALSE(containsAnyObjectInArray({"a"}, {}));
    const fnd::Value nested(fnd::Array{3, 4});
    // Flattening goes one level deep: the loose string is dropped, and the array nested inside the
    // second one stays an array.
    EXPECT_EQ(arrayByFlatteningArrayofArrays({fnd::Array{1, 2}, "dropped", fnd::Array{"x", nested}}),
              (fnd::Array{1, 2, "x", nested}));
    EXPECT_EQ(lastObjectByMatchingPredicate({1, 5, 2, 7, 3}, [](const fnd::Value& v) { return v.intValue() > 4; }),
              fnd::Value(7));
    EXPECT_TRUE(lastObjectByMatchingPredicate({1}, [](const fnd::Value&) { return false; }).isNil());

    fnd::Array list{"a"};
    addObjectIfNotPresentInArray(list, "a");
    addObjectIfNotPresentInArray(list, "b");
    // Capture starts here, so the count of 1 below belongs to the nil add.
    tqtest::VerboseLog log;
    addObjectIfNotPresentInArray(list, fnd::Value());
    EXPECT_EQ(list, (fnd::Array{"a", "b"}));
    EXPECT_EQ(log.count("!Exception Handled! - Trying to add a 'nil' object to an array, "), 1u);
}

TEST(ArrayHelpers, DictionariesFromJsonAndKeysForValues) {
    fnd::Dictionary d;
    d["first"] = "x";
    d["second"] = "y";
    d["third"] = "x";
    EXPECT_EQ(keyForObject(d, "x"), std::optional<std::string>("first"));
    EXPECT_EQ(keyForObject(d, "z"), std::nullopt);

    EXPECT_EQ(dictionaryFromJson("{\"a\": /* note */ 1}\n")["a"], fnd::Value(1));
    EXPECT_TRUE(dictionaryFromJson("").isNil());
    EXPECT_TRUE(dictionaryFromJson("{oops").isNil());

    tqtest::TempDir dir;
    // The stream is a temporary that closes at the semicolon, so the text is written out before
    // the loader reads it.
    std::ofstream(dir / "screen.json") << "{\"title\": \"Orders\"}";
    std::ofstream(dir / "broken.json") << "{";
    fnd::Bundle::setMain(fnd::Bundle::make(dir.path(), {}));
    EXPECT_EQ(dictionaryFromJsonFile("screen")["title"], fnd::Value("Orders"));
    EXPECT_TRUE(dictionaryFromJsonFile("broken").isNil());
    EXPECT_TRUE(dictionaryFromJsonFile("missing").isNil());
    // The bundle set above outlives this test unless it is reset, and its directory is temporary.
    fnd::Bundle::resetForTesting();
}

TEST(ArrayHelpers, IndexPathsOfAnIndexSet) {
    fnd::IndexSet set;
    // Added out of order, yet paths[0] is row 2 and paths[2] is row 7.
    for (auto i : {7, 2, 5}) set.add(static_cast<std::uint64_t>(i));
    const auto paths = indexPathArray(set);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], fnd::IndexPath::forRow(2, 0));
    EXPECT_EQ(paths[2], fnd::IndexPath::forRow(7, 0));
}
