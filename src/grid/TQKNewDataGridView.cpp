// Structure, column loading, the layout pass, paging and the multi-select
// column of the grid view.
#include "grid/TQKNewDataGridView.h"

#include <algorithm>

#include "core/TQCLog.h"
#include "foundation/Bundle.h"
#include "grid/TQKDataGridPullToRefreshView.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/SwipeGesture.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {
// Shared by the page slide, the delete column and the multi-select column, so the grid's movements
// take the same time.
constexpr double kGridAnimationSeconds = 0.2;

std::optional<gfx::Image> gridImageNamed(const std::string& name) {
    auto bundle = fnd::Bundle::framework();
    if (!bundle) bundle = fnd::Bundle::main();
    if (!bundle) return std::nullopt;
    return gfx::Image::named(name, *bundle);
}

// loadColumns files columns under this key and pagedCount reads them back, so both must build it
// here; table 1 becomes "1".
std::string gridTableKey(std::size_t table) { return std::to_string(static_cast<int>(table)); }
}  // namespace

// Builds no tables or header views: initialLayout needs self(), which works only once a shared
// pointer owns the grid. The first layoutSubviews with a delegate builds them.
TQKNewDataGridView::TQKNewDataGridView(const fnd::Rect& frame) : ui::View(frame) {
    multiSelectNotSelectedImage_ = gridImageNamed("surveyBullet-notSelected");
    multiSelectSelectedImage_ = gridImageNamed("surveyBullet-selected");
    TQKStyleManager::fontAndColorForKey("SubDataGridFont",
                                        [this](std::optional<gfx::Font> font, std::optional<gfx::Color>) {
                                            labelFont_ = font;
                                        });
}

std::shared_ptr<TQKNewDataGridView> TQKNewDataGridView::gridWithFrame(const fnd::Rect& frame) {
    return std::make_shared<TQKNewDataGridView>(frame);
}

// Requires that the grid is owned by a shared pointer, as one from gridWithFrame is; it cannot be
// used from the constructor.
std::shared_ptr<TQKNewDataGridView> TQKNewDataGridView::self() {
    return std::static_pointer_cast<TQKNewDataGridView>(shared_from_this());
}

// Optional delegate methods are announced as bits in implements(). Without a delegate the answer
// is false, so callers need no null check of their own.
bool TQKNewDataGridView::delegateImplements(std::uint64_t bit) const {
    auto d = delegate();
    return d && (d->implements() & bit);
}

// The flag is kept as well as passed on, because configureTable reads it for tables made later,
// such as the one each page change creates.
void TQKNewDataGridView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    for (const auto& table : tableViews_) table->setScrollEnabled(enabled);
}

TQKNewDataGridView::Configs TQKNewDataGridView::configsForTable(std::size_t table) const {
    return blockConfigs(table);
}

// Returns a reference into the grid's own lists, whose contents loadColumns replaces;
// configsForTable gives a copy instead. Tables without columns of their own share one static empty
// list, so the reference stays valid for them too.
const TQKNewDataGridView::Configs& TQKNewDataGridView::blockConfigs(std::size_t table) const {
    static const Configs kNone;
    if (table == kLockedTable) return lockedConfigs_;
    if (table == kPagedTable) return pagedConfigs_;
    return kNone;
}

// Cuts the paged block down to the visible page. With 10 paged columns and the range {4, 3} it
// returns columns 4, 5 and 6. A range reaching past the end, as after the columns were reduced, is
// ignored and the block is taken from its start.
TQKNewDataGridView::Configs TQKNewDataGridView::drawnConfigsForTable(std::size_t table) const {
    const Configs& configs = blockConfigs(table);
    std::size_t from = 0;
    std::size_t to = configs.size();
    if (table == kPagedTable && visibleColumnRange_.end() <= configs.size()) {
        from = visibleColumnRange_.location;
        to = visibleColumnRange_.end();
    }
    // The cap holds for the locked block as well, and for a paged block whose range was ignored.
    to = std::min(to, from + kMaxDrawnColumns);
    return Configs(configs.begin() + static_cast<long>(from), configs.begin() + static_cast<long>(to));
}

// Compares by identity. A page change puts a new table in the paged slot, so the old one answers
// kNotFound while it is still sliding out.
std::size_t TQKNewDataGridView::indexOfTable(const ui::TableView* table) const {
    for (std::size_t i = 0; i < tableViews_.size(); ++i)
        if (tableViews_[i].get() == table) return i;
    return TQKNewDataGridViewDelegate::kNotFound;
}

// Answers with the delegate's column number, not the position on screen, which differs once
// loadColumns has sorted by group. Lookup is by the config's address, so an equal copy of a config
// is not found.
std::size_t TQKNewDataGridView::originalIndexOf(const ConfigPtr& config) const {
    const auto found = originalIndexByConfig_.find(config.get());
    return found == originalIndexByConfig_.end() ? TQKNewDataGridViewDelegate::kNotFound : found->second;
}

// The delegate is asked again on each call, so the answer can change between layouts. The
// const_cast is there because the delegate method takes a non-const grid.
bool TQKNewDataGridView::showsFooter() const {
    auto d = delegate();
    return d && (d->implements() & TQKNewDataGridViewDelegate::ShouldShowFooter) &&
           d->dataGridViewShouldShowFooter(*const_cast<TQKNewDataGridView*>(this));
}

// ---- Building -----------------------------------------------------------------

std::shared_ptr<ui::TableView> TQKNewDataGridView::makeTable() const {
    // Gives swipe a table that already has its cells, delegate and data source, which it needs
    // before its first reloadData.
    auto table = std::make_shared<ui::TableView>(fnd::Rect{});
    configureTable(*table);
    return table;
}

// Also run by loadColumns on tables already in use, which is how a changed row height or border
// colour reaches them.
void TQKNewDataGridView::configureTable(ui::TableView& table) const {
    auto grid = std::const_pointer_cast<TQKNewDataGridView>(
        std::static_pointer_cast<const TQKNewDataGridView>(shared_from_this()));
    table.setSeparatorInset(fnd::EdgeInsets{0, 0, 0, 0});
    table.setScrollEnabled(scrollEnabled_);
    table.registerCell("cell", [] {
        return std::make_shared<TQKTableViewEventCell>(ui::TableViewCellStyle::Default, "cell");
    });
    table.registerCell("multi", [] {
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "multi");
    });
    if (cellBorderColor_) table.setSeparatorColor(*cellBorderColor_);
    table.setCellLayoutMarginsFollowReadableWidth(false);
    table.setRowHeight(rowHeight_);
    // Delegate and data source are passed as weak pointers: the grid owns its tables, and a strong
    // pointer back would keep both alive for good.
    table.setDelegate(std::weak_ptr<ui::TableViewDelegate>(std::static_pointer_cast<ui::TableViewDelegate>(grid)));
    table.setDataSource(
        std::weak_ptr<ui::TableViewDataSource>(std::static_pointer_cast<ui::TableViewDataSource>(grid)));
}

// Run by layoutSubviews while hasDoneInitialLayout_ is still false. The tables are made bare here;
// the loadColumns call that follows configures them and creates the header and footer views.
void TQKNewDataGridView::initialLayout() {
    tableViews_.clear();
    for (int i = 0; i < 4; ++i) tableViews_.push_back(std::make_shared<ui::TableView>(fnd::Rect{}));
    // The delete table stays in editing mode; showing and hiding it is done by moving its frame
    // alone.
    tableViews_[kDeleteTable]->setEditing(true, false);

    headerParentView_ = std::make_shared<ui::View>();
    footerParentView_ = std::make_shared<ui::View>();
    // A hidden header still gets its parent view, since the gestures and later layout steps use it
    // unconditionally; it is just not added to the grid.
    if (!hideHeader_) addSubview(headerParentView_);
    addSubview(footerParentView_);

    // The handlers belong to gestures on the grid and its header view, so capturing the grid
    // strongly would form an ownership cycle.
    std::weak_ptr<TQKNewDataGridView> weak = self();
    auto pageForward = std::make_shared<ui::SwipeGesture>();
    // Swipes on the header turn pages: left goes to the next columns, right to the previous ones.
    // The swipes added to the grid itself, further down, open and close the side columns instead.
    pageForward->setDirection(ui::SwipeLeft);
    pageForward->addHandler([weak](ui::GestureRecognizer&) {
        if (auto grid = weak.lock()) grid->swipe(0);
    });
    headerParentView_->addGestureRecognizer(pageForward);
    auto pageBack = std::make_shared<ui::SwipeGesture>();
    pageBack->setDirection(ui::SwipeRight);
    pageBack->addHandler([weak](ui::GestureRecognizer&) {
        if (auto grid = weak.lock()) grid->swipe(1);
    });
    headerParentView_->addGestureRecognizer(pageBack);

    auto reveal = std::make_shared<ui::SwipeGesture>();
    reveal->setDirection(ui::SwipeRight);
    reveal->setDelaysTouchesBegan(true);
    reveal->setDelaysTouchesEnded(true);
    reveal->addHandler([weak](ui::GestureRecognizer&) {
        auto grid = weak.lock();
        if (!grid) return;
        // The delete column needs its flag set and then a layout pass, while
        // setIsMultiSelectVisible asks the delegate and animates by itself.
        if (grid->isDeleteEnabled()) {
            grid->setIsDeleteVisible(true);
            grid->animateLayout();
        }
        if (grid->isMultiSelectEnabled()) grid->setIsMultiSelectVisible(true);
    });
    addGestureRecognizer(reveal);
    auto conceal = std::make_shared<ui::SwipeGesture>();
    conceal->setDirection(ui::SwipeLeft);
    conceal->setDelaysTouchesBegan(true);
    conceal->setDelaysTouchesEnded(true);
    conceal->addHandler([weak](ui::GestureRecognizer&) {
        auto grid = weak.lock();
        if (!grid) return;
        // Applies only with multi-select disabled. When it is enabled, a left swipe hides the
        // multi-select column and leaves the delete column as it was.
        if (grid->isDeleteVisible() && !grid->isMultiSelectEnabled()) {
            grid->setIsDeleteVisible(false);
            grid->animateLayout();
            return;
        }
        if (grid->isMultiSelectEnabled()) grid->setIsMultiSelectVisible(false);
    });
    addGestureRecognizer(conceal);

    // Checked only during this first layout, so the delegate must offer DidPullToRefresh by then.
    // Afterwards refreshView_ being set tells swipe to equip new tables too.
    if (delegateImplements(TQKNewDataGridViewDelegate::DidPullToRefresh)) {
        pullRefreshViews_.clear();
        for (const auto& table : tableViews_) {
            table->setSeparatorInset(fnd::EdgeInsets{0, 0, 0, 0});
            table->setLayoutMargins(fnd::EdgeInsets{0, 0, 0, 0});
            table->setPreservesSuperviewLayoutMargins(false);
            addPullToRefresh(table);
        }
        refreshView_ = std::make_shared<TQKDataGridPullToRefreshView>(
            fnd::Rect{0, 0, bounds().size.width, 44});
        addSubview(refreshView_);
    }
    // Side tables wait left of the grid's edge and pages slide in from outside it; clipping keeps
    // both from being drawn there.
    setClipsToBounds(true);
}

// Turns the delegate's columns into the locked and paged blocks. Columns are sorted first and
// split by sorted position. For A in group "Z", B without group, C in group "M" and a locked range
// {0, 1}, the order is B, C, A: B is locked, C and A are paged, and originalIndexOf(A) is still 0.
void TQKNewDataGridView::loadColumns() {
    auto d = delegate();
    if (!d) return;
    // On a phone no column is locked. The configured range is overwritten, not just ignored.
    if (ui::Device::current().idiom() == ui::Idiom::Phone) lockedColumns_ = fnd::Range{0, 0};
    columnsByTable_ = TQKIndexedMapArrays();
    lockedConfigs_.clear();
    pagedConfigs_.clear();
    originalIndexByConfig_.clear();

    originalConfigs_.clear();
    const std::size_t count = d->numberOfColumnsForDataGridView(*this);
    for (std::size_t i = 0; i < count; ++i) {
        auto config = d->dataGridViewConfigForColumn(*this, i);
        if (!config) {
            // Skipping it would shift every later column's number: show none.
            TQLogWithFlag(16, "Grid column %lu has no configuration; the grid shows no columns", i);
            originalConfigs_.clear();
            break;
        }
        originalConfigs_.push_back(config);
    }
    // A config handed over twice answers to its first number.
    for (std::size_t i = 0; i < originalConfigs_.size(); ++i) originalIndexByConfig_.emplace(originalConfigs_[i].get(), i);

    // Ungrouped columns first, in configured order; then groups by label.
    Configs ordered = originalConfigs_;
    // Missing labels count as empty text here, so they tie with a label that really is empty; the
    // second sort separates the two.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ConfigPtr& a, const ConfigPtr& b) {
        return a->superColumnLabel().value_or("") < b->superColumnLabel().value_or("");
    });
    // Must be stable and come second: it moves ungrouped columns to the front while keeping the
    // label order of the first pass and the configured order within each group.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ConfigPtr& a, const ConfigPtr& b) {
        return !a->superColumnLabel() && b->superColumnLabel();
    });

    // The default is the first column in displayed order. A sort that is already set survives a
    // reload.
    if (!columnSort_ && !ordered.empty()) columnSort_ = TQKColumnSort::sortWithLabel(ordered.front()->label(), true);

    for (std::size_t i = 0; i < ordered.size(); ++i) {
        // Here i is the displayed position after sorting, not the delegate's column number.
        const std::size_t table = lockedColumns_.contains(i) ? kLockedTable : kPagedTable;
        // Each column is recorded twice: pagedCount counts this map, while the fitting and drawing
        // code reads the vectors. Both must be filled together or page ranges would no longer
        // match the columns.
        columnsByTable_.addValue(fnd::Value(ordered[i]), gridTableKey(table));
        (table == kLockedTable ? lockedConfigs_ : pagedConfigs_).push_back(ordered[i]);
    }

    // Made once and kept across reloads, because a page change may since have put other views in
    // these slots.
    if (headerViews_.empty())
        for (int i = 0; i < 4; ++i) headerViews_.push_back(std::make_shared<ui::View>());
    if (footerViews_.empty())
        for (int i = 0; i < 4; ++i) footerViews_.push_back(std::make_shared<ui::View>());

    for (const auto& table : tableViews_) configureTable(*table);
    // Has to follow configureTable, which gives each table the general border colour and would
    // overwrite this one.
    if (lockedSeparatorColor_ && tableViews_.size() > kLockedTable)
        tableViews_[kLockedTable]->setSeparatorColor(*lockedSeparatorColor_);
}

void TQKNewDataGridView::reloadData() {
    // Before the first layout this is skipped, because layoutSubviews will load the columns
    // itself; otherwise the delegate would be asked twice.
    if (hasDoneInitialLayout_) loadColumns();
    layoutSubviews();
    // Tables reload after the layout pass, since that pass decides which paged columns are
    // visible.
    for (const auto& table : tableViews_) table->reloadData();
}

// ---- Layout ---------------------------------------------------------------------

void TQKNewDataGridView::layoutSubviews() {
    // Without a delegate nothing is built, and the table and header lists stay empty.
    if (!delegate()) return;
    if (!hasDoneInitialLayout_) {
        initialLayout();
        loadColumns();
    }
    if (headerView_) {
        // Added only when needed; the header view keeps its own height and takes the grid's width.
        if (headerView_->superview() != this) addSubview(headerView_);
        headerView_->setFrame(fnd::Rect{0, 0, bounds().size.width, headerView_->frame().size.height});
    }
    headerViewHeight_ = hideHeader_ ? 0.0f : 44.0f;
    // Worked out again on every pass, so a border colour set elsewhere lasts only until the next
    // layout. A hidden header goes with fully transparent separators.
    cellBorderColor_ = hideHeader_ ? gfx::Color::rgba(0, 0, 0, 0) : gfx::Color::white(0);
    for (const auto& table : tableViews_) table->setSeparatorColor(*cellBorderColor_);
    if (lockedSeparatorColor_) tableViews_[kLockedTable]->setSeparatorColor(*lockedSeparatorColor_);

    // The order matters: columnRangeUpdate measures the paged table, so frames come first, and
    // headers and footers follow because they depend on the resulting range.
    layoutTableViews();
    columnRangeUpdate();
    hasDoneInitialLayout_ = true;
    layoutHeaderViews();
    layoutFooterViews();

    // The last view brought forward ends on top. The paged and delete tables are not raised, so
    // after a pass they lie beneath the locked and multi-select tables, the refresh view and the
    // header and footer.
    bringSubviewToFront(tableViews_[kMultiSelectTable].get());
    bringSubviewToFront(tableViews_[kLockedTable].get());
    if (refreshView_) bringSubviewToFront(refreshView_.get());
    bringSubviewToFront(headerParentView_.get());
    bringSubviewToFront(footerParentView_.get());
    headerParentView_->bringSubviewToFront(headerViews_[kLockedTable].get());
    headerParentView_->bringSubviewToFront(headerViews_[kMultiSelectTable].get());
    headerParentView_->setBackgroundColor(headerBackgroundColor_);
    if (multiSelectToggleButton_) {
        headerParentView_->bringSubviewToFront(multiSelectToggleButton_.get());
        multiSelectToggleButton_->setHidden(!isMultiSelectEnabled_);
        // The arrow shows what a tap leads to: back while the column is open, forward while it is
        // closed.
        multiSelectToggleButton_->setImage(
            gridImageNamed(isMultiSelectVisible_ ? "arrowBackSmall" : "arrowForwardSmall"), ui::ControlStateNormal);
    }
    footerParentView_->bringSubviewToFront(footerViews_[kLockedTable].get());
    footerParentView_->bringSubviewToFront(footerViews_[kMultiSelectTable].get());
}

// An open side column pushes the others right instead of squeezing the page. With a grid 700 wide,
// 200 of locked columns and a multi-select width of 50, x becomes 50 and w 750; the paged table
// starts at 250 and is 500 wide, just as when the column is closed, with its last 50 beyond the
// grid's edge.
void TQKNewDataGridView::layoutTableViews() {
    if (tableViews_.size() < 4) return;
    const float gridWidth = static_cast<float>(bounds().size.width);
    const float gridHeight = static_cast<float>(bounds().size.height);
    float headerHeight = 0;
    if (!hideHeader_) headerHeight = 44.0f + (headerView_ ? static_cast<float>(headerView_->frame().size.height) : 0.0f);
    float x = 0;
    float w = gridWidth;
    if (isMultiSelectVisible_) x += multiSelectWidth_, w += multiSelectWidth_;
    // Disabling deletion also closes an open delete column at the next layout.
    if (!isDeleteEnabled_) isDeleteVisible_ = false;
    if (isDeleteVisible_) x += deleteWidth_, w += deleteWidth_;
    float contentHeight = gridHeight - headerHeight;
    if (showsFooter()) contentHeight -= footerViewHeight_;

    // The limit is the room left after open side columns, so the locked block never reaches past
    // the grid's right edge.
    const float lockedWidth = widthForColumnConfigs(configsForTable(kLockedTable), gridWidth - x);
    tableViews_[kLockedTable]->setFrame(fnd::Rect{x, headerHeight, lockedWidth, contentHeight});
    x += lockedWidth;
    tableViews_[kPagedTable]->setFrame(fnd::Rect{x, headerHeight, w - x, contentHeight});
    // A closed side table is parked exactly its own width left of the edge, so an animated layout
    // slides it in and out.
    tableViews_[kMultiSelectTable]->setFrame(
        fnd::Rect{isMultiSelectVisible_ ? 0.0f : -multiSelectWidth_, headerHeight, multiSelectWidth_, gridHeight});
    tableViews_[kDeleteTable]->setFrame(
        fnd::Rect{isDeleteVisible_ ? 0.0f : -deleteWidth_, headerHeight, deleteWidth_, gridHeight});
    // Tables already in place are not added again. The first layout adds all four here.
    for (const auto& table : tableViews_)
        if (table->superview() != this) addSubview(table);
}

void TQKNewDataGridView::sizeToFit() {
    auto d = delegate();
    const float rows = d ? static_cast<float>(d->dataGridViewNumberOfRowsInSection(*this, 0)) : 0.0f;
    // Ten rows of 30 under the 44 header give 344. headerViewHeight_ is set by layoutSubviews, so
    // the result follows the header setting of the last pass.
    float height = rows * rowHeight_ + headerViewHeight_;
    if (headerView_) height += static_cast<float>(headerView_->frame().size.height);
    auto f = frame();
    f.size.height = height;
    setFrame(f);
    // Before the first layout there are no header views or tables to arrange, so only the frame
    // changes.
    if (!headerParentView_) return;
    layoutHeaderViews();
    layoutTableViews();
}

// A column that would pass the limit adds nothing, but later ones are still tried: widths 60, 50
// and 30 with a limit of 100 give 90.
float TQKNewDataGridView::widthForColumnConfigs(const Configs& configs, float limit) {
    float total = 0;
    for (const auto& config : configs)
        if (total + config->width() <= limit) total += config->width();
    return total;
}

// The last column also takes points beyond its right edge. Comparisons are strict, so a point
// exactly on a column's left edge matches none and gives null, as does an empty list.
TQKNewDataGridView::ConfigPtr TQKNewDataGridView::columnForColumnConfigs(const Configs& configs, fnd::Point point) {
    float left = 0;
    const float x = static_cast<float>(point.x);
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const auto& config = configs[i];
        if (i + 1 == configs.size() && x > left) return config;
        if (left < x && x < left + config->width()) return config;
        left += config->width();
    }
    return nullptr;
}

// ---- The visible page -------------------------------------------------------------

std::size_t TQKNewDataGridView::pagedCount() const {
    // The map may hold no entry for the paged table, for instance when every column is locked;
    // that counts as zero.
    const auto* values = columnsByTable_.valuesForKey(gridTableKey(kPagedTable));
    return values ? values->size() : 0;
}

// Counts how many columns from `from` fit side by side. With 300 available and widths of 120, two
// fit (240) and a third would need 360.
std::uint64_t TQKNewDataGridView::fittingLengthFrom(std::uint64_t from) const {
    const Configs& paged = pagedConfigs_;
    // Before the tables exist the width counts as 0.
    const float available =
        tableViews_.size() > kPagedTable ? static_cast<float>(tableViews_[kPagedTable]->bounds().size.width) : 0.0f;
    float sum = 0;
    std::uint64_t length = 0;
    for (std::uint64_t i = from; i < paged.size() && length < kMaxDrawnColumns; ++i) {
        sum += paged[i]->width();
        if (sum > available) break;
        ++length;
    }
    // At least one column is always reported, so one wider than the table is still shown and
    // paging can move past it.
    return std::max<std::uint64_t>(length, 1);
}

// Keeps the page's first column when the range still fits the column count, otherwise returns to
// the first page, then measures the length anew for the current width. Returns false when no
// column is left to show; the old length then stays, which drawnConfigsForTable tolerates.
bool TQKNewDataGridView::columnRangeUpdate() {
    const std::size_t count = pagedCount();
    if (visibleColumnRange_.end() > count) visibleColumnRange_.location = 0;
    if (visibleColumnRange_.location == count) return false;
    visibleColumnRange_.length = fittingLengthFrom(visibleColumnRange_.location);
    return true;
}

// The next page starts where the current one ends: {0, 3} of 7 columns moves to 3. On the last
// page it returns false and changes nothing; a range past the end starts over at 0.
bool TQKNewDataGridView::columnRangeNext() {
    const std::size_t count = pagedCount();
    std::uint64_t end = visibleColumnRange_.end();
    if (end == count) return false;
    if (end > count) end = 0;
    visibleColumnRange_ = fnd::Range{end, fittingLengthFrom(end)};
    return true;
}

// Fills the page backwards from the current first column so that the two pages adjoin. With 300
// available, columns of 100 and location 5, it takes 4, 3 and 2 and ends at {2, 3}. Near the start
// a page may be shorter than would fit: from location 2 it is {0, 2}.
bool TQKNewDataGridView::columnRangePrevious() {
    if (visibleColumnRange_.location == 0) return false;
    const Configs& paged = pagedConfigs_;
    const float available =
        tableViews_.size() > kPagedTable ? static_cast<float>(tableViews_[kPagedTable]->bounds().size.width) : 0.0f;
    // Clamped so that the walk below stays within the list if there are now fewer columns.
    const std::uint64_t oldLocation = std::min<std::uint64_t>(visibleColumnRange_.location, paged.size());
    std::uint64_t location = 0;
    float sum = 0;
    bool anyFit = false;
    // The index is unsigned, so it is tested before it is decremented; the second condition stops
    // after kMaxDrawnColumns columns.
    for (std::uint64_t i = oldLocation; i-- > 0 && oldLocation - i <= kMaxDrawnColumns;) {
        sum += paged[i]->width();
        if (sum > available) break;
        location = i;
        anyFit = true;
    }
    if (!anyFit) location = 0;
    visibleColumnRange_ = fnd::Range{location, visibleColumnRange_.location - location};
    return true;
}

// Direction 0 is the next page, anything else the previous one. The new page gets its own table,
// header and footer, which slide in as the old ones slide out.
void TQKNewDataGridView::swipe(int direction) {
    if (tableViews_.size() < 4) return;
    const bool next = direction == 0;
    // This call already moves the visible range, so everything built below draws the new page. At
    // either end nothing happens.
    if (!(next ? columnRangeNext() : columnRangePrevious())) return;
    for (const auto& table : tableViews_) table->setContentOffset(table->contentOffset(), false);

    auto oldTable = tableViews_[kPagedTable];
    auto oldHeader = headerViews_[kPagedTable];
    auto oldFooter = footerViews_[kPagedTable];
    auto newTable = makeTable();
    addSubview(newTable);
    auto newHeader = std::make_shared<ui::View>();
    auto newFooter = std::make_shared<ui::View>();
    headerParentView_->addSubview(newHeader);
    footerParentView_->addSubview(newFooter);
    // The slots are switched before reloadData, so indexOfTable recognises the new table when its
    // rows are asked for.
    tableViews_[kPagedTable] = newTable;
    headerViews_[kPagedTable] = newHeader;
    footerViews_[kPagedTable] = newFooter;

    const auto oldTableFrame = oldTable->frame();
    const auto oldHeaderFrame = oldHeader->frame();
    const auto oldFooterFrame = oldFooter->frame();
    const float gridWidth = static_cast<float>(bounds().size.width);
    // Start position of the incoming page. In a grid 700 wide with the old table at 200 and 500
    // wide, the next page starts at 700 and the previous one at -300; outFrame sends the old page
    // to the opposite side.
    const auto besideFrame = [&](const fnd::Rect& old) {
        const float x = next ? gridWidth : static_cast<float>(old.origin.x - old.size.width);
        return fnd::Rect{x, old.origin.y, old.size.width, old.size.height};
    };
    const auto outFrame = [&](const fnd::Rect& old) {
        const float x = next ? static_cast<float>(old.origin.x - old.size.width) : gridWidth;
        return fnd::Rect{x, old.origin.y, old.size.width, old.size.height};
    };
    newTable->setFrame(besideFrame(oldTableFrame));
    newHeader->setFrame(besideFrame(oldHeaderFrame));
    newFooter->setFrame(besideFrame(oldFooterFrame));

    newTable->reloadData();
    // Selection belongs to the table, so it is carried over by hand or the selected row would lose
    // its mark on the new page.
    if (auto selected = oldTable->indexPathForSelectedRow())
        newTable->selectRow(*selected, false, ui::TableViewScrollPosition::None);
    if (refreshView_) addPullToRefresh(newTable);
    layoutHeadersInView(newHeader, configsForTable(kPagedTable));
    if (showsFooter()) layoutFooterColumnsInView(newFooter, configsForTable(kPagedTable));

    synchronizeScrolling(*oldTable);
    synchronizeScrolling(*newTable);

    std::weak_ptr<TQKNewDataGridView> weak = self();
    // The movement block captures locals by reference, so it has to run before swipe returns. The
    // completion runs later and therefore holds the views by shared pointer, which keeps the old
    // ones alive until they are removed, and the grid only weakly.
    ui::Animator::animate(
        kGridAnimationSeconds, 0, ui::AnimationCurveLinear,
        [&] {
            newTable->setFrame(oldTableFrame);
            newHeader->setFrame(oldHeaderFrame);
            newFooter->setFrame(oldFooterFrame);
            oldTable->setFrame(outFrame(oldTableFrame));
            oldHeader->setFrame(outFrame(oldHeaderFrame));
            oldFooter->setFrame(outFrame(oldFooterFrame));
        },
        [weak, oldTable, oldHeader, oldFooter, newTable](bool) {
            oldTable->removeFromSuperview();
            oldHeader->removeFromSuperview();
            oldFooter->removeFromSuperview();
            if (auto grid = weak.lock()) grid->synchronizeScrolling(*newTable);
        });
}

// ---- Side columns -----------------------------------------------------------------

void TQKNewDataGridView::animateLayout() {
    // Callers change the visibility flag first; the layout pass computes frames from it, and those
    // changes are what gets animated.
    std::weak_ptr<TQKNewDataGridView> weak = self();
    ui::Animator::animate(kGridAnimationSeconds, [weak] {
        if (auto grid = weak.lock()) grid->layoutSubviews();
    });
}

// The delegate may veto the change, and then nothing is touched; one that does not implement the
// question allows it. The order is ask, set the flag, announce, animate, report.
void TQKNewDataGridView::setIsMultiSelectVisible(bool visible) {
    auto d = delegate();
    if (d && (d->implements() & TQKNewDataGridViewDelegate::ShouldChangeMultiSelectVisible) &&
        !d->dataGridViewShouldChangeMultiSelectVisible(*this, visible))
        return;
    // Set before the WillChange call, so a delegate that reads the grid's flag there already sees
    // the new value, though the frames have not moved yet.
    isMultiSelectVisible_ = visible;
    if (d && (d->implements() & TQKNewDataGridViewDelegate::WillChangeMultiSelectVisible))
        d->dataGridViewWillChangeMultiSelectVisible(*this, visible);
    std::weak_ptr<TQKNewDataGridView> weak = self();
    ui::Animator::animate(
        kGridAnimationSeconds, 0, 0,
        [weak] {
            if (auto grid = weak.lock()) grid->layoutSubviews();
        },
        [weak](bool) {
            auto grid = weak.lock();
            if (!grid) return;
            // The delegate is fetched again because it may have changed or gone during the
            // animation. It is told the flag's present value, which may differ from `visible` if
            // another change came in between.
            auto later = grid->delegate();
            if (later && (later->implements() & TQKNewDataGridViewDelegate::DidChangeMultiSelectVisible))
                later->dataGridViewDidChangeMultiSelectVisible(*grid, grid->isMultiSelectVisible_);
        });
}

}  // namespace tq
