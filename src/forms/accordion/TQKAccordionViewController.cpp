/*
 * Runs an accordion on a table view, where each accordion row is a table section with a title cell
 * and a content cell, or a single cell when it has no title. Views and heights come from the data
 * source, while the set of expanded rows is kept here. A tap on a title reaches didSelectRow,
 * which may call expandRow or collapseRow; these update the set, report the new height and have
 * the table ask its heights again in an animation. Optional calls go out only after delegates or
 * sources has confirmed them.
 */
#include "forms/accordion/TQKAccordionViewController.h"

#include <cstdio>

#include "ui/LayerAnimation.h"
#include "ui/TableViewCell.h"
#include "uikit/TQKCustomAccessory.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/TQKViewTableViewCell.h"
#include "uikit/TableViewTQKExtensions.h"

namespace tq {

namespace {

constexpr unsigned kChevronUp = 2;
constexpr unsigned kChevronDown = 3;

// Each cell position gets its own identifier, so a reused cell comes from the same place. Section
// 12, row 0 gives "HeaderCell120"; the table row is one digit, 0 or 1, so the digits cannot be
// read two ways.
std::string accordionCellIdentifier(const char* prefix, int section, int row) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%i%i", prefix, section, row);
    return buffer;
}

std::shared_ptr<ui::View> accordionChevron(bool expanded) {
    return TQKCustomAccessory::accessoryWithColor(gfx::Color::white(0.5), expanded ? kChevronUp : kChevronDown);
}

}  // namespace

TQKAccordionViewController::TQKAccordionViewController() = default;

void TQKAccordionViewController::setScrollEnabled(bool enabled) {
    // Kept for viewDidLoad, which applies it when the table does not exist yet.
    scrollEnabled_ = enabled;
    if (tableView_) tableView_->setScrollEnabled(enabled);
}

void TQKAccordionViewController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(fnd::Rect{0, 0, 0, 0}, ui::TableViewStyle::Plain);
    setView(tableView_);
}

void TQKAccordionViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Loading empties the set, so expandRow and collapseRow make sure the view is loaded before
    // they touch it.
    expandedRows_ = {};
    auto self = std::static_pointer_cast<TQKAccordionViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    tableView_->setScrollEnabled(scrollEnabled_);
    tableView_->setTableFooterView(std::make_shared<ui::View>(fnd::Rect{0, 0, 0, 0}));
    tableView_->setDelaysContentTouches(false);
}

// Callers use delegate() right after this without a null test, so the check has to be repeated
// before each call; an earlier callback may have released the delegate.
bool TQKAccordionViewController::delegates(TQKAccordionViewControllerDelegate::Method method) const {
    auto d = delegate_.lock();
    return d && (d->implements() & method);
}

bool TQKAccordionViewController::sources(TQKAccordionViewControllerDataSource::Method method) const {
    auto d = dataSource_.lock();
    return d && (d->implements() & method);
}

// Null means a row without title: it gets one table cell instead of two, shows its content in that
// cell and ignores taps.
std::shared_ptr<ui::View> TQKAccordionViewController::titleView(long row) {
    return sources(TQKAccordionViewControllerDataSource::TitleView) ? dataSource()->titleViewForRow(*this, row) : nullptr;
}

float TQKAccordionViewController::heightNeeded() {
    if (!tableView_) view();
    // Worked out from this object's own answers to the table, so the result follows expandedRows_
    // at once, before the table has animated.
    return TableViewTQKExtensions::calculateHeightWithDataSource(*tableView_, *this);
}

void TQKAccordionViewController::reloadData() {
    if (!tableView_) view();
    tableView_->reloadData();
    if (delegates(TQKAccordionViewControllerDelegate::WillChangeHeight))
        delegate()->willChangeHeightNeeded(*this, heightNeeded());
}

void TQKAccordionViewController::reloadRow(long row) {
    if (!tableView_) view();
    if (delegates(TQKAccordionViewControllerDelegate::WillChangeHeight))
        delegate()->willChangeHeightNeeded(*this, heightNeeded());
    // Only table row 0 is reloaded: the title cell, or the content of a row without title. For a
    // row out of range nothing is reloaded, but the height reports still go out.
    if (row >= 0 && row < tableView_->numberOfSections())
        tableView_->reloadRows({fnd::IndexPath::forRow(0, static_cast<std::uint64_t>(row))}, ui::TableViewRowAnimation::None);
    if (delegates(TQKAccordionViewControllerDelegate::DidChangeHeight))
        delegate()->didChangeHeightNeeded(*this, heightNeeded());
}

void TQKAccordionViewController::setChevron(long row, bool expanded) {
    if (!tableView_) return;
    // There may be no cell to update; cellForRow sets the right chevron when it builds one.
    if (auto* cell = tableView_->cellForRow(fnd::IndexPath::forRow(0, static_cast<std::uint64_t>(row))))
        cell->setAccessoryView(accordionChevron(expanded));
}

void TQKAccordionViewController::animateHeights() {
    // An empty update asks the heights again; the transaction's completion
    // marks the end of the animation.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    ui::Transaction::begin();
    // Set before the updates so that it covers the animations they start. The controller may be
    // gone by the time it runs, hence the weak pointer.
    ui::Transaction::setCompletion([weak] {
        auto self = std::static_pointer_cast<TQKAccordionViewController>(weak.lock());
        if (self && self->delegates(TQKAccordionViewControllerDelegate::DidFinishAnimating))
            self->delegate()->accordionViewControllerDidFinishAnimating(*self);
    });
    tableView_->beginUpdates();
    tableView_->endUpdates();
    ui::Transaction::commit();
}

void TQKAccordionViewController::expandRow(long row) {
    if (!tableView_) view();
    if (delegates(TQKAccordionViewControllerDelegate::ShouldExpand) && !delegate()->shouldExpandRow(*this, row)) return;
    if (row < 0 || isRowExpanded(row)) return;
    // Added before the height is measured, or the old height would be reported. Other open rows
    // still count at this point: with row 0 open at 200 and row 1 opening at 100, both contents
    // are included.
    expandedRows_.add(static_cast<std::uint64_t>(row));
    if (delegates(TQKAccordionViewControllerDelegate::WillChangeHeight))
        delegate()->willChangeHeightNeeded(*this, heightNeeded());
    // Walks a copy, since collapseRow removes from the set. The new row is already in it, so the
    // keep-one option does not stop the others from closing: {0, 2} becomes {2}.
    if (options_ & TQKAccordionOptionExclusiveExpansion)
        for (std::uint64_t other : expandedRows_.toVector())
            if (static_cast<long>(other) != row) collapseRow(static_cast<long>(other));
    if (delegates(TQKAccordionViewControllerDelegate::WillExpand)) delegate()->willExpandRow(*this, row);
    setChevron(row, true);
    animateHeights();
    if (delegates(TQKAccordionViewControllerDelegate::DidChangeHeight))
        delegate()->didChangeHeightNeeded(*this, heightNeeded());
    if (delegates(TQKAccordionViewControllerDelegate::DidExpand)) delegate()->didExpandRow(*this, row);
}

void TQKAccordionViewController::collapseRow(long row) {
    if (!tableView_) view();
    if (!isRowExpanded(row)) return;
    // The last open row stays open, and the delegate hears nothing of the attempt.
    if ((options_ & TQKAccordionOptionKeepOneExpanded) && expandedRows_.count() == 1) return;
    expandedRows_.remove(static_cast<std::uint64_t>(row));
    if (delegates(TQKAccordionViewControllerDelegate::DidChangeHeight))
        delegate()->didChangeHeightNeeded(*this, heightNeeded());
    if (delegates(TQKAccordionViewControllerDelegate::WillCollapse)) delegate()->willCollapseRow(*this, row);
    setChevron(row, false);
    animateHeights();
    if (delegates(TQKAccordionViewControllerDelegate::DidCollapse)) delegate()->didCollapseRow(*this, row);
}

void TQKAccordionViewController::scrollToRow(long row) {
    if (!tableView_ || row < 0) return;
    tableView_->scrollToRow(fnd::IndexPath::forRow(0, static_cast<std::uint64_t>(row)), ui::TableViewScrollPosition::Top,
                            false);
}

long TQKAccordionViewController::indexPathForCell(const ui::TableViewCell& cell) const {
    if (!tableView_) return kNotFound;
    auto path = tableView_->indexPathForCell(cell);
    // The title and content cells of one accordion row give the same answer, their shared section.
    return path ? static_cast<long>(path->section()) : kNotFound;
}

fnd::Rect TQKAccordionViewController::rectForRow(long row) const {
    return tableView_ && row >= 0 ? tableView_->rectForSection(static_cast<int>(row)) : fnd::Rect{};
}

int TQKAccordionViewController::numberOfSections(ui::TableView&) {
    return sources(TQKAccordionViewControllerDataSource::NumberOfRows)
               ? static_cast<int>(dataSource()->numberOfRowsInAccordion(*this))
               : 0;
}

int TQKAccordionViewController::numberOfRows(ui::TableView&, int section) { return titleView(section) ? 2 : 1; }

double TQKAccordionViewController::heightForRow(ui::TableView&, const fnd::IndexPath& path) {
    const long row = static_cast<long>(path.section());
    // Table row 0 is the title cell, or the only cell of a row without title;
    // the content cell below a title shows only while the row is expanded.
    if (path.row() == 0)
        return sources(TQKAccordionViewControllerDataSource::CollapsedHeight)
                   ? dataSource()->collapsedHeightForViewForRow(*this, row)
                   : 0;
    // The content cell is hidden by height 0 and still counted. The number of cells thus stays the
    // same, as the empty update in animateHeights needs.
    if (!isRowExpanded(row)) return 0;
    return sources(TQKAccordionViewControllerDataSource::ExpandedHeight)
               ? dataSource()->expandedHeightForViewForRow(*this, row)
               : 0;
}

std::shared_ptr<ui::TableViewCell> TQKAccordionViewController::cellForRow(ui::TableView& table, const fnd::IndexPath& path) {
    const int section = static_cast<int>(path.section());
    const int tableRow = static_cast<int>(path.row());
    auto title = titleView(section);
    auto content = sources(TQKAccordionViewControllerDataSource::ExpandedView)
                       ? dataSource()->expandedViewForRow(*this, section)
                       : nullptr;
    if (title && tableRow == 0) {
        // Header cells carry an accessory view and navigation cells an accessory type, and neither
        // branch below clears the other's. Separate prefixes keep one from being reused as the
        // other.
        const char* prefix = content ? "HeaderCell" : "NavigationCell";
        const std::string identifier = accordionCellIdentifier(prefix, section, tableRow);
        auto cell = table.dequeue(identifier);
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
        // A reused cell still holds its earlier title; without this, titles would pile up in it.
        if (auto* old = cell->viewWithTag(kTitleViewTag)) old->removeFromSuperview();
        title->setTag(kTitleViewTag);
        cell->contentView().addSubview(title);
        cell->contentView().bringSubviewToFront(title.get());
        if (auto font = TQKStyleManager::standardFontForKey(0)) cell->textLabel().setFont(*font);
        if (content) {
            cell->setAccessoryView(accordionChevron(isRowExpanded(section)));
        } else {
            const bool chevron = !delegates(TQKAccordionViewControllerDelegate::ShouldShowChevron) ||
                                 delegate()->shouldShowChevron(*this, section);
            cell->setAccessoryType(chevron ? ui::TableViewCellAccessory::DisclosureIndicator
                                           : ui::TableViewCellAccessory::None);
        }
        return cell;
    }
    const std::string identifier = accordionCellIdentifier("ViewCell", section, tableRow);
    auto cell = std::dynamic_pointer_cast<TQKViewTableViewCell>(table.dequeue(identifier));
    if (!cell) cell = std::make_shared<TQKViewTableViewCell>(ui::TableViewCellStyle::Default, identifier);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    if (content) {
        cell->setView(content);
        cell->contentView().bringSubviewToFront(content.get());
    }
    // A right inset wider than the cell leaves no room for the separator, so a row without title
    // shows none: width 320 gives 1319.
    if (title) cell->setSeparatorInset({0, 15, 0, 0});
    else cell->setSeparatorInset({0, 0, 0, cell->frame().size.width + 999});
    return cell;
}

void TQKAccordionViewController::didSelectRow(ui::TableView& table, const fnd::IndexPath& path) {
    const long row = static_cast<long>(path.section());
    if (path.row() != 0 || !titleView(row)) return;
    table.deselectRow(path, true);
    // A tap opens or closes rows only for a delegate that implements this question; with any other
    // it is just reported as a selection.
    if (delegates(TQKAccordionViewControllerDelegate::ShouldExpand)) {
        // The delegate is also asked before an open row closes. If it refuses, expandRow runs,
        // asks again and changes nothing, as the row is already open. For a closed row only
        // expandRow asks.
        if (isRowExpanded(row) && delegate()->shouldExpandRow(*this, row)) collapseRow(row);
        else expandRow(row);
    }
    if (delegates(TQKAccordionViewControllerDelegate::DidSelect)) delegate()->didSelectRow(*this, row);
}

}  // namespace tq
