/*
 * Drives a table view through loading, scrolling, selection, editing and clipping, and checks both
 * what it shows and what it asks. The data source and the delegate write each question into one
 * shared log, so tests can compare the exact order of calls, or count them by prefix. Their bits
 * say which optional methods the table may use, and tests change these bits to check the defaults.
 * Later tests count layout passes per cell, then size the table to its whole content to see that
 * only rows left visible by the views around it get cells.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

using fnd::IndexPath;
using fnd::Rect;
using ui::TableView;

// Gives section before row, the reverse of the arguments of IndexPath::forRow: forRow(2, 0) is
// written as "0.2".
std::string at(const IndexPath& p) {
    return std::to_string(p.section()) + "." + std::to_string(p.row());
}

// Rows per section are kept in `rows`; every question lands in `log`.
struct TableSource : ui::TableViewDataSource {
    std::vector<int> rows;
    // Not owned: the vector must outlive the source, which writes to it on nearly every call.
    std::vector<std::string>* log;
    // The optional methods that the table may call. Tests clear bits to make the source look as if
    // it lacked them, although the overrides stay in place.
    std::uint64_t bits = NumberOfSections | TitleForHeader | CommitEditingStyle;
    std::vector<IndexPath> deleted;

    TableSource(std::vector<int> r, std::vector<std::string>* l) : rows(std::move(r)), log(l) {}
    std::uint64_t implements() const override { return bits; }
    int numberOfSections(TableView&) override {
        log->push_back("sections");
        return int(rows.size());
    }
    int numberOfRows(TableView&, int s) override {
        log->push_back("rows " + std::to_string(s));
        // The index is not checked, so the table may only ask about sections below the count it
        // was given, or section 0 when it was not allowed to ask for the count.
        return rows[std::size_t(s)];
    }
    std::optional<std::string> titleForHeader(TableView&, int s) override {
        log->push_back("title " + std::to_string(s));
        return "Section " + std::to_string(s);
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(TableView& t, const IndexPath& p) override {
        log->push_back("cell " + at(p));
        // Needs a factory registered under "row" beforehand: without one, dequeue returns null and
        // the next line would follow it. The text is set every time because a reused cell still
        // carries that of its former row.
        auto cell = t.dequeue("row", p);
        cell->textLabel().setText("Row " + at(p));
        return cell;
    }
    void commitEditingStyle(TableView&, ui::TableViewCellEditingStyle, const IndexPath& p) override {
        // Only records the path and leaves `rows` as it was, so a commit does not change the row
        // counts.
        deleted.push_back(p);
    }
};

// Answers every optional question, but only those its bits admit count.
struct Delegate : ui::TableViewDelegate {
    std::vector<std::string>* log;
    // The header view, editing style, edit actions and menu are overridden below but left out
    // here. Each of them logs its call, so such an entry in the log means that the table asked
    // without looking at the bits.
    std::uint64_t bits = HeightForRow | HeightForHeader | WillDisplayCell | WillSelectRow | DidSelectRow |
                         TitleForDeleteConfirmationButton;
    std::optional<IndexPath> redirect;
    bool refuse = false;
    TableView* table = nullptr;

    explicit Delegate(std::vector<std::string>* l) : log(l) {}
    std::uint64_t implements() const override { return bits; }
    double heightForRow(TableView&, const IndexPath& p) override {
        log->push_back("height " + at(p));
        return 44;
    }
    double heightForHeader(TableView&, int s) override {
        log->push_back("header height " + std::to_string(s));
        return 22;
    }
    std::shared_ptr<ui::View> viewForHeader(TableView&, int s) override {
        log->push_back("header view " + std::to_string(s));
        return nullptr;
    }
    void willDisplayCell(TableView&, ui::TableViewCell&, const IndexPath& p) override {
        log->push_back("display " + at(p));
    }
    // Logs " lit" if the row's cell is highlighted at the moment of asking, which pins down that
    // highlighting comes first. A refusal wins over a redirect, so a test can set `refuse` while
    // `redirect` still holds a row.
    std::optional<IndexPath> willSelectRow(TableView& t, const IndexPath& p) override {
        auto* cell = t.cellForRow(p);
        log->push_back("will select " + at(p) + (cell && cell->isHighlighted() ? " lit" : ""));
        if (refuse) return std::nullopt;
        return redirect ? redirect : p;
    }
    // Reads the state back from the table during the call, so the log shows whether the selection
    // was already made and the highlight already gone when the delegate was told.
    void didSelectRow(TableView& t, const IndexPath& p) override {
        auto* cell = t.cellForRow(p);
        log->push_back("did select " + at(p) + (t.indexPathForSelectedRow() == p ? " selected" : "") +
                       (cell && cell->isHighlighted() ? " lit" : ""));
    }
    ui::TableViewCellEditingStyle editingStyleForRow(TableView&, const IndexPath&) override {
        log->push_back("editing style");
        return ui::TableViewCellEditingStyle::Delete;
    }
    std::string titleForDeleteConfirmationButton(TableView&, const IndexPath&) override { return "Remove"; }
    std::vector<ui::TableRowAction> editActionsForRow(TableView&, const IndexPath&) override {
        log->push_back("edit actions");
        return {};
    }
    bool shouldShowMenu(TableView&, const IndexPath&) override {
        log->push_back("menu");
        return true;
    }
};

struct Fixture {
    // Stands first because the source and the delegate take its address in their initialisers;
    // members are built in this order and destroyed in reverse, so the log outlives both.
    std::vector<std::string> log;
    std::shared_ptr<TableSource> source = std::make_shared<TableSource>(std::vector<int>{1000, 1000, 1000}, &log);
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>(&log);
    std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect(0, 0, 320, 600));
    Fixture() {
        // The factory is registered and the delegate set before the data source, since loading
        // needs both: cells come from dequeue, and heights from the delegate. The table is loaded
        // by the time the constructor ends, so a test that wants only its own calls clears the log
        // first.
        table->registerCell("row", [] {
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        });
        table->setDelegate(delegate);
        table->setDataSource(source);
    }
    // Counts the entries that begin with the prefix. "height " therefore finds row heights but not
    // "header height 0", where the word comes later.
    std::size_t count(const std::string& prefix) const {
        return std::size_t(
            std::count_if(log.begin(), log.end(), [&](auto& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

TEST(TableView, ReloadAsksCountsAndHeightsThenCellsForVisibleRowsOnly) {
    Fixture f;
    // Stops the test here if the log is too short, as begin() + 5 below would run past its end.
    ASSERT_GE(f.log.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(f.log.begin(), f.log.begin() + 5),
              (std::vector<std::string>{"sections", "rows 0", "title 0", "header height 0", "height 0.0"}));
    // Heights are asked for all 3 * 1000 rows, seen or not, as the content size depends on them.
    EXPECT_EQ(f.count("height "), 3000u);
    EXPECT_EQ(f.count("header view"), 0u) << "not implemented, not asked";
    EXPECT_EQ(f.count("editing style"), 0u);

    // A 22-point header and 44-point rows: rows 0 to 13 reach into 600 points.
    std::vector<std::string> expected;
    for (int r = 0; r <= 13; ++r) {
        expected.push_back("cell 0." + std::to_string(r));
        expected.push_back("display 0." + std::to_string(r));
    }
    // Compares everything from the first cell to the end of the log, so an extra cell, or a
    // question asked after the cells, fails too. Row 13 starts at 22 + 13 * 44 = 594 and still
    // shows, while row 14 would start at 638.
    auto firstCell = std::find(f.log.begin(), f.log.end(), "cell 0.0");
    EXPECT_EQ(std::vector<std::string>(firstCell, f.log.end()), expected);
    EXPECT_EQ(f.table->visibleCells().size(), 14u);
    EXPECT_EQ(f.table->contentSize().height, 3 * (22 + 1000 * 44));
    // The path is row 2 of section 1: past the first header and its 1000 rows, the second header
    // and two rows, which makes y 44132.
    EXPECT_EQ(f.table->rectForRow(IndexPath::forRow(2, 1)), Rect(0, 22 + 44000 + 22 + 88, 320, 44));
    EXPECT_EQ(f.table->numberOfRows(2), 1000);
    // Sections 0 to 2 exist; one past the end has no rows and is not an error.
    EXPECT_EQ(f.table->numberOfRows(3), 0);
}

TEST(TableView, ScrollingReusesCellsAndKeepsTheirNumberBounded) {
    Fixture f;
    std::size_t most = 0;
    // Steps of 250 are smaller than the 600-point height, so successive views overlap and some
    // cells stay while others are replaced.
    for (double y = 0; y < f.table->contentSize().height; y += 250) {
        f.table->scrollTo({0, y});
        most = std::max(most, f.table->visibleCells().size());
        for (auto* cell : f.table->visibleCells()) {
            auto p = f.table->indexPathForCell(*cell);
            ASSERT_TRUE(p);
            EXPECT_EQ(cell->frame(), f.table->rectForRow(*p));
            EXPECT_EQ(cell->textLabel().text(), "Row " + at(*p));
        }
    }
    // 600 points hold 13 whole rows and 28 points more, so with a part of a row at both ends up to
    // 15 rows can show.
    EXPECT_LE(most, 15u);
    EXPECT_LE(f.table->cellsMadeForTesting(), 2 * most) << "scrolling 3000 rows makes a screenful of cells";
    EXPECT_EQ(f.table->cellForRow(IndexPath::forRow(0, 0)), nullptr) << "off screen";
    // Row 3 starts at 22 + 3 * 44 = 154, so y 155 is one point inside it.
    EXPECT_EQ(f.table->indexPathForRowAt({10, 22 + 44 * 3 + 1}), IndexPath::forRow(3, 0));
    EXPECT_EQ(f.table->indexPathForRowAt({10, 5}), std::nullopt) << "on a header";
}

TEST(TableView, TappingARowHighlightsAsksSelectsThenTells) {
    Fixture f;
    f.log.clear();
    f.table->tapRow(IndexPath::forRow(2, 0));
    // The log shows the order: lit when asked, then selected and no longer lit when told.
    EXPECT_EQ(f.log, (std::vector<std::string>{"will select 0.2 lit", "did select 0.2 selected"}));
    EXPECT_TRUE(f.table->cellForRow(IndexPath::forRow(2, 0))->isSelected());

    f.log.clear();
    // The delegate answers with row 5 when row 3 is tapped; row 5 is selected and the tapped row
    // loses its highlight.
    f.delegate->redirect = IndexPath::forRow(5, 0);
    f.table->tapRow(IndexPath::forRow(3, 0));
    EXPECT_EQ(f.log.back(), "did select 0.5 selected");
    EXPECT_FALSE(f.table->cellForRow(IndexPath::forRow(2, 0))->isSelected()) << "the previous selection goes";
    EXPECT_FALSE(f.table->cellForRow(IndexPath::forRow(3, 0))->isHighlighted());

    f.log.clear();
    // The redirect to row 5 is still set, but the refusal is looked at first. Nothing is told
    // afterwards and the earlier selection stays.
    f.delegate->refuse = true;
    f.table->tapRow(IndexPath::forRow(4, 0));
    EXPECT_EQ(f.log, std::vector<std::string>{"will select 0.4 lit"});
    EXPECT_EQ(f.table->indexPathForSelectedRow(), IndexPath::forRow(5, 0));

    f.log.clear();
    // With no bits the refusal and the redirect, both still set, have no effect, and the tapped
    // row itself is selected.
    f.delegate->bits = 0;
    f.table->tapRow(IndexPath::forRow(1, 0));
    EXPECT_TRUE(f.log.empty()) << "a delegate without the optional methods is not asked";
    EXPECT_EQ(f.table->indexPathForSelectedRow(), IndexPath::forRow(1, 0));

    f.table->setEditing(true);
    f.table->tapRow(IndexPath::forRow(6, 0));
    EXPECT_EQ(f.table->indexPathForSelectedRow(), IndexPath::forRow(1, 0)) << "no selection while editing";
}

TEST(TableView, ADelegateWithoutOptionalMethodsGetsDefaults) {
    Fixture f;
    f.delegate->bits = 0;
    f.source->bits = 0;
    // Drops what the fixture's own load logged while the bits were still set, so the counts below
    // belong to this reload alone.
    f.log.clear();
    f.table->reloadData();
    EXPECT_EQ(f.count("sections"), 0u);
    EXPECT_EQ(f.count("title"), 0u);
    EXPECT_EQ(f.count("height"), 0u);
    EXPECT_EQ(f.count("header height"), 0u);
    EXPECT_EQ(f.count("display"), 0u);
    // The source has three sections, but without the bit the table does not ask and takes one.
    EXPECT_EQ(f.table->numberOfSections(), 1);
    EXPECT_EQ(f.table->rectForRow(IndexPath::forRow(1, 0)), Rect(0, 44, 320, 44))
        << "no header without a title";
    EXPECT_EQ(f.table->visibleCells().size(), 14u);  // 600 / 44
    EXPECT_FALSE(f.table->copyRow(IndexPath::forRow(0, 0)));
    EXPECT_EQ(f.count("menu"), 0u);
}

TEST(TableView, UnbalancedUpdatesReloadInsteadOfCrashing) {
    Fixture f;
    // The source changes first and the table is told afterwards. The claim must match the new
    // count: 1000 rows plus one inserted is 1001.
    f.source->rows[0] = 1001;
    f.table->insertRows({IndexPath::forRow(0, 0)}, ui::TableViewRowAnimation::Automatic);
    EXPECT_EQ(f.table->numberOfRows(0), 1001);

    f.source->rows[0] = 1005;  // claims one deletion but has four more rows
    // The table knows 1001 rows and is told of one deletion, which would leave 1000, while the
    // source now says 1005.
    f.table->deleteRows({IndexPath::forRow(0, 0)}, ui::TableViewRowAnimation::Fade);
    EXPECT_EQ(f.table->numberOfRows(0), 1005) << "reloaded from the data source";
    EXPECT_EQ(f.table->visibleCells().size(), 14u);

    f.table->beginUpdates();
    f.source->rows[1] = 999;
    f.table->deleteRows({IndexPath::forRow(0, 1)}, ui::TableViewRowAnimation::Fade);
    // Between beginUpdates and endUpdates the table keeps its old counts, even though the source
    // already has 999 rows in section 1.
    EXPECT_EQ(f.table->numberOfRows(1), 1000) << "nothing changes before the outer end";
    f.table->endUpdates();
    EXPECT_EQ(f.table->numberOfRows(1), 999);
}

TEST(TableView, SwipingShowsTheDeleteConfirmationAndCommitReachesTheSource) {
    Fixture f;
    f.table->swipeRow(IndexPath::forRow(4, 0));
    EXPECT_EQ(f.table->deleteConfirmationRow(), IndexPath::forRow(4, 0));
    // The title comes from the delegate, whose bit for it is set; the bit for edit actions is not,
    // so those are never asked for.
    EXPECT_EQ(f.table->deleteConfirmationTitle(), "Remove");
    EXPECT_EQ(f.count("edit actions"), 0u);
    f.table->commitDelete(IndexPath::forRow(4, 0));
    EXPECT_EQ(f.source->deleted, std::vector<IndexPath>{IndexPath::forRow(4, 0)});
    EXPECT_EQ(f.table->deleteConfirmationRow(), std::nullopt);

    // The cast comes before the complement, so the mask is 64 bits wide and clears this one bit
    // only.
    f.source->bits &= ~std::uint64_t(ui::TableViewDataSource::CommitEditingStyle);
    f.table->swipeRow(IndexPath::forRow(4, 0));
    EXPECT_EQ(f.table->deleteConfirmationRow(), std::nullopt) << "a source that cannot commit has no delete";
}

TEST(TableView, DequeueNeedsARegistrationWhenGivenAPath) {
    TableView table(Rect(0, 0, 320, 100));
    EXPECT_EQ(table.dequeue("none"), nullptr);
    // An unknown identifier gives null with a path as well as without one.
    EXPECT_EQ(table.dequeue("none", IndexPath::forRow(0, 0)), nullptr);
    table.registerCell(
        "x", [] { return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "x"); });
    // No cell has been used yet and there is no data source, so this one can only come from the
    // factory. The detail label checked below belongs to its Subtitle style.
    auto cell = table.dequeue("x", IndexPath::forRow(0, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_NE(cell->detailTextLabel(), nullptr);
}

TEST(TableView, ScrollingToARowPlacesItAsAsked) {
    Fixture f;
    const IndexPath p = IndexPath::forRow(500, 1);
    // Row 500 of section 1 spans 66044 to 66088. Placed at the top the offset is 66044; at the
    // bottom it is 66088 - 600 = 65488.
    const fnd::Rect r = f.table->rectForRow(p);
    f.table->scrollToRow(p, ui::TableViewScrollPosition::Top, false);
    EXPECT_EQ(f.table->contentOffset().y, r.minY());
    f.table->scrollToRow(p, ui::TableViewScrollPosition::Bottom, false);
    EXPECT_EQ(f.table->contentOffset().y, r.maxY() - 600);
    ASSERT_NE(f.table->cellForRow(p), nullptr);
    // The last row starts at 132022, but the largest offset that still fills the view is 132066 -
    // 600 = 131466, so it cannot reach the top.
    f.table->scrollToRow(IndexPath::forRow(999, 2), ui::TableViewScrollPosition::Top, false);
    EXPECT_EQ(f.table->contentOffset().y, f.table->contentSize().height - 600) << "kept within the content";
}

// A cell that counts its layout passes.
struct CountingCell : ui::TableViewCell {
    int layouts = 0;
    CountingCell() : TableViewCell(ui::TableViewCellStyle::Default, "row") {}
    void layoutSubviews() override {
        // Counts first, then lets the base class do the real layout, which the frames checked
        // below depend on.
        ++layouts;
        TableViewCell::layoutSubviews();
    }
};

TEST(TableView, OnlyCellsThatComeOrChangeAreLaidOutAgain) {
    std::vector<std::string> log;
    auto source = std::make_shared<TableSource>(std::vector<int>{1000}, &log);
    source->bits = 0;  // one section, no title: row r spans r * 44 to (r + 1) * 44
    // 440 points hold exactly ten rows of 44 with no part of a row left over, so the vectors of
    // passes below have ten entries.
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 440));
    table->registerCell("row", [] { return std::make_shared<CountingCell>(); });
    table->setDataSource(source);
    // Layout passes per visible row, top to bottom, counted afresh.
    auto passes = [&] {
        // Layout that is still pending must run before the counters are read. Each counter is then
        // set back to 0, so every call reports only what happened since the one before.
        table->layoutIfNeeded();
        std::vector<int> out;
        for (auto* cell : table->visibleCells()) {
            // The cast holds because the factory registered above makes nothing but CountingCell.
            auto& counting = static_cast<CountingCell&>(*cell);
            out.push_back(counting.layouts);
            counting.layouts = 0;
        }
        return out;
    };
    // Parentheses matter here: (10, 1) is ten ones, whereas braces would make a vector of the two
    // values 10 and 1.
    const std::vector<int> all(10, 1), none(10, 0);
    EXPECT_EQ(passes(), all);

    // One row down, then back: only the row coming into view is laid out.
    table->scrollTo({0, 44});
    // At offset 44 rows 1 to 10 show. Row 10 is new and stands last; the other nine keep their
    // cells and need no pass.
    std::vector<int> last(none);
    last.back() = 1;
    EXPECT_EQ(passes(), last);
    table->scrollTo({0, 0});
    std::vector<int> first(none);
    first.front() = 1;
    EXPECT_EQ(passes(), first);
    std::vector<IndexPath> rows;
    for (int r = 0; r < 10; ++r) rows.push_back(IndexPath::forRow(std::uint64_t(r), 0));
    // Row 0 came back after the others, yet the visible rows must still be listed from top to
    // bottom.
    EXPECT_EQ(table->indexPathsForVisibleRows(), rows);
    for (const auto& row : rows) {
        auto* cell = table->cellForRow(row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->frame(), table->rectForRow(row));
        EXPECT_EQ(cell->textLabel().text(), "Row " + at(row));
    }

    // Editing: a change lays every cell out, the same state again none.
    table->setEditing(true);
    EXPECT_EQ(passes(), all);
    table->setEditing(true);
    EXPECT_EQ(passes(), none);

    // The separator: the same colour again changes nothing, a new one shows.
    table->setSeparatorColor(table->separatorColor());
    EXPECT_EQ(passes(), none);
    table->setSeparatorColor(gfx::Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(passes(), all);

    // While editing, the editing accessory takes its width from the content.
    auto* cell = table->cellForRow(IndexPath::forRow(3, 0));
    ASSERT_NE(cell, nullptr);
    cell->setEditingAccessoryType(ui::TableViewCellAccessory::Checkmark);
    std::vector<int> fourth(none);
    // The table is scrolled to the top, so row 3 is also at index 3 of the visible cells.
    fourth[3] = 1;
    EXPECT_EQ(passes(), fourth);
    EXPECT_EQ(cell->contentView().frame().width(), 320 - 33);
}

}  // namespace

namespace {

// The fixture's table sized to all its rows, as a form sizes a grid, at
// y = 100 in `holder` (none: the table stays a root).
struct TallTable : Fixture {
    std::shared_ptr<ui::View> holder;
    explicit TallTable(std::shared_ptr<ui::View> into) : holder(std::move(into)) {
        // Joins the holder before it grows. As a root with nothing to clip it, the full-height
        // table would show all 3000 rows.
        if (holder) holder->addSubview(table);
        table->setFrame(Rect(0, 100, 320, table->contentSize().height));
        layOut();
    }
    // Starts from the topmost view, so that changes to the frames and offsets of views above the
    // table are laid out along with it.
    void layOut() {
        ui::View* root = table.get();
        while (root->superview()) root = root->superview();
        root->layoutIfNeeded();
    }
    // Returns the visible rows as "section.row" and, on the way, checks that each one has a cell
    // in the right place with the right text, so every test that calls it checks stale reuse too.
    std::vector<std::string> shownRows() const {
        std::vector<std::string> out;
        for (auto& p : table->indexPathsForVisibleRows()) {
            auto* cell = table->cellForRow(p);
            EXPECT_EQ(cell->frame(), table->rectForRow(p));
            EXPECT_EQ(cell->textLabel().text(), "Row " + at(p));
            out.push_back(at(p));
        }
        return out;
    }
};

// Both ends are included: (0, 8) gives nine rows.
std::vector<std::string> rowsOfSection0(int first, int last) {
    std::vector<std::string> out;
    for (int r = first; r <= last; ++r) out.push_back("0." + std::to_string(r));
    return out;
}

}  // namespace

TEST(TableView, ATableTallerThanTheScreenKeepsCellsOnlyForTheRowsOnScreen) {
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 320, 480));
    auto form = std::make_shared<ui::ScrollView>(Rect(0, 0, 320, 480));
    window->addSubview(form);
    // A plain view between the table and the scroll view: it clips nothing.
    auto column = std::make_shared<ui::View>(Rect(0, 0, 320, 200000));
    form->addSubview(column);
    // The window, the form and the column must be joined already, as the constructor adds the
    // table and lays it out at once.
    TallTable f(column);
    ASSERT_EQ(f.table->bounds().height(), 3 * (22 + 1000 * 44));

    // The window shows table y 0..380: the header and rows 0 to 8.
    EXPECT_EQ(f.shownRows(), rowsOfSection0(0, 8));
    // 14 is what the fixture made for its first height of 600 points; growing the table must add
    // none.
    EXPECT_LE(f.table->cellsMadeForTesting(), 14u) << "no cell made for a row below the window";

    // Scrolling the form a screen at a time brings the rows it shows.
    std::size_t most = 0;
    for (double y = 0; y < 3000 * 44; y += 480) {
        form->setContentOffset({0, y});
        f.layOut();
        const auto rows = f.table->indexPathsForVisibleRows();
        ASSERT_FALSE(rows.empty()) << y;
        most = std::max(most, rows.size());
        // Taking 100 off the form's offset gives table coordinates. First and last row must both
        // touch the screen, so no row is kept that has scrolled away.
        EXPECT_TRUE(f.table->rectForRow(rows.front()).intersects(Rect(0, y - 100, 320, 480))) << y;
        EXPECT_TRUE(f.table->rectForRow(rows.back()).intersects(Rect(0, y - 100, 320, 480))) << y;
    }
    // 480 points are ten whole rows and 40 points more, so at most 12 rows can touch the screen.
    EXPECT_LE(most, 12u);
    EXPECT_LE(f.table->cellsMadeForTesting(), 2 * 14u) << "cells are reused as the form scrolls";

    // Row 0.500 at the top of the screen: it and the ten below it.
    f.log.clear();
    // The table is now seen from 22022 to 22502. Row 510 starts at 22462 and shows, while row 511
    // starts at 22506 and does not.
    form->setContentOffset({0, 100 + 22 + 500 * 44});
    f.layOut();
    EXPECT_EQ(f.shownRows(), rowsOfSection0(500, 510));
    EXPECT_EQ(f.count("display 0.500"), 1u);
    EXPECT_EQ(f.table->cellForRow(IndexPath::forRow(0, 0)), nullptr) << "off screen";

    // Moving a plain ancestor moves what shows just the same.
    column->setFrame(Rect(0, 44 * 5, 320, 200000));
    f.layOut();
    EXPECT_EQ(f.shownRows(), rowsOfSection0(495, 505));

    // So does growing the window's view of it.
    form->setFrame(Rect(0, 0, 320, 480 + 44 * 3));
    // The screen is now 612 points high, three rows more, so the last row goes from 505 to 508.
    window->setFrame(Rect(0, 0, 320, 480 + 44 * 3));
    f.layOut();
    EXPECT_EQ(f.shownRows(), rowsOfSection0(495, 508));

    // Scrolled past the table, no row shows.
    form->setContentOffset({0, 300000});
    f.layOut();
    // The table ends at 220 + 100 + 132066 = 132386 in the form, far above the offset of 300000.
    EXPECT_TRUE(f.table->visibleCells().empty());
}

TEST(TableView, ATableWithNoClippingAncestorShowsEveryRowInItsBounds) {
    for (bool inAView : {false, true}) {
        SCOPED_TRACE(inAView ? "in a plain view" : "a root");
        // The plain view is 100 points high and the table starts at y 100, wholly below it. All
        // rows must still show, because a view that does not clip hides nothing.
        TallTable f(inAView ? std::make_shared<ui::View>(Rect(0, 0, 320, 100)) : nullptr);
        f.source->rows = {40};
        // Must come before setFrame, which takes its height from the new content size: 22 + 40 *
        // 44 = 1782.
        f.table->reloadData();
        f.table->setFrame(Rect(0, 100, 320, f.table->contentSize().height));
        f.layOut();
        EXPECT_EQ(f.shownRows(), rowsOfSection0(0, 39));
    }
    // A view that clips, even outside any window, cuts the rows.
    auto clip = std::make_shared<ui::View>(Rect(0, 0, 320, 100 + 22 + 44 * 2));
    // Set before the table is made, because TallTable lays out in its constructor. The clip leaves
    // 210 - 100 = 110 points: the header and two rows. Row 2 starts exactly at that edge and does
    // not count as showing.
    clip->setClipsToBounds(true);
    TallTable f(clip);
    EXPECT_EQ(f.shownRows(), rowsOfSection0(0, 1));
}
