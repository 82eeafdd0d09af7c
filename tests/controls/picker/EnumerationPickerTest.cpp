/*
 * Checks which members the enumeration picker lists and what happens when its background reads
 * answer late, out of order or after the picker has gone. A test makes a picker by enumeration
 * name, optional parent and optional child enumeration, may limit it to values held by a type's
 * field, then shows it and compares the row texts. The later fixture swaps in a store that parks
 * reads, so a test decides which search answers first. Loading overlays are looked up by table
 * view in a shared manager, so the tests check that none is left behind.
 */
#include <gtest/gtest.h>

#include "PickerTestSupport.h"
#include "foundation/DispatchQueue.h"
#include "foundation/testing/ScopedManualClock.h"
#include "controls/TQKEnumerationSelectViewController.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"

using tq::TQKEnumerationSelectViewController;
using tq::TQMEnumeration;

namespace {

class EnumerationPickerTest : public pickertest::PickerFixture {
  protected:
    std::vector<std::string> shown(TQKEnumerationSelectViewController& picker) { return rowTexts(picker, 100); }
};

TEST_F(EnumerationPickerTest, ChoosesMembersByNameParentChildOrUse) {
    struct Case {
        const char* name;
        const char* enumeration;
        const char* parent;  // element of a Status member, or none
        const char* child;
        bool fromVisits;
        std::vector<std::string> expected;
    };
    // The first list is not alphabetical, so it shows that the stored sort order decides. The
    // child enumeration's expected rows must be written alphabetically, since they are compared
    // after sorting.
    const Case cases[] = {
        {"by name, in sort order", "Status", nullptr, "", false, {"Closed", "Pending", "Open"}},
        {"under a parent", "Stage", "Open", "", false, {"Draft", "Final"}},
        {"with members in a child enumeration", "Status", nullptr, "Stage", false, {"Open", "Pending"}},
        {"values some visit holds", "Status", nullptr, "", true, {"Closed", "Pending"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent is always looked up in Status, so the second case lists the Stage members
        // that belong under Status "Open".
        auto parent = c.parent ? TQMEnumeration::enumerationNamed("Status", c.parent) : nullptr;
        auto picker = TQKEnumerationSelectViewController::enumerationSelectorWithName(c.enumeration, parent, c.child);
        // Set before the picker is shown, because loading its view starts the read. The filter has
        // no clauses: it narrows nothing and leaves the banner hidden.
        if (c.fromVisits) {
            picker->setFromType("Visit");
            picker->setFromField("status");
            picker->setTypeQueryFilter(tq::TQMQueryFilter::queryFilter());
        }
        show(picker);
        EXPECT_EQ(picker->itemType(), "Enumeration");
        auto rows = shown(*picker);
        // The child-enumeration query keeps the order its one statement gives.
        if (c.child[0]) std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.expected);
        EXPECT_TRUE(picker->filterView()->isHidden()) << "an empty type filter hides the banner";
        EXPECT_FALSE(tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(picker->tableView()));
        // Lets go of the shown screen and runs what is still queued, so one case's picker can't
        // disturb the next.
        navigation.reset();
        settle();
    }
}

TEST_F(EnumerationPickerTest, RowsStandForTheCachedMembersAndSearchNarrowsThem) {
    auto picker = TQKEnumerationSelectViewController::enumerationSelectorWithName("Status", nullptr, "");
    std::vector<std::shared_ptr<tq::TQMItem>> chosen;
    picker->setDidSelectItem([&](tq::TQKItemSelectViewController&, const std::shared_ptr<tq::TQMItem>& item) {
        chosen.push_back(item);
    });
    auto visits = tq::TQMQueryFilter::queryFilter();
    // Without a clause the visits give Closed and Pending, as the test above shows; limiting them
    // to closed visits leaves one row.
    visits->addClausesForFilters({tq::TQMFilter::filterWithField("status", fnd::Value("Closed"), 8)});
    picker->setFromType("Visit");
    picker->setFromField("status");
    picker->setTypeQueryFilter(visits);
    show(picker);
    EXPECT_EQ(shown(*picker), std::vector<std::string>{"Closed"});
    EXPECT_FALSE(picker->filterView()->isHidden()) << "the type filter shows in the banner";
    EXPECT_EQ(picker->filterView()->label()->text(), "status: Closed");

    // The filter has to go first: closed visits combined with "Pend" would leave no row.
    picker->setTypeQueryFilter(nullptr);
    picker->searchBar()->setText("Pend");
    // The argument is empty, yet only Pending remains: the search takes its text from the bar.
    picker->searchWithText("");
    settle();
    EXPECT_EQ(shown(*picker), std::vector<std::string>{"Pending"}) << "the Enumeration cellDef's searchOn applies";
    EXPECT_TRUE(picker->filterView()->isHidden()) << "the search text is not shown in this banner";

    picker->tableView()->tapRow(fnd::IndexPath{0, 0});
    ASSERT_EQ(chosen.size(), 1u);
    // The chosen item is a row item, not the member itself, so it is turned back into the member
    // that a lookup by name gives.
    EXPECT_EQ(TQKEnumerationSelectViewController::enumerationForItem(chosen[0]),
              TQMEnumeration::enumerationNamed("Status", "Pending"));
    ASSERT_TRUE(chosen[0]->itemSchema());
    EXPECT_EQ(chosen[0]->itemSchema()->type(), "Enumeration");
}

TEST_F(EnumerationPickerTest, APickerReleasedBeforeTheMembersArriveIsLeftAlone) {
    auto picker = TQKEnumerationSelectViewController::enumerationSelectorWithName("Status", nullptr, "");
    // Watches the picker without keeping it alive, so the reset below drops the test's only
    // reference while the read is under way.
    std::weak_ptr<TQKEnumerationSelectViewController> weak = picker;
    picker->view();  // loads and starts the background read
    picker.reset();
    settle();
    // Also shows that the read, once finished, leaves no reference to the picker behind.
    EXPECT_TRUE(weak.expired());
}

TEST_F(EnumerationPickerTest, AnUnknownEnumerationGivesAnEmptyList) {
    auto picker = TQKEnumerationSelectViewController::enumerationSelectorWithName("NoSuchList", nullptr, "");
    show(picker);
    EXPECT_TRUE(shown(*picker).empty());
    // An empty answer must take the overlay down just as a full one does.
    EXPECT_FALSE(tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(picker->tableView()));
}

// The store whose background reads sent from the main queue, while
// `holding`, wait until the test sends them on, one by one in the order it
// wants; each then runs as usual and completes on the main queue.
class HeldReadsManager : public tq::TQMDataManager {
  public:
    using tq::TQMDataManager::executeAsynch;
    void executeAsynch(std::function<void()> work, std::function<void()> completion) override {
        // Reads asked for on other queues pass straight through, which is what lets `held` do
        // without a lock.
        if (!holding || fnd::DispatchQueue::current() != fnd::DispatchQueue::main())
            return TQMDataManager::executeAsynch(std::move(work), std::move(completion));
        held.emplace_back(std::move(work), std::move(completion));
    }
    // Sends on the read held `index`-th (in the order the reads were asked for).
    void release(std::size_t index) { TQMDataManager::executeAsynch(held.at(index).first, held.at(index).second); }

    bool holding = false;
    std::vector<std::pair<std::function<void()>, std::function<void()>>> held;  // main queue only
};

class EnumerationPickerHeldReadsTest : public EnumerationPickerTest {
  protected:
    // Hands the fixture the same object the tests keep, so they can reach `holding` and `held` on
    // the store in use.
    std::shared_ptr<tq::TQMDataManager> makeStore() override { return heldStore; }
    void TearDown() override {
        // A test stopped by an ASSERT may leave reads parked. Their completions hold the store,
        // which would keep itself alive through them.
        heldStore->held.clear();
        EnumerationPickerTest::TearDown();
    }
    std::shared_ptr<HeldReadsManager> heldStore = std::make_shared<HeldReadsManager>();
    fnd::testing::ScopedManualClock clock;
};

// A search replaced by another while its members are still read: whichever
// answers first, the list ends with the newest search's members, and the
// overlay stays until they are in.
TEST_F(EnumerationPickerHeldReadsTest, AnOlderSearchsMembersNeitherShowNorTakeTheOverlay) {
    for (const bool olderFirst : {true, false}) {
        SCOPED_TRACE(olderFirst ? "the older search answers first" : "the older search answers last");
        auto picker = TQKEnumerationSelectViewController::enumerationSelectorWithName("Status", nullptr, "");
        show(picker);
        ASSERT_EQ(shown(*picker), (std::vector<std::string>{"Closed", "Pending", "Open"}));
        heldStore->held.clear();
        // Holding starts only after the first full list is in, so just the two searches are
        // parked: "Pend" at 0 and "Clo" at 1.
        heldStore->holding = true;
        picker->searchBar()->setText("Pend");
        picker->searchWithText("");
        picker->searchBar()->setText("Clo");
        picker->searchWithText("");
        ASSERT_EQ(heldStore->held.size(), 2u) << "each search reads the members";
        // Turned off before any answer, so a read that follows from one isn't parked as well.
        heldStore->holding = false;
        const auto overlay = [&] {
            return tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(picker->tableView()) != nullptr;
        };
        const auto answer = [&](std::size_t read) {
            heldStore->release(read);
            settle();
        };
        ASSERT_TRUE(overlay());

        // With the newest search answering first, the overlay may already be gone, so it is
        // checked at this point only in the other order.
        answer(olderFirst ? 0 : 1);
        if (olderFirst) {
            EXPECT_TRUE(overlay()) << "the overlay waits for the newest search";
        }
        answer(olderFirst ? 1 : 0);
        EXPECT_FALSE(overlay());
        // When "Pend" answers last, its row must not replace the one "Clo" brought.
        EXPECT_EQ(shown(*picker), std::vector<std::string>{"Closed"});
        EXPECT_EQ(picker->searchBar()->text(), "Clo");
        navigation.reset();
        settle();
        // The reads' completions hold the store that holds them.
        heldStore->held.clear();
    }
}

}  // namespace
