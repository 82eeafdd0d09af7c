// A search that replaces another while the other's rows are still on their
// way: the picker ends with the new search's rows and without its overlay,
// whatever order the two searches' answers come in.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <tuple>
#include <vector>

#include "PickerTestSupport.h"
#include "foundation/testing/ScopedManualClock.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "ui/testing/Finger.h"

using tq::TQKItemSelectViewController;
using tq::results::TQMSearchResultsPaginated;
using tq::results::TQMSearchResultsSQLitePaginated;

namespace {

// A local search of the customers, a hundred rows a page, whose queries (the
// sections and every page) wait until the test lets them run on the store.
class HeldPaged : public TQMSearchResultsSQLitePaginated {
  public:
    static constexpr int kPageSize = 100;

    explicit HeldPaged(std::shared_ptr<tq::TQMDataManager> store)
        : TQMSearchResultsSQLitePaginated(std::move(store)) {}

    static std::shared_ptr<HeldPaged> make(const std::shared_ptr<tq::TQMDataManager>& store,
                                           const std::shared_ptr<tq::TQMQueryFilter>& filter) {
        return TQMSearchResultsPaginated::create<HeldPaged>(store, "from north_sales_Customer t", std::string("t"),
                                                            false, std::string("name"), true, "Customer", filter,
                                                            false, kPageSize, false, 0u, std::string("h_clientId"),
                                                            std::nullopt);
    }

    // Runs the queries held so far and any sent from now on.
    void release() {
        std::vector<std::pair<std::string, AuxCallback>> sections;
        std::vector<std::tuple<std::string, tq::results::TQMPageData::Ptr, bool>> pages;
        {
            std::lock_guard lock(heldMutex_);
            released_ = true;
            sections.swap(heldSections_);
            pages.swap(heldPages_);
        }
        for (auto& [sql, callback] : sections) TQMSearchResultsSQLitePaginated::executeAuxQueryAsync(sql, callback);
        for (auto& [sql, page, forward] : pages) TQMSearchResultsSQLitePaginated::executeQuery(sql, page, forward);
    }

  protected:
    void executeAuxQueryAsync(const std::string& sql, AuxCallback callback) override {
        {
            std::lock_guard lock(heldMutex_);
            if (!released_) {
                heldSections_.emplace_back(sql, std::move(callback));
                return;
            }
        }
        TQMSearchResultsSQLitePaginated::executeAuxQueryAsync(sql, std::move(callback));
    }
    void executeQuery(const std::string& sql, const tq::results::TQMPageData::Ptr& page, bool forward) override {
        {
            std::lock_guard lock(heldMutex_);
            if (!released_) {
                heldPages_.emplace_back(sql, page, forward);
                return;
            }
        }
        TQMSearchResultsSQLitePaginated::executeQuery(sql, page, forward);
    }

  private:
    std::mutex heldMutex_;
    bool released_ = false;
    std::vector<std::pair<std::string, AuxCallback>> heldSections_;
    std::vector<std::tuple<std::string, tq::results::TQMPageData::Ptr, bool>> heldPages_;
};

// Answers every search of the type with a held search. One made while
// `answerAtOnce` is set has its sections and first page in before the
// picker gets it, as when the main thread is held up right there.
class HeldSources : public tq::ItemPickerSources {
  public:
    explicit HeldSources(std::shared_ptr<tq::TQMDataManager> store) : store_(std::move(store)) {}
    Results searchItemsFromSQLiteOfType(const std::string&, const Filter& filter, const std::optional<std::string>&,
                                        bool) override {
        auto made = HeldPaged::make(store_, filter);
        if (answerAtOnce) {
            // Waited for without running the main queue: the main thread
            // does nothing else meanwhile.
            struct Arrivals {
                std::mutex mutex;
                std::condition_variable changed;
            };
            auto arrivals = std::make_shared<Arrivals>();
            made->setSearchResultsDidAddNewRows([arrivals](tq::results::TQMSearchResults&) {
                std::lock_guard lock(arrivals->mutex);
                arrivals->changed.notify_all();
            });
            made->release();
            std::unique_lock lock(arrivals->mutex);
            EXPECT_TRUE(arrivals->changed.wait_for(lock, std::chrono::seconds(120), [&] {
                auto first = made->pageNamed(TQMSearchResultsPaginated::pageNameForSection(0, 0));
                return made->hasSections() && first && first->responded();
            })) << "the sections and the first page are in";
        }
        made_.push_back(made);
        return made;
    }
    std::shared_ptr<HeldPaged> made(std::size_t index) const { return made_.at(index); }
    std::size_t count() const { return made_.size(); }

    bool answerAtOnce = false;

  private:
    std::shared_ptr<tq::TQMDataManager> store_;
    std::vector<std::shared_ptr<HeldPaged>> made_;
};

class ReplacedSearchTest : public pickertest::PickerFixture {
  protected:
    void SetUp() override {
        PickerFixture::SetUp();
        if (HasFatalFailure()) return;
        // More customers than a page holds, all in the first letter's one
        // section, and more than the rows the list shows: reading those
        // asks for no page after the first.
        ASSERT_TRUE(write("insert into north_sales_Customer (h_clientId, customerNo, name, city) "
                          "with recursive n(i) as (select 1 union all select i + 1 from n where i < 120) "
                          "select 'extra-' || i, 'X-' || i, 'Customer ' || (100 + i), 'Elsewhere' from n"));
        sources = std::make_shared<HeldSources>(store);
        tq::ItemPickerSources::setShared(sources);
    }
    std::vector<std::string> visibleNames(TQKItemSelectViewController& picker) { return rowTexts(picker, 100); }

    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<HeldSources> sources;
};

// Clearing the search starts two searches: the emptied text searches at
// once, and the last backspace queues one more. The first one's answer is
// held until the second has started; the second's is in before the picker
// is its delegate.
TEST_F(ReplacedSearchTest, ClearingEndsWithTheLastSearchsRowsAndNoOverlay) {
    auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
    sources->answerAtOnce = true;
    show(picker);
    auto bar = picker->searchBar();
    ASSERT_TRUE(bar->becomeFirstResponder());
    ui::testing::Finger finger(*window);
    finger.typeText(bar->searchField(), "Lakeside");
    finger.pressReturn(bar->searchField());
    settle();
    ASSERT_EQ(visibleNames(*picker), (std::vector<std::string>{"Customer 3", "Customer 6"}));
    ASSERT_FALSE(overlayShown(*picker));
    const std::size_t before = sources->count();

    sources->answerAtOnce = false;
    ASSERT_TRUE(bar->becomeFirstResponder());
    while (!bar->text().empty()) finger.pressBackspace(bar->searchField());
    ASSERT_EQ(sources->count(), before + 1) << "the emptied text searched at once";
    EXPECT_TRUE(overlayShown(*picker));
    sources->answerAtOnce = true;
    fnd::testing::drainMainQueue();
    ASSERT_EQ(sources->count(), before + 2) << "the queued search replaced it";
    ASSERT_EQ(picker->results(), sources->made(before + 1));
    ASSERT_FALSE(picker->results()->didReceiveLastPage()) << "its first page is not its last";

    // The replaced search answers last.
    sources->made(before)->release();
    settle();
    EXPECT_EQ(picker->results(), sources->made(before + 1));
    EXPECT_FALSE(overlayShown(*picker)) << "the overlay goes with the rows that came before the picker listened";
    EXPECT_EQ(picker->results()->count(), 126);
    EXPECT_EQ(visibleNames(*picker).front(), "Customer 1");
    EXPECT_TRUE(picker->filterView()->isHidden());
}

// Whichever of two searches answers first, only the second's rows are
// shown, and the overlay stays until they are in.
TEST_F(ReplacedSearchTest, AReplacedSearchsAnswerNeitherShowsItsRowsNorTakesTheOverlay) {
    auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
    sources->answerAtOnce = true;
    show(picker);
    sources->answerAtOnce = false;
    const std::size_t before = sources->count();
    auto bar = picker->searchBar();
    bar->setText("Lakeside");
    picker->searchWithText("Lakeside");
    bar->setText("Riverton");
    picker->searchWithText("Riverton");
    ASSERT_EQ(sources->count(), before + 2);
    auto replaced = sources->made(before);
    auto current = sources->made(before + 1);

    replaced->release();
    settle();
    EXPECT_TRUE(overlayShown(*picker)) << "the replaced search's rows are not the list's";
    EXPECT_EQ(picker->results(), current);

    current->release();
    settle();
    EXPECT_FALSE(overlayShown(*picker));
    EXPECT_EQ(visibleNames(*picker), (std::vector<std::string>{"Customer 2", "Customer 4"}));
}

}  // namespace
