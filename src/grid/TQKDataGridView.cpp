/*
 * Shows rows of columns split over up to four pages, each a header view paired with a table view,
 * with an optional static table that stays at the left edge. Loading the view builds pages one and
 * two; reloadData then adds the later pages and the static table when the data source's column
 * counts call for them, rebuilds the header labels and reloads the tables. Swipes on the headers
 * slide neighbouring pages past each other, and currentTable_ records which page sits at x = 0.
 * Scrolling or selecting in one table is copied to the others so that the rows stay in line. The
 * data source is held weakly and its optional methods are called only after implementsMethod has
 * confirmed them.
 */
#include "grid/TQKDataGridView.h"

#include <array>

#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Autoresizing.h"
#include "ui/SwipeGesture.h"
#include "uikit/TQCLoadingViewManager.h"

namespace tq {

namespace {

// The order in which the other tables follow the one that scrolled or was
// selected (0 static, 1 to 4 the pages).
const std::array<int, 4>& legacyGridScrollFollowers(int table) {
    // Each row leaves out its own table number, so a table is never told to follow itself.
    static const std::array<std::array<int, 4>, 5> orders = {{
        {2, 1, 3, 4},  // static
        {0, 2, 3, 4},  // page one
        {0, 1, 3, 4},  // page two
        {0, 2, 1, 4},  // page three
        {0, 2, 1, 3},  // page four
    }};
    // at() throws for a number outside 0 to 4, so callers must first drop the -1 that
    // numberOfTable gives for a foreign table.
    return orders.at(static_cast<std::size_t>(table));
}

// Same indexing and same precondition as the scroll order, but the sequence differs: page one, for
// instance, updates the static table last here and first when scrolling.
const std::array<int, 4>& legacyGridSelectionFollowers(int table) {
    static const std::array<std::array<int, 4>, 5> orders = {{
        {1, 2, 3, 4},  // static
        {2, 3, 4, 0},  // page one
        {0, 1, 3, 4},  // page two
        {0, 1, 2, 4},  // page three
        {0, 1, 2, 3},  // page four
    }};
    return orders.at(static_cast<std::size_t>(table));
}

// Lets the page setup add a swipe only once: pages three and four both need a left swipe on the
// second header, and two recognizers would report one gesture twice. The direction is compared for
// equality, so a recognizer with several directions combined would not match.
bool legacyGridHasSwipe(const ui::View& view, unsigned direction) {
    for (const auto& recognizer : view.gestureRecognizers())
        if (auto* swipe = dynamic_cast<ui::SwipeGesture*>(recognizer.get()); swipe && swipe->direction() == direction)
            return true;
    return false;
}

std::shared_ptr<ui::Label> legacyGridHeaderLabel(const fnd::Rect& frame, std::string text, double fontSize) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setText(std::move(text));
    // Zero alpha keeps the label background transparent, so whatever lies behind the header shows
    // through.
    label->setBackgroundColor(gfx::Color::white(0, 0));
    label->setTextColor(gfx::Color::white(1));
    label->setShadowColor(gfx::Color::white(0));
    label->setShadowOffset(fnd::Size{0, -1});
    label->setNumberOfLines(2);
    label->setFont(gfx::Font::boldSystem(fontSize));
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin);
    label->setLineBreakMode(gfx::LineBreakMode::TruncateMiddle);
    return label;
}

}  // namespace

// Needs the grid to be owned by a shared_ptr already, so it cannot be used from a constructor.
std::shared_ptr<TQKDataGridView> TQKDataGridView::self() {
    return std::static_pointer_cast<TQKDataGridView>(shared_from_this());
}

// The argument may combine several bits, and then all of them must be set. The answer is false
// once the data source is gone, which is why callers may use the locked pointer directly after a
// true result.
bool TQKDataGridView::implementsMethod(std::uint64_t bit) const {
    auto source = dataSource_.lock();
    return source && (source->implements() & bit) == bit;
}

bool TQKDataGridView::isPortrait(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::Portrait ||
           orientation == ui::InterfaceOrientation::PortraitUpsideDown;
}

ui::InterfaceOrientation TQKDataGridView::statusBarOrientation() {
    return ui::Application::shared().statusBarOrientation();
}

// Zero, for a missing source or method, means that there is no static table.
long TQKDataGridView::getNumberOfStaticColumns() const {
    auto source = dataSource_.lock();
    return implementsMethod(TQKDataGridViewDataSource::NumberOfStaticColumns) ? source->numberOfStaticColumns() : 0;
}

// The result is used as an exclusive end index over all columns, not as a count for the page. With
// a first page ending at 4 and a result of 7, page two holds columns 4, 5 and 6. Zero means that
// page two takes all the remaining columns.
long TQKDataGridView::getNumberOfColumnsInSecondTable() const {
    auto source = dataSource_.lock();
    return implementsMethod(TQKDataGridViewDataSource::NumberOfColumnsInSecondPage)
               ? source->numberOfColumnsInSecondPageOfDataGrid()
               : 0;
}

// Also an exclusive end index: zero leaves the remaining columns to page three, so no fourth page
// is built.
long TQKDataGridView::getNumberOfColumnsInThirdTable() const {
    auto source = dataSource_.lock();
    return implementsMethod(TQKDataGridViewDataSource::NumberOfColumnsInThirdPage)
               ? source->numberOfColumnsInThirdPageOfDataGrid()
               : 0;
}

// Null for a page that has not been built as well as for an unknown number, so callers test the
// result.
std::shared_ptr<ui::TableView> TQKDataGridView::tableForNumber(int number) const {
    switch (number) {
        case 0: return staticTableView_;
        case 1: return tableView_;
        case 2: return secondTableView_;
        case 3: return thirdTableView_;
        case 4: return fourthTableView_;
        default: return nullptr;
    }
}

std::shared_ptr<ui::View> TQKDataGridView::headerForNumber(int number) const {
    switch (number) {
        case 0: return staticHeaderView_;
        case 1: return headerView_;
        case 2: return secondHeaderView_;
        case 3: return thirdHeaderView_;
        case 4: return fourthHeaderView_;
        default: return nullptr;
    }
}

// Slots without a table hold null and cannot match the address of a real table. A table that is
// not one of the grid's gives -1.
int TQKDataGridView::numberOfTable(const ui::TableView& table) const {
    for (int number = 0; number <= 4; ++number)
        if (tableForNumber(number).get() == &table) return number;
    return -1;
}

// ---- Building ------------------------------------------------------------------------------

std::shared_ptr<ui::TableView> TQKDataGridView::makeTable(const fnd::Rect& frame, const std::string& label) {
    auto table = std::make_shared<ui::TableView>(frame);
    table->setAccessibilityLabel(label);
    return table;
}

std::shared_ptr<ui::View> TQKDataGridView::makeHeader(const fnd::Rect& frame) {
    auto header = std::make_shared<ui::View>();
    header->setFrame(frame);
    return header;
}

// The grid owns the header and the header its recognizer, so a strong capture of the grid would
// form a cycle and keep it alive. The handler therefore locks a weak pointer and does nothing once
// the grid is gone.
void TQKDataGridView::addSwipe(ui::View& header, unsigned direction) {
    auto swipe = std::make_shared<ui::SwipeGesture>();
    swipe->setDirection(direction);
    std::weak_ptr<TQKDataGridView> weak = self();
    swipe->addTarget(weak, [weak, direction](ui::GestureRecognizer&) {
        auto grid = weak.lock();
        if (!grid) return;
        if (direction == ui::SwipeLeft) grid->headerDidSwipeLeft();
        else grid->headerDidSwipeRight();
    });
    header.addGestureRecognizer(swipe);
}

void TQKDataGridView::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    const auto& root = view();
    const std::weak_ptr<TQKDataGridView> weak = self();
    // The tables get the grid as a weak pointer for the same reason: the grid already owns them.
    const auto connect = [&weak](const std::shared_ptr<ui::TableView>& table) {
        table->setDataSource(weak);
        table->setDelegate(weak);
    };

    // The backdrop is added before the headers and tables so that it lies behind them.
    image_ = makeHeader(fnd::Rect{0, 0, kPortraitWidth, kBackdropHeight});
    headerView_ = makeHeader(fnd::Rect{0, 0, kPortraitWidth, kHeaderHeight});
    tableView_ = makeTable(fnd::Rect{0, kTableY, kPortraitWidth, kPortraitCreationHeight}, "Table One");
    connect(tableView_);
    root->addSubview(image_);
    root->addSubview(headerView_);
    root->addSubview(tableView_);

    secondHeaderView_ = makeHeader(fnd::Rect{0, 0, kPortraitWidth, kHeaderHeight});
    secondTableView_ = makeTable(fnd::Rect{0, kTableY, kPortraitWidth, kPortraitCreationHeight}, "Table Two");
    connect(secondTableView_);

    // Page one can only turn forward and page two only back at this point. The second header gets
    // its left swipe when a later page is built.
    addSwipe(*headerView_, ui::SwipeLeft);
    addSwipe(*secondHeaderView_, ui::SwipeRight);

    root->addSubview(secondHeaderView_);
    root->addSubview(secondTableView_);

    layoutMainAndSecondaryTableViewsForOrientation(statusBarOrientation());
    currentTable_ = 1;
    numberOfTables_ = 2;
}

void TQKDataGridView::reloadData() {
    // Asking for the view loads it, and loading creates the headers and tables that the code below
    // dereferences.
    if (!isViewLoaded()) view();
    if (auto source = dataSource_.lock()) {
        const long firstPage = source->numberOfColumnsInFirstPageOfDataGrid(*this);
        if (firstPage == source->numberOfColumnsInDataGrid(*this, 0, false)) {
            // Everything fits on page one: page one never turns.
            while (!headerView_->gestureRecognizers().empty())
                headerView_->removeGestureRecognizer(headerView_->gestureRecognizers().front().get());
        }
        // The order matters: page four adds a left swipe to the third header if that exists, the
        // static table goes in front of the pages already added, and the labels need all the
        // headers in place. The three table setups return early when their views exist, so
        // repeated reloads do not build them twice.
        setupThirdTable();
        setupFourthTable();
        setupStaticColumns();
        setupHeaderLabels();
    }
    // Tables reload after the labels, because setupHeaderLabels computes xOffsetStatic_, which
    // cellForRow uses to place the columns of later pages.
    for (int number : {1, 2, 3, 4, 0})
        if (auto table = tableForNumber(number)) table->reloadData();
}

// Builds page three only when page two has an end and the header has columns beyond it. With a
// second end of 7 and 10 header columns, page three is made for columns 7 to 9; with 7 header
// columns it is not.
void TQKDataGridView::setupThirdTable() {
    auto source = dataSource_.lock();
    const long secondEnd = getNumberOfColumnsInSecondTable();
    if (!source || secondEnd == 0 || thirdTableView_ || source->numberOfColumnsInHeaderOfDataGrid(*this) <= secondEnd)
        return;
    const bool portrait = isPortrait(statusBarOrientation());
    const double width = portrait ? kPortraitWidth : kLandscapeWidth;
    const double height = portrait ? kPortraitCreationHeight : kLandscapeCreationHeight;
    // Placed by the page now showing: with page one or two in front, the new page waits one width
    // to the right.
    const double x = placementForPage(3, width);
    thirdHeaderView_ = makeHeader(fnd::Rect{x, secondHeaderView_->frame().origin.y, width, kHeaderHeight});
    thirdTableView_ = makeTable(fnd::Rect{x, secondTableView_->frame().origin.y, width, height}, "Table Three");
    const std::weak_ptr<TQKDataGridView> weak = self();
    thirdTableView_->setDataSource(weak);
    thirdTableView_->setDelegate(weak);
    addSwipe(*thirdHeaderView_, ui::SwipeRight);
    if (!legacyGridHasSwipe(*secondHeaderView_, ui::SwipeLeft)) addSwipe(*secondHeaderView_, ui::SwipeLeft);
    view()->addSubview(thirdHeaderView_);
    view()->addSubview(thirdTableView_);
    // Raising the page count is what lets toggleTableViewsLeft go past page two.
    numberOfTables_ = 3;
}

// Follows the same pattern as page three, with the third page's end as the limit: a third end of 9
// and 12 header columns put columns 9 to 11 on page four.
void TQKDataGridView::setupFourthTable() {
    auto source = dataSource_.lock();
    const long thirdEnd = getNumberOfColumnsInThirdTable();
    if (!source || thirdEnd == 0 || fourthTableView_ || source->numberOfColumnsInHeaderOfDataGrid(*this) <= thirdEnd)
        return;
    const bool portrait = isPortrait(statusBarOrientation());
    const double width = portrait ? kPortraitWidth : kLandscapeWidth;
    const double height = portrait ? kPortraitCreationHeight : kLandscapeCreationHeight;
    const double x = placementForPage(4, width);
    fourthHeaderView_ = makeHeader(fnd::Rect{x, secondHeaderView_->frame().origin.y, width, kHeaderHeight});
    fourthTableView_ = makeTable(fnd::Rect{x, secondTableView_->frame().origin.y, width, height}, "Table Four");
    const std::weak_ptr<TQKDataGridView> weak = self();
    fourthTableView_->setDataSource(weak);
    fourthTableView_->setDelegate(weak);
    addSwipe(*fourthHeaderView_, ui::SwipeRight);
    if (!legacyGridHasSwipe(*secondHeaderView_, ui::SwipeLeft)) addSwipe(*secondHeaderView_, ui::SwipeLeft);
    // Page three was the last page until now, so it may still lack the swipe that leads forward.
    if (thirdHeaderView_ && !legacyGridHasSwipe(*thirdHeaderView_, ui::SwipeLeft))
        addSwipe(*thirdHeaderView_, ui::SwipeLeft);
    view()->addSubview(fourthHeaderView_);
    view()->addSubview(fourthTableView_);
    numberOfTables_ = 4;
}

void TQKDataGridView::setupStaticColumns() {
    auto source = dataSource_.lock();
    const long staticColumns = getNumberOfStaticColumns();
    // The header's existence marks the static part as built, so its width is measured once and not
    // again on later reloads.
    if (!source || staticColumns < 1 || staticHeaderView_) return;
    staticHeaderView_ = makeHeader(fnd::Rect{});
    staticTableView_ = makeTable(fnd::Rect{}, "Static Table");
    staticTableView_->setShowsVerticalScrollIndicator(false);
    const std::weak_ptr<TQKDataGridView> weak = self();
    staticBack_ = makeHeader(fnd::Rect{});
    // Turning makes sense only when some columns lie beyond page one. The static header gets both
    // directions because it stays in view whichever page is showing.
    if (source->numberOfColumnsInFirstPageOfDataGrid(*this) != source->numberOfColumnsInDataGrid(*this, 0, false)) {
        addSwipe(*staticHeaderView_, ui::SwipeLeft);
        addSwipe(*staticHeaderView_, ui::SwipeRight);
    }
    view()->addSubview(staticBack_);
    view()->addSubview(staticHeaderView_);
    view()->addSubview(staticTableView_);

    // The static area is as wide as its header cells together: two columns of 100 and 120 give
    // 220.
    staticWidth_ = 0;
    for (long column = 0; column < staticColumns; ++column)
        staticWidth_ += source->dataGridWidthForHeaderCell(*this, column);
    staticBack_->setFrame(fnd::Rect{0, 0, staticWidth_, kBackdropHeight});
    const bool portrait = isPortrait(statusBarOrientation());
    // Remembers the orientation in which staticWidth_ was measured, so that the layout can scale
    // it after a rotation.
    originalOrientation_ = portrait ? "portrait" : "landscape";
    const double height = portrait ? kPortraitCreationHeight : kLandscapeCreationHeight;
    staticHeaderView_->setFrame(fnd::Rect{0, secondHeaderView_->frame().origin.y, staticWidth_, kHeaderHeight});
    staticTableView_->setFrame(fnd::Rect{0, secondTableView_->frame().origin.y, staticWidth_, height});
    // Connected last, so that its first reload already sees its frame.
    staticTableView_->setDataSource(weak);
    staticTableView_->setDelegate(weak);
}

// Rebuilds the labels from nothing: old labels, sub-headers included, are removed and the tap list
// is emptied, otherwise a reload would stack labels and break the match between list position and
// column. Without a data source the headers stay empty.
void TQKDataGridView::setupHeaderLabels() {
    auto source = dataSource_.lock();
    for (int number = 0; number <= 4; ++number)
        if (auto header = headerForNumber(number))
            while (!header->subviews().empty()) header->subviews().back()->removeFromSuperview();
    headerTapGestureRecognizers_.clear();
    xOffsetStatic_ = 0;
    if (!source) return;

    const long staticColumns = getNumberOfStaticColumns();
    const long firstEnd = source->numberOfColumnsInFirstPageOfDataGrid(*this);
    const long secondEnd = getNumberOfColumnsInSecondTable();
    const long thirdEnd = getNumberOfColumnsInThirdTable();
    const double labelHeight = headerView_->frame().size.height;
    const std::weak_ptr<TQKDataGridView> weak = self();
    double x = 0;
    for (long column = 0; column < source->numberOfColumnsInHeaderOfDataGrid(*this); ++column) {
        const double width = source->dataGridWidthForHeaderCell(*this, column);
        auto label = legacyGridHeaderLabel(fnd::Rect{x, 0, width, labelHeight},
                                           source->dataGridStringForHeaderCell(*this, column, false), 17);
        auto tap = std::make_shared<ui::TapGesture>();
        tap->setNumberOfTapsRequired(1);
        tap->addTarget(weak, [weak](ui::GestureRecognizer& recognizer) {
            if (auto grid = weak.lock()) grid->headerDoubleTapped(recognizer);
        });
        label->setUserInteractionEnabled(true);
        label->addGestureRecognizer(tap);
        // One recognizer is stored per column, even when the column finds no header, because
        // headerDoubleTapped takes the position in this list as the column index.
        headerTapGestureRecognizers_.push_back(tap);

        std::shared_ptr<ui::View> header;
        // The tests run in column order, so the first limit above the column decides. With 1
        // static column and ends at 4, 7 and 0, column 0 goes to the static header, 1 to 3 to page
        // one, 4 to 6 to page two and the rest to page three.
        if (column < staticColumns) header = staticHeaderView_;
        else if (column < firstEnd) header = headerView_;
        else if (secondEnd == 0 || column < secondEnd) header = secondHeaderView_;
        else if (thirdEnd == 0 || column < thirdEnd) header = thirdHeaderView_;
        else header = fourthHeaderView_;
        if (header) header->addSubview(label);

        // The x of the first column after the static ones equals the static width. Later pages
        // start there too, so their columns are not covered by the static table.
        if (column == staticColumns) xOffsetStatic_ = x;
        const bool lastOfPage = column == firstEnd - 1 || (secondEnd != 0 && column == secondEnd - 1) ||
                                (thirdEnd != 0 && column == thirdEnd - 1);
        // A new page starts over at the static offset instead of running on. With a static column
        // of 100 and page one columns of 150 and 200, the labels sit at 0, 100 and 250, and page
        // two begins at 100 again.
        if (lastOfPage) x = staticColumns >= 1 ? xOffsetStatic_ : 0;
        else x += width;
    }
    if (implementsMethod(TQKDataGridViewDataSource::NumberOfSubHeaders)) setupSubHeaderLabels();
}

// Requires the whole group of sub-header methods, since each label takes its place, width, text
// and table from the source. The labels go into the same header views as the column labels, so
// they must be added after those views are cleared.
void TQKDataGridView::setupSubHeaderLabels() {
    auto source = dataSource_.lock();
    if (!source || !implementsMethod(TQKDataGridViewDataSource::AllSubHeaderMethods)) return;
    if (source->numberOfSubHeaders() < 1) return;
    const double labelHeight = headerView_->frame().size.height;
    for (long index = 0; index < source->numberOfSubHeaders(); ++index) {
        auto label = legacyGridHeaderLabel(fnd::Rect{source->placementForSubHeader(index), kSubHeaderY,
                                                     source->widthForSubHeaderCellAtColumn(index), labelHeight},
                                           source->stringForSubHeaderCellAtColumn(index), 19);
        const long table = source->tableForSubHeader(index);
        // Tables 0 to 3 map directly to their headers; any other number falls to the fourth
        // header, and the label is dropped if that page was not built.
        const auto header = headerForNumber(table >= 0 && table <= 3 ? static_cast<int>(table) : 4);
        if (header) header->addSubview(label);
    }
}

// ---- Layout and page turns -------------------------------------------------------------------

double TQKDataGridView::placementForPage(int page, double width) const {
    if (page == currentTable_) return 0;
    return page < currentTable_ ? -width : width;
}

void TQKDataGridView::layoutMainAndSecondaryTableViewsForOrientation(ui::InterfaceOrientation orientation) {
    const bool portrait = isPortrait(orientation);
    const double width = portrait ? kPortraitWidth : kLandscapeWidth;
    const double height = portrait ? kPortraitTableHeight : kLandscapeTableHeight;
    // Scales the static width by the ratio of the screen widths, starting from the measured value
    // each time so that repeated rotations do not add up errors. A width of 200 measured in
    // landscape shows as 150 in portrait, and 300 measured in portrait shows as 400 in landscape.
    double shownStaticWidth = staticWidth_;
    if (originalOrientation_ == "landscape" && portrait) shownStaticWidth = staticWidth_ * 768.0 / 1024.0;
    else if (originalOrientation_ == "portrait" && !portrait) shownStaticWidth = staticWidth_ * 1024.0 / 768.0;

    // The vertical positions are taken from page two's present frames, so a layout changes x,
    // width and height but keeps the pages at a common y.
    const double headerY = secondHeaderView_ ? secondHeaderView_->frame().origin.y : 0;
    const double tableY = secondTableView_ ? secondTableView_->frame().origin.y : kTableY;
    for (int page = 1; page <= 4; ++page) {
        const double x = placementForPage(page, width);
        if (auto header = headerForNumber(page)) header->setFrame(fnd::Rect{x, headerY, width, kHeaderHeight});
        if (auto table = tableForNumber(page)) table->setFrame(fnd::Rect{x, tableY, width, height});
    }
    if (staticHeaderView_) staticHeaderView_->setFrame(fnd::Rect{0, headerY, shownStaticWidth, kHeaderHeight});
    if (staticTableView_) staticTableView_->setFrame(fnd::Rect{0, tableY, shownStaticWidth, height});
    if (staticBack_) staticBack_->setFrame(fnd::Rect{0, 0, shownStaticWidth, kBackdropHeight});
    if (image_) image_->setFrame(fnd::Rect{0, 0, width, kBackdropHeight});
}

// Frames are set for the coming orientation first; the reload then asks the source again for the
// column widths and row heights.
void TQKDataGridView::willRotateTo(ui::InterfaceOrientation orientation, double duration) {
    ui::ViewController::willRotateTo(orientation, duration);
    ui::Animator::animate(duration, [this, orientation] {
        layoutMainAndSecondaryTableViewsForOrientation(orientation);
        reloadData();
    });
}

void TQKDataGridView::turn(int from, int to) {
    auto fromHeader = headerForNumber(from);
    auto fromTable = tableForNumber(from);
    auto toHeader = headerForNumber(to);
    auto toTable = tableForNumber(to);
    // A page the counts announced but never made cannot be shown.
    if (!fromHeader || !fromTable || !toHeader || !toTable) return;
    // Both pages move by the same distance. Going from page one to two at a width of 768 the shift
    // is -768: page one goes from 0 to -768 and page two from 768 to 0, which matches what
    // placementForPage gives afterwards.
    const double width = fromHeader->frame().size.width;
    const double shift = to > from ? -width : width;
    // Copied before the slide so that the incoming page shows the same rows as the outgoing one.
    toTable->setContentOffset(fromTable->contentOffset());
    // The block captures locals by reference, so it is valid only while this call is running.
    ui::Animator::animate(kTurnSeconds, 0, ui::AnimationCurveEaseInOut, [&] {
        fromHeader->setCenter(fnd::Point{fromHeader->center().x + shift, fromHeader->center().y});
        // The header's centre has already been shifted above, so the table takes that x as it is;
        // adding the shift again would move it two widths.
        fromTable->setCenter(fnd::Point{fromHeader->center().x, fromTable->center().y});
        toHeader->setCenter(fnd::Point{toHeader->center().x + shift, toHeader->center().y});
        toTable->setCenter(fnd::Point{toTable->center().x + shift, toTable->center().y});
    });
    // Later layouts and swipes depend on this value, so it changes only when a turn has really
    // been made.
    currentTable_ = to;
}

// Left is the direction the pages move, so this leads to the next higher page and does nothing on
// the last one.
void TQKDataGridView::toggleTableViewsLeft() {
    if (currentTable_ < numberOfTables_) turn(currentTable_, currentTable_ + 1);
}

void TQKDataGridView::toggleTableViewsRight() {
    if (currentTable_ > 1) turn(currentTable_, currentTable_ - 1);
}

// The static header offers both swipes on whichever page is showing, so a swipe past either end
// can arrive and is ignored.
void TQKDataGridView::headerDidSwipeLeft() {
    if (!isShowingLastTableView()) toggleTableViewsLeft();
}

void TQKDataGridView::headerDidSwipeRight() {
    if (!isShowingMainTableView()) toggleTableViewsRight();
}

// Called after a single tap, as the recognizers are set to require one. The recognizer is found by
// identity and its position is the column index passed to the data source; an unknown recognizer
// is ignored.
void TQKDataGridView::headerDoubleTapped(const ui::GestureRecognizer& recognizer) {
    for (std::size_t index = 0; index < headerTapGestureRecognizers_.size(); ++index) {
        if (headerTapGestureRecognizers_[index].get() != &recognizer) continue;
        if (implementsMethod(TQKDataGridViewDataSource::HeaderWasDoubleTapped))
            dataSource_.lock()->dataGridHeaderWasDoubleTappedAtIndex(*this, index);
        return;
    }
}

void TQKDataGridView::resetScrollPosition() {
    // Row 0 of section 0 must exist before it can be scrolled to, so an empty grid is left as it
    // is.
    if (!tableView_ || tableView_->numberOfSections() < 1 || tableView_->numberOfRows(0) < 1) return;
    tableView_->scrollToRow(fnd::IndexPath::forRow(0, 0), ui::TableViewScrollPosition::Top, false);
}

// ---- Tables ----------------------------------------------------------------------------------

int TQKDataGridView::numberOfRows(ui::TableView&, int) {
    if (tableView_ && tableView_->isHidden()) return 0;
    auto source = dataSource_.lock();
    return source ? static_cast<int>(source->numberOfRowsInDataGrid(*this)) : 0;
}

double TQKDataGridView::heightForRow(ui::TableView&, const fnd::IndexPath& path) {
    auto source = dataSource_.lock();
    // The fallback of 44 is the same as in cellForRow, so a cell and its row agree in height.
    return source ? source->dataGridHeightForRow(*this, static_cast<long>(path.row())) : 44;
}

std::shared_ptr<ui::TableViewCell> TQKDataGridView::cellForRow(ui::TableView& table, const fnd::IndexPath& path) {
    auto cell = table.dequeue(kCellIdentifier);
    auto source = dataSource_.lock();
    const long row = static_cast<long>(path.row());
    const int number = numberOfTable(table);
    const double height = source ? source->dataGridHeightForRow(*this, row) : 44;
    long first = 0;
    long end = 0;
    if (source) {
        const long firstEnd = source->numberOfColumnsInFirstPageOfDataGrid(*this);
        const long secondEnd = getNumberOfColumnsInSecondTable();
        const long thirdEnd = getNumberOfColumnsInThirdTable();
        const long rowColumns = source->numberOfColumnsInDataGrid(*this, row, false);
        // Picks the half-open column range of the table. With ends at 4, 7 and 0 and 10 columns,
        // page two draws 4 to 6 and page three 7 to 9. The static table and page one share the
        // default range: both draw from column 0, and the static table's narrower frame lies over
        // the left part of page one.
        switch (number) {
            case 2: first = firstEnd, end = secondEnd != 0 ? secondEnd : rowColumns; break;
            case 3: first = secondEnd, end = thirdEnd != 0 ? thirdEnd : rowColumns; break;
            case 4: first = thirdEnd, end = rowColumns; break;
            default: first = 0, end = firstEnd; break;
        }
    }
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->setOpaque(true);
        cell->setFrame(fnd::Rect{0, 0, table.frame().size.width, height});
        cell->layoutIfNeeded();
        // Labels are made once per cell: a reused cell keeps those of the
        // page it was made for.
        for (long column = first; column < end; ++column) {
            auto label = std::make_shared<ui::Label>(fnd::Rect{});
            label->setHighlightedTextColor(gfx::Color::white(1));
            // The tag ties a label to its column, so the fill loop below can find it again in a
            // reused cell.
            label->setTag(static_cast<int>(column) + kLabelTagBase);
            cell->contentView().addSubview(label);
        }
    }
    if (!source) return cell;

    // Pages two and up leave room for the static table. The static table and page one start at 0,
    // because their range already includes the static columns.
    double x = number >= 2 ? xOffsetStatic_ : 0;
    bool drewAny = false;
    bool lastEmpty = false;
    for (long column = first; column < end; ++column) {
        const double width = source->dataGridWidthForCell(*this, row, column);
        auto* label = dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(static_cast<int>(column) + kLabelTagBase));
        if (label) {
            std::string text = source->dataGridStringForRow(*this, row, column, false);
            // Overwritten for each drawn column, so after the loop it tells whether the last one
            // was empty.
            lastEmpty = text.empty();
            drewAny = true;
            label->setOpaque(true);
            label->setText(std::move(text));
            label->setBackgroundColor(source->dataGridColorForRow(*this, row, column));
            label->setFrame(fnd::Rect{x, 0, width, height});
            label->setTextAlignment(source->dataGridTextAlignmentForCell(*this, row, column));
            label->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin);
            label->setTextColor(gfx::Color::rgba(50.0 / 255.0, 50.0 / 255.0, 50.0 / 255.0, 1));
            label->setNumberOfLines(1);
            // Long text shrinks to no less than eight ninths of its size, for example from 18 to
            // 16, to fit the single line.
            label->setMinimumScaleFactor(8.0 / 9.0);
            label->setAdjustsFontSizeToFitWidth(true);
        }
        // The width counts even when the cell has no label for the column, so the columns after it
        // keep their places.
        x += width;
    }
    if (drewAny) {
        auto content = cell->contentView().shared_from_this();
        auto& overlays = TQCLoadingViewManager::sharedInstance();
        // Any overlay from the cell's earlier use is removed first; otherwise a reused cell could
        // show it over a loaded row or collect several.
        overlays.removeLoadingViewInView(content, true);
        // The source's own answer decides when it offers one. Without it, an empty last column is
        // taken to mean that the row is still loading.
        const bool loading = implementsMethod(TQKDataGridViewDataSource::RowIsLoaded)
                                 ? !source->dataGridRowIsLoaded(*this, row)
                                 : lastEmpty;
        if (loading) overlays.loadingViewInView(content, 1.0f);
    }
    return cell;
}

// Selects the same row in the other built tables so that the highlight runs across the static part
// and the pages, then reports the selection once, with the number of the table it came from.
void TQKDataGridView::didSelectRow(ui::TableView& table, const fnd::IndexPath& path) {
    const int number = numberOfTable(table);
    if (number < 0) return;
    for (int other : legacyGridSelectionFollowers(number))
        if (auto follower = tableForNumber(other)) follower->selectRow(path, false, ui::TableViewScrollPosition::None);
    if (implementsMethod(TQKDataGridViewDataSource::ShowPopover))
        dataSource_.lock()->showPopoverFrom(*this, path, number);
}

void TQKDataGridView::didScroll(ui::ScrollView& scrollView) {
    auto* table = dynamic_cast<ui::TableView*>(&scrollView);
    // Scroll views that are not tables of this grid end up as -1 and are ignored, which also keeps
    // the follower lookup within its range.
    const int number = table ? numberOfTable(*table) : -1;
    if (number < 0) return;
    const fnd::Point offset = scrollView.contentOffset();
    for (int other : legacyGridScrollFollowers(number)) {
        auto follower = tableForNumber(other);
        // A table already at the offset is left alone, so copying never loops.
        if (follower && !(follower->contentOffset() == offset)) follower->setContentOffset(offset);
    }
}

}  // namespace tq
