/*
 * Turns the data source's answers into measured sections and keeps cells just for rows in the
 * visible area. A reload runs measure(), stack() and updateVisible() in that order: heights first,
 * then section positions, then the choice of rows. Scrolling repeats the last step alone. Cells
 * that leave go to a pool by reuse identifier, from which dequeue() hands them out again. Updates
 * do not patch rows: they track expected counts, compare them with the data source and reload
 * everything. The visible rows are kept sorted by section and row, which the lookups and the
 * merging pass depend on.
 */
#include "ui/TableView.h"

#include <algorithm>

#include "foundation/Console.h"
#include "graphics/Context.h"
#include "ui/Appearance.h"
#include "ui/Label.h"
#include "ui/Window.h"

namespace ui {

double TableView::Section::height() const {
    // Row tops count from the first row, not from the section. A header of 20 and three rows of 44
    // have tops 0, 44 and 88, so the height is 20 + 88 + 44 = 152.
    return headerHeight + (rowTops.empty() ? 0 : rowTops.back() + rowHeights.back());
}

TableView::TableView(const fnd::Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    setBackgroundColor(gfx::Color::white(1));
    setAlwaysBounceVertical(true);
    setWatchesVisibleArea(true);
    // Appearance is read once, here, so later changes to it do not reach a table that already
    // exists.
    const auto& look = Appearance::shared();
    if (look.tableSeparatorColor) separatorColor_ = *look.tableSeparatorColor;
    if (look.tableSeparatorStyle)
        separatorStyle_ = static_cast<TableViewSeparatorStyle>(*look.tableSeparatorStyle);
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    delegate_ = d;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
    // The delegate can supply row and header heights, so a new one makes the old measurements
    // stale. Without a data source there is nothing to measure yet.
    if (!dataSource_.expired()) reloadData();
}

bool TableView::dsImplements(std::uint64_t bit) const {
    auto ds = dataSource_.lock();
    // False as well when the data source is gone, so a caller that locked it beforehand may use
    // its pointer after a true answer.
    return ds && (ds->implements() & bit);
}

bool TableView::dgImplements(std::uint64_t bit) const {
    auto d = delegate_.lock();
    return d && (d->implements() & bit);
}

// --- data and measuring

void TableView::measureSection(int s, Section& section) {
    auto ds = dataSource_.lock();
    auto dg = delegate_.lock();
    const int rows = ds ? std::max(0, ds->numberOfRows(*this, s)) : 0;
    section.title =
        dsImplements(TableViewDataSource::TitleForHeader) ? ds->titleForHeader(*this, s) : std::nullopt;
    // An empty title counts as none, so it reserves no header height.
    if (section.title && section.title->empty()) section.title.reset();
    // The delegate's height wins even for a section without a title, leaving room for a header
    // view it may supply.
    if (dgImplements(TableViewDelegate::HeightForHeader))
        section.headerHeight = std::max(0.0, dg->heightForHeader(*this, s));
    else
        section.headerHeight = section.title ? sectionHeaderHeight_ : 0;
    // Both lists get their full length with default heights before the delegate is asked, then are
    // overwritten row by row.
    section.rowTops.assign(std::size_t(rows), 0);
    section.rowHeights.assign(std::size_t(rows), rowHeight_);
    const bool asks = dgImplements(TableViewDelegate::HeightForRow);
    double y = 0;
    for (int r = 0; r < rows; ++r) {
        // Negative heights become 0, so the row tops never decrease. The binary searches over them
        // rely on that.
        const double h =
            asks ? std::max(0.0,
                            dg->heightForRow(*this, IndexPath::forRow(std::uint64_t(r), std::uint64_t(s))))
                 : rowHeight_;
        section.rowTops[std::size_t(r)] = y;
        section.rowHeights[std::size_t(r)] = h;
        y += h;
    }
}

void TableView::measure() {
    sections_.clear();
    auto ds = dataSource_.lock();
    if (!ds) return;
    // A data source that does not answer for sections has one; without a data source the table has
    // none.
    const int count =
        dsImplements(TableViewDataSource::NumberOfSections) ? std::max(0, ds->numberOfSections(*this)) : 1;
    sections_.resize(std::size_t(count));
    for (int s = 0; s < count; ++s) measureSection(s, sections_[std::size_t(s)]);
}

// Gives the measured sections their positions between the header and footer views, so it must
// follow measure(). With a header view of 50 and sections of 152 and 100, the tops are 50 and 202
// and the footer starts at 302. The two views keep their own heights and take the table's width.
void TableView::stack() {
    const double w = bounds().width();
    double y = 0;
    if (headerView_) {
        headerView_->setFrame(fnd::Rect(0, 0, w, headerView_->frame().height()));
        y += headerView_->frame().height();
    }
    for (auto& s : sections_) {
        s.top = y;
        y += s.height();
    }
    if (footerView_) {
        footerView_->setFrame(fnd::Rect(0, y, w, footerView_->frame().height()));
        y += footerView_->frame().height();
    }
    setContentSize({w, y});
}

void TableView::reloadData() {
    // The shown cells are keyed by rows of the old measurements, so they go before those are
    // replaced.
    recycleAll();
    for (auto& [s, v] : headerViews_) v->removeFromSuperview();
    headerViews_.clear();
    confirmRow_.reset();
    editActions_.clear();
    measure();
    stack();
    updateVisible();
}

int TableView::numberOfRows(int section) const {
    if (section < 0 || section >= int(sections_.size())) return 0;
    // Answers from the last measurement, which may differ from what the data source would say now,
    // as during an update.
    return int(sections_[std::size_t(section)].rowHeights.size());
}

// --- geometry

fnd::Rect TableView::rectForRow(const IndexPath& path) const {
    const auto s = path.section(), r = path.row();
    if (s >= sections_.size() || r >= sections_[s].rowHeights.size()) return {};
    const Section& sec = sections_[s];
    // Adds up three levels: a section at 50 with a header of 20 and a row top of 88 puts the row
    // at y = 158.
    return fnd::Rect(0, sec.top + sec.headerHeight + sec.rowTops[r], bounds().width(), sec.rowHeights[r]);
}

fnd::Rect TableView::rectForSection(int section) const {
    if (section < 0 || section >= int(sections_.size())) return {};
    const Section& sec = sections_[std::size_t(section)];
    return fnd::Rect(0, sec.top, bounds().width(), sec.height());
}

fnd::Rect TableView::rectForHeader(int section) const {
    if (section < 0 || section >= int(sections_.size())) return {};
    const Section& sec = sections_[std::size_t(section)];
    return fnd::Rect(0, sec.top, bounds().width(), sec.headerHeight);
}

std::optional<IndexPath> TableView::indexPathForRowAt(fnd::Point point) const {
    if (point.x < 0 || point.x >= bounds().width()) return std::nullopt;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        const double y = point.y - sec.top - sec.headerHeight;
        // Here y counts from the section's first row, and the right-hand side is the height of all
        // its rows. A section without rows is therefore passed over, even when the point lies on
        // its header.
        if (point.y < sec.top || y >= sec.height() - sec.headerHeight) continue;
        if (y < 0) return std::nullopt;  // on the header
        // Finds the first row starting beyond y; the one before it holds the point. With tops 0,
        // 44 and 88, y = 50 finds index 2 and yields row 1. The first top is 0 and y is not
        // negative, so stepping back is always possible. Among rows with equal tops the last one
        // wins, which skips rows of height 0.
        auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), y);
        const auto r = std::size_t(it - sec.rowTops.begin()) - 1;
        return IndexPath::forRow(r, s);
    }
    return std::nullopt;
}

// --- cells

void TableView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeue(const std::string& identifier) {
    auto& pool = pool_[identifier];
    if (!pool.empty()) {
        // Takes the cell recycled last. A cell fresh from a factory skips prepareForReuse, having
        // nothing to reset.
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.find(identifier);
    if (it == factories_.end() || !it->second) return nullptr;
    auto cell = it->second();
    if (cell) ++cellsMade_;
    return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeue(const std::string& identifier, const IndexPath& path) {
    // Unlike the overload without a path, this one insists on a registered factory even if the
    // pool holds a matching cell.
    if (!factories_.count(identifier)) {
        fnd::Console::standardError("TableView: no cell registered for identifier \"" + identifier +
                                    "\" at " + path.description());
        return nullptr;
    }
    auto cell = dequeue(identifier);
    // The cell already has its row's size when the data source starts to fill it.
    if (cell) cell->setFrame(rectForRow(path));
    return cell;
}

std::vector<TableView::Placed>::iterator TableView::placedAt(const RowKey& key) {
    // Returns the place where the key is or would be inserted, so callers must check for the end
    // and compare the key before using it.
    return std::lower_bound(visible_.begin(), visible_.end(), key,
                            [](const Placed& placed, const RowKey& k) { return placed.key < k; });
}

std::vector<TableView::Placed>::const_iterator TableView::placedAt(const RowKey& key) const {
    return std::lower_bound(visible_.begin(), visible_.end(), key,
                            [](const Placed& placed, const RowKey& k) { return placed.key < k; });
}

TableViewCell* TableView::cellForRow(const IndexPath& path) const {
    if (path.length() != 2) return nullptr;
    const RowKey key{path.section(), path.row()};
    auto it = placedAt(key);
    // Null for a row that has no cell now, for instance one scrolled out of view. The pointer is
    // borrowed and the table may recycle the cell at its next pass.
    return it == visible_.end() || it->key != key ? nullptr : it->cell.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> out;
    for (const auto& placed : visible_) out.push_back(placed.cell.get());
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (const auto& placed : visible_) out.push_back(placed.path());
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& placed : visible_)
        if (placed.cell.get() == &cell) return placed.path();
    return std::nullopt;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    // A cell without an identifier could not be found again, so the table simply lets go of it.
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::recycleAll() {
    // Taken out of the visible rows first, so a cell's hooks see the table
    // without it.
    std::vector<Placed> placed;
    placed.swap(visible_);
    for (auto& p : placed) recycle(p.cell);
}

// Cuts the table's bounds down to the vertical band its clipping ancestors leave, in the table's
// own coordinates. updateVisible() builds cells for that band, so a tall table inside another
// scrolling view does not fill itself completely.
fnd::Rect TableView::visibleRect() const {
    fnd::Rect seen = bounds();
    // A point in the table's coordinates is at `p + shift` in the
    // coordinates of the ancestor reached.
    fnd::Point shift{0, 0};
    for (const View* v = this; v->superview(); v = v->superview()) {
        const fnd::Rect f = v->frame();
        // Moves one level up: a table with frame y 100 and bounds origin 300 has a shift of -200,
        // so its point 300 lies at 100 in the parent.
        shift = {shift.x + f.origin.x - v->bounds().origin.x, shift.y + f.origin.y - v->bounds().origin.y};
        const View* a = v->superview();
        // The root clips when it is a window (the screen ends there).
        const bool clips = a->clipsToBounds() || (!a->superview() && a->window() == a);
        if (!clips) continue;
        // Rows are chosen by height alone: a table beside the screen (the
        // next page of a paged grid, ready to slide in) keeps its rows.
        const fnd::Rect ab = a->bounds();
        // Subtracting the shift brings the ancestor's edges into table coordinates: with a shift
        // of -200, an ancestor spanning 0 to 480 limits the band to 200 to 680.
        const double top = std::max(seen.minY(), ab.minY() - shift.y);
        const double bottom = std::min(seen.maxY(), ab.maxY() - shift.y);
        // A height of 0 makes updateVisible() want no rows, which recycles the cells shown.
        if (bottom <= top) return fnd::Rect(seen.minX(), seen.minY(), seen.width(), 0);
        seen = fnd::Rect(seen.minX(), top, seen.width(), bottom - top);
    }
    return seen;
}

void TableView::updateVisible() {
    auto ds = dataSource_.lock();
    const fnd::Rect b = visibleRect();
    // The scratch lists are taken while in use: a pass started from a data
    // source's callback gets lists of its own.
    std::vector<RowKey> wanted = std::move(wantedScratch_);
    std::vector<RowKey> coming = std::move(comingScratch_);
    std::vector<std::shared_ptr<TableViewCell>> gone = std::move(goneScratch_);
    wanted.clear();
    coming.clear();
    gone.clear();
    // The rows in the visible part of the bounds, in order: a tall table has many, so they are
    // compared with the rows shown in one walk, and only the rows that come
    // get paths and cells.
    if (ds && b.height() > 0) {
        for (std::size_t s = 0; s < sections_.size(); ++s) {
            const Section& sec = sections_[s];
            const double rowsTop = sec.top + sec.headerHeight;
            if (sec.top >= b.maxY() || sec.top + sec.height() <= b.minY()) continue;
            // First row whose bottom is below the top of the bounds.
            std::size_t r = 0;
            // Jumps close to the first visible row instead of walking the section. With rows
            // starting at 70, tops 0, 44 and 88 and the band starting at 130, it searches for 60
            // and begins at row 1.
            auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), b.minY() - rowsTop);
            if (it != sec.rowTops.begin()) r = std::size_t(it - sec.rowTops.begin()) - 1;
            for (; r < sec.rowTops.size() && rowsTop + sec.rowTops[r] < b.maxY(); ++r) {
                if (rowsTop + sec.rowTops[r] + sec.rowHeights[r] <= b.minY()) continue;
                wanted.emplace_back(s, r);
            }
        }
    }
    // Rows shown and still wanted stay in place, in order; the others' cells
    // go, and wanted rows not shown come.
    std::size_t kept = 0;
    auto want = wanted.cbegin();
    // Both lists are sorted, so one walk splits them. With rows 3, 4, 5 shown and 4, 5, 6 wanted,
    // 3 goes, 4 and 5 stay and 6 comes.
    for (std::size_t i = 0; i < visible_.size(); ++i) {
        Placed& placed = visible_[i];
        for (; want != wanted.cend() && *want < placed.key; ++want) coming.push_back(*want);
        if (want != wanted.cend() && *want == placed.key) {
            ++want;
            // Closes the gaps left by departing rows in place; the test avoids moving an entry
            // onto itself.
            if (kept != i) visible_[kept] = std::move(placed);
            ++kept;
        } else {
            gone.push_back(std::move(placed.cell));
        }
    }
    for (; want != wanted.cend(); ++want) coming.push_back(*want);
    // Drops the emptied tail before the cells are recycled, so their hooks find no entry without a
    // cell.
    visible_.erase(visible_.begin() + std::ptrdiff_t(kept), visible_.end());
    for (auto& cell : gone) recycle(cell);

    auto dg = delegate_.lock();
    for (const RowKey& key : coming) {
        // A nested pass during an earlier callback may have placed this row already, so the data
        // source is not asked for it twice.
        if (auto at = placedAt(key); at != visible_.end() && at->key == key) continue;
        IndexPath p = IndexPath::forRow(key.second, key.first);
        auto cell = ds->cellForRow(*this, p);
        // A data source that gives no cell leaves the row empty.
        if (!cell) continue;
        cell->setFrame(rectForRow(p));
        cell->setEditing(editing_, false);
        cell->setSelected(selected_ && *selected_ == p, false);
        // Goes in near the bottom of the stack, above the background view if there is one, so
        // section headers added on top stay in front of the rows.
        insertSubviewAt(cell, backgroundView_ ? 1 : 0);
        showSeparator(*cell);
        // A cell handed out again may carry an image or texts its layout
        // places; a cell that stays in view is laid out only when it changes.
        cell->setNeedsLayout();
        // The data source may have placed rows meanwhile: look again.
        if (auto at = placedAt(key); at != visible_.end() && at->key == key) {
            // The nested pass's cell gives way to this one, not left behind.
            if (at->cell != cell) recycle(at->cell);
            at->cell = cell;
        } else
            visible_.insert(at, Placed{key, cell});
        // Comes last, when the cell has its frame and state and cellForRow() already finds it.
        if (dg && (dg->implements() & TableViewDelegate::WillDisplayCell))
            dg->willDisplayCell(*this, *cell, p);
    }
    // Emptied before being handed back: the lists keep their capacity for the next pass, and the
    // list of departed cells keeps no cell alive.
    wanted.clear();
    coming.clear();
    gone.clear();
    wantedScratch_ = std::move(wanted);
    comingScratch_ = std::move(coming);
    goneScratch_ = std::move(gone);

    // Section headers in view.
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const fnd::Rect r = rectForHeader(int(s));
        // A header of height 0 gets no view, even when its section has a title.
        const bool shows = r.height() > 0 && r.intersects(b);
        auto it = headerViews_.find(int(s));
        if (!shows) {
            // Header views are not pooled; one that scrolls back into view is asked for or built
            // again.
            if (it != headerViews_.end()) it->second->removeFromSuperview(), headerViews_.erase(it);
            continue;
        }
        if (it != headerViews_.end()) continue;
        std::shared_ptr<View> header;
        if (dg && (dg->implements() & TableViewDelegate::ViewForHeader))
            header = dg->viewForHeader(*this, int(s));
        // The built-in header is the fallback when the delegate gives no view.
        if (!header && sections_[s].title) {
            // The title starts where the rows' texts start, not at the edge.
            header = std::make_shared<View>(fnd::Rect(0, 0, r.width(), r.height()));
            header->setBackgroundColor(gfx::Color::white(0.95));
            auto label = std::make_shared<Label>(fnd::Rect(TableViewCell::kTextInset, 0,
                                                           std::max(0.0, r.width() - 2 * TableViewCell::kTextInset),
                                                           r.height()));
            label->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
            label->setText(*sections_[s].title);
            label->setFont(gfx::Font::boldSystem(14));
            header->addSubview(label);
        }
        if (!header) continue;
        header->setFrame(r);
        addSubview(header);
        headerViews_[int(s)] = header;
    }
}

void TableView::layoutSubviews() {
    // The bounds move with the scroll offset, so the background must be put back over them here
    // and in offsetChanged() to stay behind the visible part.
    if (backgroundView_) backgroundView_->setFrame(bounds());
    updateVisible();
    // A separator style, colour or inset set since reaches the rows shown.
    for (auto& placed : visible_) showSeparator(*placed.cell);
}

void TableView::offsetChanged() {
    if (backgroundView_) backgroundView_->setFrame(bounds());
    updateVisible();
}

void TableView::visibleAreaChanged() {
    updateVisible();
}

void TableView::boundsSizeChanged() {
    // Positions and widths are worked out again from the heights already known; the delegate is
    // not asked for new ones. The shown cells and headers are then moved to match.
    stack();
    for (auto& placed : visible_) placed.cell->setFrame(rectForRow(placed.path()));
    for (auto& [s, h] : headerViews_) h->setFrame(rectForHeader(s));
}

// --- updates

void TableView::beginUpdates() {
    // The outermost call alone records the current counts. Nested calls, such as those from
    // insertRows(), add to the same record.
    if (updateDepth_++ == 0) {
        expectedRows_.clear();
        for (std::size_t s = 0; s < sections_.size(); ++s) expectedRows_[int(s)] = numberOfRows(int(s));
    }
}

// Compares the data source's present answers with the counts the update should lead to. A changed
// number of sections fails at once, and without a data source there is nothing to contradict.
bool TableView::checkCounts(const std::map<int, int>& expected) {
    auto ds = dataSource_.lock();
    if (!ds) return true;
    const int count = dsImplements(TableViewDataSource::NumberOfSections) ? ds->numberOfSections(*this) : 1;
    if (count != int(sections_.size())) return false;
    for (auto& [s, n] : expected)
        if (ds->numberOfRows(*this, s) != n) return false;
    return true;
}

void TableView::endUpdates() {
    // Ignores an end without a begin, and waits for the outermost one. An insert and a delete
    // inside a begin/end pair thus lead to one check and one reload.
    if (updateDepth_ == 0 || --updateDepth_ > 0) return;
    if (!checkCounts(expectedRows_)) {
        fnd::Console::standardError(
            "TableView: the number of rows after an update does not match the rows inserted and deleted; "
            "reloading");
    }
    // Either way the counts, heights and cells are asked again.
    std::optional<IndexPath> keep = selected_;
    reloadData();
    if (keep && keep->section() < sections_.size() &&
        keep->row() < sections_[keep->section()].rowHeights.size())
        selected_ = keep;
    else
        selected_.reset();
    // The reload set up the cells with the selection from before this check, so they are brought
    // in line again.
    for (auto& placed : visible_) placed.cell->setSelected(selected_ && *selected_ == placed.path(), false);
}

void TableView::insertRows(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    beginUpdates();
    // Changes the expected count and nothing else: two rows inserted into a section of three
    // expect five. The data source must already answer five when the outermost update ends.
    for (auto& p : paths) ++expectedRows_[int(p.section())];
    endUpdates();
}

void TableView::deleteRows(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    beginUpdates();
    for (auto& p : paths) --expectedRows_[int(p.section())];
    endUpdates();
}

void TableView::reloadRows(const std::vector<IndexPath>&, TableViewRowAnimation) {
    // The paths are not needed, because ending an update asks for all rows again.
    beginUpdates();
    endUpdates();
}

void TableView::reloadSections(const fnd::IndexSet& sections, TableViewRowAnimation) {
    beginUpdates();
    // A reloaded section may change its count.
    sections.forEach([&](std::uint64_t s, bool&) {
        auto ds = dataSource_.lock();
        // Expects whatever the data source says now, so this section passes the count check
        // whether it grew or shrank.
        if (ds && s < sections_.size()) expectedRows_[int(s)] = ds->numberOfRows(*this, int(s));
    });
    endUpdates();
}

void TableView::moveRow(const IndexPath& from, const IndexPath& to) {
    beginUpdates();
    // Within one section the two steps cancel out, so the expected count stays the same.
    --expectedRows_[int(from.section())];
    ++expectedRows_[int(to.section())];
    endUpdates();
}

// --- selection and editing

void TableView::selectRow(const std::optional<IndexPath>& path, bool animated,
                          TableViewScrollPosition position) {
    if (!path) {
        if (selected_) deselectRow(*selected_, animated);
        return;
    }
    // At most one row is selected, so the previous one is released first.
    if (selected_ && *selected_ != *path) deselectRow(*selected_, animated);
    selected_ = path;
    // A row out of view has no cell to mark; it picks up the selection in updateVisible() when it
    // comes.
    if (auto* c = cellForRow(*path)) c->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRow(*path, position, animated);
}

void TableView::deselectRow(const IndexPath& path, bool animated) {
    if (auto* c = cellForRow(path)) c->setSelected(false, animated);
    // Must stay the last use of the path: selectRow() passes the stored selection itself, and the
    // reset destroys it.
    if (selected_ && *selected_ == path) selected_.reset();
}

void TableView::scrollToRow(const IndexPath& path, TableViewScrollPosition position, bool animated) {
    const fnd::Rect r = rectForRow(path);
    const double h = bounds().height();
    fnd::Point o = contentOffset();
    switch (position) {
        case TableViewScrollPosition::Top:
            o.y = r.minY();
            break;
        case TableViewScrollPosition::Middle:
            // For a row from 200 to 244 in a table 400 high, middle gives 222 - 200 = 22 and
            // bottom gives 244 - 400 = -156. The clamping below is there for results like the
            // second.
            o.y = r.midY() - h / 2;
            break;
        case TableViewScrollPosition::Bottom:
            o.y = r.maxY() - h;
            break;
        case TableViewScrollPosition::None:
            // Here no position still means bringing the row into view, whereas selectRow() with no
            // position does not scroll at all.
            scrollRectToVisible(r, animated);
            return;
    }
    setContentOffset(clampedOffset(o), animated);
}

void TableView::setEditing(bool editing, bool animated) {
    editing_ = editing;
    // A pending delete confirmation or set of row actions does not outlive a change of mode.
    confirmRow_.reset();
    editActions_.clear();
    for (auto& placed : visible_) placed.cell->setEditing(editing, animated);
}

std::vector<std::string> TableView::sectionIndexTitles() {
    auto ds = dataSource_.lock();
    if (!ds || !dsImplements(TableViewDataSource::SectionIndexTitles)) return {};
    return ds->sectionIndexTitles(*this);
}

// Runs a tap through highlight, the delegate's veto, selection and the final report. The cell is
// looked up afresh after the delegate has been called, because the callback may reload the table
// and give the row another cell.
void TableView::tapRow(const IndexPath& path) {
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return;
    if (path.section() >= sections_.size() || path.row() >= sections_[path.section()].rowHeights.size())
        return;
    auto dg = delegate_.lock();
    TableViewCell* cell = cellForRow(path);
    if (cell) cell->setHighlighted(true, false);
    std::optional<IndexPath> target = path;
    // The delegate may pick a different row or, by answering nothing, refuse the selection.
    if (dg && (dg->implements() & TableViewDelegate::WillSelectRow)) target = dg->willSelectRow(*this, path);
    if (!target) {
        if ((cell = cellForRow(path))) cell->setHighlighted(false, false);
        return;
    }
    selectRow(*target, false, TableViewScrollPosition::None);
    if ((cell = cellForRow(path))) cell->setHighlighted(false, false);
    // Reports the row actually selected, which may not be the one tapped. Since selectRow() does
    // not call this, selecting from code stays silent.
    if (dg && (dg->implements() & TableViewDelegate::DidSelectRow)) dg->didSelectRow(*this, *target);
}

// Decides what a swipe on a row offers and stores it as either custom actions or a delete
// confirmation, never both. Earlier offers are cleared first, so a refused swipe leaves nothing
// pending.
void TableView::swipeRow(const IndexPath& path) {
    auto ds = dataSource_.lock();
    auto dg = delegate_.lock();
    confirmRow_.reset();
    editActions_.clear();
    if (!ds) return;
    if (dg && (dg->implements() & TableViewDelegate::EditActionsForRow)) {
        editActions_ = dg->editActionsForRow(*this, path);
        if (!editActions_.empty()) return;
    }
    // When the data source does not say which rows can be edited, being able to commit an edit
    // counts as a yes.
    const bool canEdit = dsImplements(TableViewDataSource::CanEditRow)
                             ? ds->canEditRow(*this, path)
                             : dsImplements(TableViewDataSource::CommitEditingStyle);
    if (!canEdit) return;
    const auto style = dgImplements(TableViewDelegate::EditingStyleForRow)
                           ? dg->editingStyleForRow(*this, path)
                           : TableViewCellEditingStyle::Delete;
    if (style != TableViewCellEditingStyle::Delete) return;
    confirmRow_ = path;
    confirmTitle_ = dgImplements(TableViewDelegate::TitleForDeleteConfirmationButton)
                        ? dg->titleForDeleteConfirmationButton(*this, path)
                        : "Delete";
}

void TableView::commitDelete(const IndexPath& path) {
    auto ds = dataSource_.lock();
    // Cleared before the data source is called, so an update it starts finds no pending
    // confirmation. Removing the row is left to the data source.
    confirmRow_.reset();
    editActions_.clear();
    if (ds && dsImplements(TableViewDataSource::CommitEditingStyle))
        ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, path);
}

bool TableView::copyRow(const IndexPath& path) {
    auto dg = delegate_.lock();
    const std::uint64_t need = TableViewDelegate::ShouldShowMenu | TableViewDelegate::CanPerformAction |
                               TableViewDelegate::PerformAction;
    // All three methods are required; having just some of the bits fails the comparison.
    if (!dg || (dg->implements() & need) != need) return false;
    if (!dg->shouldShowMenu(*this, path) || !dg->canPerformAction(*this, "copy:", path)) return false;
    dg->performAction(*this, "copy:", path);
    return true;
}

// --- look

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(view);
    if (headerView_) addSubview(headerView_);
    stack();
    // updateVisible() leaves the frames of rows that stay in view alone, so after the header view
    // shifts them they are recycled and placed anew.
    recycleAll();
    updateVisible();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(view);
    if (footerView_) addSubview(footerView_);
    // The footer lies below the sections, so no row moves and the shown cells can stay.
    stack();
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // Index 0 is behind everything else; updateVisible() counts on it there when it inserts
        // cells at index 1.
        insertSubviewAt(backgroundView_, 0);
    }
}

void TableView::showSeparator(TableViewCell& cell) const {
    // Applied when a cell is placed and again at each layout, so a cell needs no notice of changed
    // separator settings.
    cell.setSeparatorLine(separatorStyle_ != TableViewSeparatorStyle::None, separatorColor_, separatorInset_.left);
}

}  // namespace ui
