// The collector over a local paged search read in pages of keyset reads,
// while the store renames, deletes and writes again rows between two pages:
// every row in the store for the whole walk is collected once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "results/ResultsTestSupport.h"
#include "results/TQMSearchResultsCollector.h"

using tq::results::Items;
using tq::results::TQMSearchResultsCollector;

namespace {

const char* kRenamedContact = R"({"type":"Contact","category":"sales","community":"north",
  "supportedOperations":["Create","Update","Save","Delete"],"fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string"}]})";

// Rows are saved and deleted through the store's item calls; raw SQL is used only to empty the
// table between cases.
class CollectorRenamesTest : public resultstest::ResultsStoreFixture {
  protected:
    CollectorRenamesTest() : ResultsStoreFixture(kRenamedContact) {}

    // The id serves as both the primary "code" and the header's client id, so two items built with
    // the same id stand for the same row whatever their names.
    static std::shared_ptr<tq::TQMItem> contact(const std::string& id, const std::string& name,
                                                const std::string& revision = "r1") {
        auto item = tq::TQMItem::initWithType("Contact", {{"code", fnd::Value(id)}, {"name", fnd::Value(name)}},
                                              std::nullopt);
        item->header()->setClientId(id);
        item->header()->setRevisionId(revision);
        return item;
    }
    // A failed assertion here returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void save(const std::shared_ptr<tq::TQMItem>& item) {
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(item)}, false));
    }
    // Work drained from the main queue can start new background work, and that can post to the
    // main queue again, so one wait is not enough; three rounds let such a chain run out.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(fnd::testing::waitUntilIdle());
            fnd::testing::drainMainQueue();
        }
    }
};

// Adler, Berg | Kranz, Meyer | Mohr, Zorn in pages of two: the walk has
// handed over the first page when the store changes, then reads the rest.
TEST_F(CollectorRenamesTest, EveryRowInTheStoreForTheWholeWalkIsCollectedOnce) {
    struct Case {
        const char* name;
        // Applied in order, so {"c1", ""} followed by {"c1", "Ziegler"} deletes the row and then
        // writes it again.
        std::vector<std::pair<std::string, std::string>> saves;  // client id, name ("" deletes)
        std::vector<std::string> collected;                      // sorted client ids
    };
    const std::vector<std::string> all = {"c1", "c2", "c3", "c4", "c5", "c6"};
    // The first page ends at "Berg" (c2), the key the next read starts after. "Nagel" sorts behind
    // it, so c1 turns up a second time and must still count once. "Aal" sorts before it, so
    // reading on from the key alone would miss c6, yet c6 is expected.
    const Case cases[] = {
        {"a row read renamed past the walk's key", {{"c1", "Nagel"}}, all},
        {"a row read deleted and written again past the key", {{"c1", ""}, {"c1", "Ziegler"}}, all},
        {"a row not read renamed to before the key", {{"c6", "Aal"}}, all},
        {"a row not read renamed to before the key and one read past it", {{"c5", "Abel"}, {"c2", "Xaver"}}, all},
        {"a row added before the key and one not read deleted", {{"c7", "Aach"}, {"c5", ""}},
         {"c1", "c2", "c3", "c4", "c6", "c7"}},
        {"a row not read deleted and written again before the key", {{"c3", ""}, {"c3", "Abt"}}, all},
        {"the rows of a section not read renamed into the last", {{"c4", "Zander"}, {"c5", "Zeta"}}, all},
        {"the key's row renamed past the rows not read, and one of them to before it",
         {{"c2", "Zwick"}, {"c4", "Aachen"}}, all},
    };
    // With letter sections the same six rows fall under A, B, K, M (two rows) and Z instead of one
    // run of three pages.
    for (const bool sections : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (sections ? ", letter sections" : ", one section"));
            ASSERT_TRUE(write("delete from north_sales_Contact"));
            for (const auto& [id, name] :
                 std::vector<std::pair<std::string, std::string>>{
                     {"c1", "Adler"}, {"c2", "Berg"}, {"c3", "Kranz"}, {"c4", "Meyer"}, {"c5", "Mohr"}, {"c6", "Zorn"}})
                ASSERT_NO_FATAL_FAILURE(save(contact(id, name)));
            settle();
            auto r = resultstest::HeldPagesPaged::make(store, "from north_sales_Contact t", false, "name", "Contact",
                                                       2, sections);
            r->release(false);
            settle();
            tqtest::CallbackRecorder<std::optional<Items>> done;
            auto collector = TQMSearchResultsCollector::collect(
                r, [&](TQMSearchResultsCollector&, const std::optional<Items>& items) { done.record(items); });
            settle();
            r->release(false);
            settle();
            // The walk must still be under way with the first two rows taken; had it ended, the
            // changes below would come too late to test anything.
            ASSERT_EQ(done.calls(), 0u);
            ASSERT_GE(collector->allValues().size(), 2u);
            // The first saves carry "r1", so changed rows count on from "r2"; a delete uses up no
            // number.
            int revision = 2;
            for (const auto& [id, name] : c.saves) {
                if (name.empty())
                    ASSERT_TRUE(store->deleteItems({fnd::Value(contact(id, "-"))}));
                else
                    ASSERT_NO_FATAL_FAILURE(save(contact(id, name, "r" + std::to_string(revision++))));
            }
            settle();
            // No release follows this one, so it has to let the walk run to its end.
            r->release(true);
            ASSERT_TRUE(done.waitForCalls());
            // Settling after the first call gives a wrongly repeated one time to arrive before the
            // count is checked.
            settle();
            EXPECT_EQ(done.calls(), 1u);
            const auto collected = done.last();
            ASSERT_TRUE(collected && collected->has_value());
            auto got = resultstest::ids(**collected);
            // Renames change the order in which rows are met, so only the ids are compared;
            // sorting keeps duplicates, and a row collected twice still fails.
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, c.collected);
        }
    }
}

}  // namespace
