// The base's own operations: the index bar, bulk removal and bulk update
// (through a small kind that implements the per-item contract).
#include <gtest/gtest.h>

#include <thread>

#include "datamodel/TQMItemHeader.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/ResultsTestSupport.h"
#include "results/TQMSearchResults.h"

using tq::results::ItemPtr;
using tq::results::Items;
using tq::results::TQMSearchResults;

namespace {

// Sections given by their titles only.
class TitledSections : public TQMSearchResults {
public:
    explicit TitledSections(std::vector<std::string> titles) : titles_(std::move(titles)) {}
    std::int64_t numberOfSections() const override { return static_cast<std::int64_t>(titles_.size()); }
    std::optional<std::string> titleForHeaderInSection(std::int64_t s) const override {
        // The index is used unchecked, so the base may ask only for sections below
        // numberOfSections(). With no titles that means not at all, which the empty case below
        // exercises.
        return titles_[static_cast<std::size_t>(s)];
    }

private:
    std::vector<std::string> titles_;
};

TEST(SearchResultsIndexBar, HashThenTheAlphabet) {
    auto titles = TitledSections({}).sectionIndexTitles();
    ASSERT_TRUE(titles);
    // "#" and the 26 letters.
    ASSERT_EQ(titles->size(), 27u);
    EXPECT_EQ(titles->front(), "#");
    EXPECT_EQ((*titles)[1], "A");
    EXPECT_EQ(titles->back(), "Z");
}

// The expected section is the last one that doesn't sort after the letter, or 0 if there is none.
// For "N" over the fruit, Mango comes before and Pear after, so the answer is 2.
TEST(SearchResultsIndexBar, TitleLandsOnItsSectionOrTheOneBefore) {
    struct Case {
        std::vector<std::string> sections;
        std::string title;
        std::int64_t expected;
    };
    const std::vector<std::string> fruit{"Apple", "Kiwi", "Mango", "Pear"};
    // Blank titles sort before the letters and don't stop the search: "C" passes Banana and the
    // blank after it and stops before Date, which gives 2 and not 1.
    const std::vector<std::string> gaps{"", "Banana", "", "Date"};
    const std::vector<std::string> dynamic{" (3)", "apple (2)", "kiwi (1)"};
    const Case cases[] = {
        {fruit, "M", 2}, {fruit, "N", 2}, {fruit, "B", 0}, {fruit, "Z", 3}, {fruit, "#", 0},
        {gaps, "C", 2},  {gaps, "Z", 3},  {{}, "A", 0},
        // Lower-case titles match; a title starting with a blank sorts first.
        {dynamic, "A", 1}, {dynamic, "K", 2}, {dynamic, "Z", 2}, {dynamic, "#", 0},
        // Root-locale upper-casing: "i" is "I", not a dotted capital.
        {{"ice", "jam"}, "I", 0},
    };
    for (const auto& c : cases) {
        TitledSections results(c.sections);
        EXPECT_EQ(results.sectionForSectionIndexTitle(c.title, 0), c.expected)
            << c.title << " over " << c.sections.size() << " sections";
    }
}

TEST(SearchResultsBaseDeathTest, UnsupportedOperationIsAProgrammingError) {
#ifndef NDEBUG
    // TitledSections overrides neither count() nor didReceiveLastPage(), so the base's versions
    // run. EXPECT_DEATH runs its statement in a child process, which lets the second check follow
    // the first.
    TitledSections results({"a"});
    EXPECT_DEATH(results.count(), "unsupported operation");
    EXPECT_DEATH(results.didReceiveLastPage(), "unsupported operation");
#else
    GTEST_SKIP() << "release builds log instead";
#endif
}

const char* kOrder = R"({"type":"Order","category":"sales","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"amount","dataType":"int"}]})";

// Rows held in a list; an item whose client id starts with "s" is reported
// stale (to be re-read), the others are refreshed in place.
class ListedRows : public TQMSearchResults {
public:
    ListedRows(Items rows, std::shared_ptr<tq::TQMDataManager> store) : rows_(std::move(rows)), store_(std::move(store)) {}
    // The block gets the row held here, not the item passed in, with its path and the stale flag.
    // It runs at most once per call, and not at all for an unknown id.
    void updateItem(const ItemPtr& item, std::uint64_t options, const ItemUpdateBlock& block) override {
        lastOptions = options;
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            if (rows_[r]->header()->clientId() != item->header()->clientId()) continue;
            bool stale = item->header()->clientId()[0] == 's';
            block(rows_[r], fnd::IndexPath{0, r}, stale);
            return;
        }
    }
    void removeItemByClientId(const std::string& clientId, const IndexPathBlock& block) override {
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            if (rows_[r]->header()->clientId() != clientId) continue;
            // The row is erased before the block runs, so the path tells where it stood at that
            // moment and later rows have already moved up.
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(r));
            block(fnd::IndexPath{0, r});
            return;
        }
    }
    std::uint64_t lastOptions = 0;

protected:
    // Gives the base's bulk update the store from which it rereads the rows reported as stale.
    std::shared_ptr<tq::TQMDataManager> storeForUpdates() const override { return store_; }

private:
    Items rows_;
    std::shared_ptr<tq::TQMDataManager> store_;
};

class SearchResultsBulkTest : public resultstest::ResultsStoreFixture {
protected:
    SearchResultsBulkTest() : ResultsStoreFixture(kOrder) {}
    // A row item as the result holds it, and the same row in the store.
    ItemPtr row(const std::string& clientId, int amount, int storedAmount) {
        // EXPECT and not ASSERT, because gtest's fatal assertions only work in functions that
        // return void.
        EXPECT_TRUE(write("insert into north_sales_Order (h_clientId, h_type, code, amount) values (?, 'Order', ?, ?)",
                          {fnd::Value(clientId), fnd::Value(clientId), fnd::Value(storedAmount)}));
        auto item = tq::TQMItem::initWithItemSchema(schema);
        item->header()->setClientId(clientId);
        item->header()->setType("Order");
        item->setValueForKey("code", fnd::Value(clientId));
        item->setValueForKey("amount", fnd::Value(amount));
        return item;
    }
};

TEST_F(SearchResultsBulkTest, NothingStaleCallsBackAtOnceWithOnePathPerRow) {
    auto a = row("a", 1, 1), b = row("b", 2, 2);
    auto results = std::make_shared<ListedRows>(Items{a, b}, store);
    std::optional<std::vector<fnd::IndexPath>> got;
    // b is passed twice but its path may come back only once.
    results->updateItems(Items{b, a, b}, 7, [&](const std::vector<fnd::IndexPath>& paths) { got = paths; });
    ASSERT_TRUE(got) << "called back synchronously";
    // Sorted first, so the check doesn't depend on the order of the paths.
    std::sort(got->begin(), got->end());
    EXPECT_EQ(*got, (std::vector<fnd::IndexPath>{{0, 0}, {0, 1}}));
    EXPECT_EQ(results->lastOptions, 7u);
}

TEST_F(SearchResultsBulkTest, StaleRowsThatChangedFollowAndHoldTheStoredValues) {
    auto a = row("a", 1, 1);
    // The held item says 10 and the store 11; the "s" in the id makes ListedRows report the row as
    // stale.
    auto changed = row("s1", 10, 11);    // stored data differs
    auto unchanged = row("s2", 20, 20);  // same checksum: not reported
    auto results = std::make_shared<ListedRows>(Items{a, changed, unchanged}, store);
    std::optional<std::vector<fnd::IndexPath>> got;
    std::thread::id calledOn;
    results->updateItems(Items{unchanged, changed, a}, [&](const std::vector<fnd::IndexPath>& paths) {
        got = paths;
        calledOn = std::this_thread::get_id();
    });
    // One stale row is enough to delay the whole callback, even for a, which was refreshed in
    // place.
    EXPECT_FALSE(got) << "waits for the store's read";
    ASSERT_TRUE(fnd::testing::runUntil([&] { return got.has_value(); }));
    // a comes first although it was passed last, because stale rows follow the others. The path
    // {0, 2} of s2 is absent since its data did not change.
    EXPECT_EQ(*got, (std::vector<fnd::IndexPath>{{0, 0}, {0, 1}}));
    // The callback comes back on the thread that asked, so got and calledOn need no lock.
    EXPECT_EQ(calledOn, std::this_thread::get_id());
    // The stored value is written into the item the result already held, so other holders of that
    // item see it too.
    EXPECT_EQ(changed->valueForKey("amount").intValue(), 11);
    EXPECT_EQ(unchanged->valueForKey("amount").intValue(), 20);
}

TEST_F(SearchResultsBulkTest, BulkRemovalReportsThePathsOfPresentIdsOnce) {
    struct Case {
        std::vector<std::string> ids;
        std::vector<fnd::IndexPath> expected;
    };
    // Unknown ids add no path, and if none is known the callback still runs, with an empty list.
    // In the last case a goes from row 0, b moves up from 1 to 0, and so {0, 0} appears twice.
    const Case cases[] = {
        {{"x", "b", "y"}, {{0, 1}}},
        {{"x", "y"}, {}},
        {{"a", "b"}, {{0, 0}, {0, 0}}},  // the second row moved up after the first went
    };
    int n = 0;
    for (const auto& c : cases) {
        auto a = tq::TQMItem::initWithItemSchema(schema);
        a->header()->setClientId("a");
        auto b = tq::TQMItem::initWithItemSchema(schema);
        b->header()->setClientId("b");
        // Removal changes the list, so each case gets its own.
        ListedRows results(Items{a, b}, store);
        int calls = 0;
        std::vector<fnd::IndexPath> got;
        results.removeItemsByClientIds(c.ids, [&](const std::vector<fnd::IndexPath>& paths) {
            ++calls;
            got = paths;
        });
        // Checked without waiting: bulk removal has to call back before it returns.
        EXPECT_EQ(calls, 1) << "case " << n;
        EXPECT_EQ(got, c.expected) << "case " << n;
        ++n;
    }
}

}  // namespace
