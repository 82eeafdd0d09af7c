// The table accordion: the order of its calls when rows expand and collapse,
// its options, rows without a title, and its heights.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "forms/accordion/TQKAccordionViewController.h"
#include "foundation/testing/RunLoopTesting.h"
#include "ui/Animator.h"
#include "ui/TableViewCell.h"
#include "ui/Window.h"

namespace {

using Accordion = tq::TQKAccordionViewController;

// Rows with titles (unless listed as untitled) and content; records calls.
class AccordionHost : public tq::TQKAccordionViewControllerDataSource, public tq::TQKAccordionViewControllerDelegate {
  public:
    // Every bit is set, so whichever bit is tested for an optional method, the host reports that
    // method as present.
    std::uint64_t implements() const override { return ~std::uint64_t{0}; }
    long numberOfRowsInAccordion(Accordion&) override { return rows; }
    std::shared_ptr<ui::View> titleViewForRow(Accordion&, long row) override {
        if (untitled.count(row)) return nullptr;
        // try_emplace keeps the first view stored for a row, so a reload gets the same object
        // back. The last test relies on this when it compares a cell's title view with titles[2]
        // by pointer.
        return titles.try_emplace(row, std::make_shared<ui::View>(fnd::Rect{0, 0, 100, 40})).first->second;
    }
    std::shared_ptr<ui::View> expandedViewForRow(Accordion&, long row) override {
        return contents.try_emplace(row, std::make_shared<ui::View>(fnd::Rect{0, 0, 100, 100})).first->second;
    }
    float collapsedHeightForViewForRow(Accordion&, long) override { return 40; }
    // An expanded row keeps its 40-point title and adds 100 points of content. With four rows the
    // total is 160 when all are collapsed, 260 with one expanded and 360 with two.
    float expandedHeightForViewForRow(Accordion&, long) override { return 100; }
    // The comma operator logs the question and then yields true, so this host never refuses an
    // expansion.
    bool shouldExpandRow(Accordion&, long row) override { return log("shouldExpand", row), true; }
    void willExpandRow(Accordion&, long row) override { log("willExpand", row); }
    void didExpandRow(Accordion&, long row) override { log("didExpand", row); }
    void willCollapseRow(Accordion&, long row) override { log("willCollapse", row); }
    void didCollapseRow(Accordion&, long row) override { log("didCollapse", row); }
    void didSelectRow(Accordion&, long row) override { log("didSelect", row); }
    // The height is cut to a whole number so that the log entry reads "willHeight 360" without
    // decimals. Heights with a fraction would lose it here.
    void willChangeHeightNeeded(Accordion&, float h) override { calls.push_back("willHeight " + std::to_string(int(h))); }
    void didChangeHeightNeeded(Accordion&, float h) override { calls.push_back("didHeight " + std::to_string(int(h))); }
    void accordionViewControllerDidFinishAnimating(Accordion&) override { calls.push_back("finished"); }

    void log(const char* what, long row) { calls.push_back(std::string(what) + " " + std::to_string(row)); }
    long rows = 4;
    std::set<long> untitled;
    std::map<long, std::shared_ptr<ui::View>> titles, contents;
    std::vector<std::string> calls;
};

class AccordionViewControllerTest : public ::testing::Test {
  protected:
    // Source and delegate are set before the reload that asks them for rows. The log is cleared
    // last, so each test starts without the calls made while loading.
    void SetUp() override {
        window->makeKeyAndVisible();
        accordion->setDataSource(host);
        accordion->setDelegate(host);
        accordion->view()->setFrame({0, 0, 320, 600});
        window->addSubview(accordion->view());
        accordion->reloadData();
        window->layoutIfNeeded();
        host->calls.clear();
    }
    // Running animations and queued completions are finished here, while the fixture's members
    // still exist, so none of them run during a later test.
    void TearDown() override {
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
    }
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 320, 600});
    std::shared_ptr<Accordion> accordion = std::make_shared<Accordion>();
    std::shared_ptr<AccordionHost> host = std::make_shared<AccordionHost>();
};

TEST_F(AccordionViewControllerTest, ExclusiveExpansionCollapsesTheOtherRowInOrder) {
    accordion->setOptions(Accordion::TQKAccordionOptionExclusiveExpansion);
    EXPECT_EQ(accordion->heightNeeded(), 4 * 40);
    // Row 1 is expanded and its animation finished first, so the log below holds only what
    // expanding row 3 causes.
    accordion->expandRow(1);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    host->calls.clear();
    accordion->expandRow(3);
    // The heights are 4 * 40 + 2 * 100 = 360 while both rows count, and 4 * 40 + 100 = 260 once
    // row 1 no longer does. Row 1 collapses completely before "willExpand 3", and all of these
    // calls arrive before the animations are finished.
    const std::vector<std::string> expected = {
        "shouldExpand 3", "willHeight 360",  // rows 1 and 3 counted as expanded
        "didHeight 260",                     // row 3 only
        "willCollapse 1", "didCollapse 1", "willExpand 3", "didHeight 260", "didExpand 3"};
    EXPECT_EQ(host->calls, expected);
    host->calls.clear();
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    // Only the two finish calls wait for the animations and the main queue. The did-expand and
    // did-collapse calls were already made synchronously.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"finished", "finished"}));
    EXPECT_FALSE(accordion->isRowExpanded(1));
    EXPECT_TRUE(accordion->isRowExpanded(3));

    // A second expand of the same row only asks.
    host->calls.clear();
    accordion->expandRow(3);
    // Row 2 is already collapsed, so this call adds nothing to the log.
    accordion->collapseRow(2);
    EXPECT_EQ(host->calls, std::vector<std::string>{"shouldExpand 3"});
}

TEST_F(AccordionViewControllerTest, KeepOneExpandedAloneAndWithExclusiveExpansion) {
    accordion->setOptions(Accordion::TQKAccordionOptionKeepOneExpanded);
    accordion->expandRow(0);
    host->calls.clear();
    // Row 0 is the only expanded row, so the request is dropped before the delegate hears of it:
    // not even a will-collapse call is made.
    accordion->collapseRow(0);
    EXPECT_TRUE(host->calls.empty());
    EXPECT_TRUE(accordion->isRowExpanded(0));
    // A tap on its title only deselects and reports the selection.
    accordion->tableView()->tapRow(fnd::IndexPath::forRow(0, 0));
    EXPECT_TRUE(accordion->isRowExpanded(0));
    EXPECT_EQ(host->calls.back(), "didSelect 0");

    accordion->setOptions(Accordion::TQKAccordionOptionKeepOneExpanded | Accordion::TQKAccordionOptionExclusiveExpansion);
    host->calls.clear();
    // Row 2 counts as expanded before row 0 is collapsed. The keep-one rule therefore still finds
    // another expanded row and lets row 0 go; in the opposite order the two options would block
    // each other.
    accordion->expandRow(2);
    EXPECT_FALSE(accordion->isRowExpanded(0)) << "two rows are expanded when the first collapses";
    EXPECT_TRUE(accordion->isRowExpanded(2));
    // Entry 0 is the shouldExpand question, so the height comes second: 160 for the titles plus
    // 100 for each of the two rows.
    EXPECT_EQ(host->calls[1], "willHeight 360");
    EXPECT_EQ(host->calls.back(), "didExpand 2");
    EXPECT_EQ(accordion->heightNeeded(), 260);

    // Collapsing all rows is not held back by the keep-one option, unlike collapseRow on the last
    // expanded row.
    accordion->collapseAllRows();
    EXPECT_FALSE(accordion->isRowExpanded(2));
}

TEST_F(AccordionViewControllerTest, RowWithoutTitleShowsContentAtCollapsedHeightAndIgnoresTaps) {
    // The host is asked for titles again only through a reload, so the set has to change before
    // it.
    host->untitled = {1};
    accordion->reloadData();
    window->layoutIfNeeded();
    // Each accordion row is a table section. Without a title, the section's single table row is
    // the content itself, although the accordion row is not expanded.
    EXPECT_EQ(accordion->tableView()->numberOfRows(1), 1);
    EXPECT_EQ(accordion->tableView()->rectForRow(fnd::IndexPath::forRow(0, 1)).size.height, 40);
    auto* cell = accordion->tableView()->cellForRow(fnd::IndexPath::forRow(0, 1));
    ASSERT_TRUE(cell);
    // The digits are the section and the table row: section 1, row 0 gives "10", and the title of
    // section 2 below gives "20".
    EXPECT_EQ(cell->reuseIdentifier(), "ViewCell10");
    EXPECT_EQ(accordion->indexPathForCell(*cell), 1);
    host->calls.clear();
    accordion->tableView()->tapRow(fnd::IndexPath::forRow(0, 1));
    EXPECT_TRUE(host->calls.empty());
    EXPECT_FALSE(accordion->isRowExpanded(1));

    auto* title = accordion->tableView()->cellForRow(fnd::IndexPath::forRow(0, 2));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->reuseIdentifier(), "HeaderCell20");
    EXPECT_EQ(title->viewWithTag(Accordion::kTitleViewTag), host->titles[2].get());

    // This cell was never part of the table, so looking it up must give kNotFound and not some row
    // number.
    ui::TableViewCell foreign(ui::TableViewCellStyle::Default, "x");
    EXPECT_EQ(accordion->indexPathForCell(foreign), Accordion::kNotFound);
}

// This test stands outside the fixture because the fixture always sets a data source. The view is
// loaded first so that the table exists when the reload runs.
TEST(AccordionViewControllerAlone, NoDataSourceHasNoRowsAndNoHeight) {
    auto accordion = std::make_shared<Accordion>();
    accordion->view();
    accordion->reloadData();
    EXPECT_EQ(accordion->tableView()->numberOfSections(), 0);
    EXPECT_EQ(accordion->heightNeeded(), 0);
}

}  // namespace
