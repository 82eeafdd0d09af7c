/*
 * Helpers that reload lists without losing the user's place, add up a table's height from its data
 * source, move the scroll offset and colour selected cells. The reloads share one pattern:
 * remember the selected index paths, reload, then check each path against the new section and row
 * counts before selecting it again. They remember positions, not data, so after an insertion the
 * same index path may show another item. Nothing is stored between calls.
 */
#include "uikit/TableViewTQKExtensions.h"

#include "foundation/DispatchQueue.h"
#include "foundation/IndexSet.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

void TableViewTQKExtensions::reloadDataStatefully(ui::TableView& table) {
    // Offset and selection are read before the reload, which may change both.
    const fnd::Point offset = table.contentOffset();
    const auto selected = table.indexPathForSelectedRow();
    table.reloadData();
    if (!selected) return;
    const auto section = static_cast<int>(selected->section());
    const auto row = static_cast<int>(selected->row());
    // The section is tested first, so the row count is never requested for a section that is gone.
    // If row 4 was selected and 4 rows remain, 4 >= 4 and the row counts as gone.
    if (section >= table.numberOfSections() || row >= table.numberOfRows(section)) {
        if (table.indexPathForSelectedRow() == selected) table.deselectRow(*selected, false);
        return;
    }
    table.selectRow(selected, false, ui::TableViewScrollPosition::Bottom);
    // Comes last because selecting with the Bottom position scrolls the table.
    table.setContentOffset(offset, false);
}

void TableViewTQKExtensions::reloadDataPreserveSelection(ui::CollectionView& collection) {
    const auto selected = collection.indexPathsForSelectedItems();
    collection.reloadData();
    for (const auto& path : selected) {
        const auto section = static_cast<int>(path.section());
        if (section < collection.numberOfSections() && static_cast<int>(path.item()) < collection.numberOfItems(section))
            collection.selectItem(path, false, ui::CollectionScrollNone);
        else
            collection.deselectItem(path, false);
    }
}

void TableViewTQKExtensions::redrawData(ui::TableView& table) {
    const auto selected = table.indexPathForSelectedRow();
    // Null when the table has no cell for the selected row; the loop then marks all visible cells
    // unselected.
    ui::TableViewCell* selectedCell = selected ? table.cellForRow(*selected) : nullptr;
    for (ui::TableViewCell* cell : table.visibleCells()) {
        cell->setSelected(cell == selectedCell, false);
        cell->setNeedsLayout();
        cell->setNeedsDisplay();
    }
    table.reloadData();
    if (!selected) return;
    // The table may be destroyed during the delay, so the block holds it weakly and does nothing
    // once it is gone.
    std::weak_ptr<ui::View> weakTable = table.weak_from_this();
    fnd::DispatchQueue::main()->after(0.01, [weakTable, selected] {
        auto held = std::static_pointer_cast<ui::TableView>(weakTable.lock());
        if (!held) return;
        // Clearing the cell first lets the animated selection below start from the unselected
        // look. The counts are checked again because the data may have changed during the delay.
        if (ui::TableViewCell* cell = held->cellForRow(*selected)) cell->setSelected(false, false);
        const auto section = static_cast<int>(selected->section());
        if (section < held->numberOfSections() && static_cast<int>(selected->row()) < held->numberOfRows(section))
            held->selectRow(selected, true, ui::TableViewScrollPosition::None);
    });
}

void TableViewTQKExtensions::deselect(ui::TableView& table) {
    if (auto selected = table.indexPathForSelectedRow()) table.deselectRow(*selected, true);
}

float TableViewTQKExtensions::calculateHeightWithDataSource(ui::TableView& table, ui::TableViewDataSource& dataSource,
                                                            int limit) {
    // Heights come from the data source object itself when it is also a delegate, not from
    // whatever delegate the table has. Otherwise no answer bits are set and rows use the table's
    // row height.
    auto* delegate = dynamic_cast<ui::TableViewDelegate*>(&dataSource);
    const std::uint64_t answers = delegate ? delegate->implements() : 0;
    const auto headerViewHeight = [&table] {
        const auto& header = table.tableHeaderView();
        return header ? static_cast<float>(header->frame().size.height) : 0.0f;
    };
    float height = 0;
    int counted = 0;
    const int sections = (dataSource.implements() & ui::TableViewDataSource::NumberOfSections)
                             ? dataSource.numberOfSections(table)
                             : 1;
    for (int section = 0; section < sections; ++section) {
        if (answers & ui::TableViewDelegate::HeightForHeader)
            height += static_cast<float>(delegate->heightForHeader(table, section));
        if ((dataSource.implements() & ui::TableViewDataSource::TitleForHeader) &&
            dataSource.titleForHeader(table, section))
            height += 22;
        // Two titled sections of three rows at 44, with no delegate heights, give 2 * (22 + 3 *
        // 44) = 308 before the header and footer views.
        const int rows = dataSource.numberOfRows(table, section);
        for (int row = 0; row < rows; ++row) {
            const auto path = ui::IndexPath::forRow(static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(section));
            height += static_cast<float>((answers & ui::TableViewDelegate::HeightForRow) ? delegate->heightForRow(table, path)
                                                                                        : table.rowHeight());
            // The count runs across sections: in that example a limit of 4 stops at 22 + 132 + 22
            // + 44 = 220. A limit above the number of rows is not reached, and the full sum with
            // the footer is returned.
            if (limit != -1 && ++counted >= limit) return height + headerViewHeight();
        }
    }
    const auto& footer = table.tableFooterView();
    return height + headerViewHeight() + (footer ? static_cast<float>(footer->frame().size.height) : 0.0f);
}

void TableViewTQKExtensions::scrollToTopWithAnimation(ui::TableView& table, bool animated) {
    table.setContentOffset(fnd::Point{0, 0}, animated);
}

void TableViewTQKExtensions::reloadRowsInSection(ui::TableView& table, int section, ui::TableViewRowAnimation animation) {
    // A negative section would turn into a huge unsigned index in the cast below.
    if (section < 0) return;
    table.reloadSections(fnd::IndexSet(static_cast<std::uint64_t>(section)), animation);
}

void TableViewTQKExtensions::stopScroll(ui::TableView& table) {
    table.setContentOffset(table.contentOffset(), false);
}

void TableViewTQKExtensions::scrollToBottom(ui::CollectionView& collection, bool animated) {
    const double content = collection.contentSize().height;
    const double visible = collection.bounds().size.height;
    // Shorter content would give a negative offset. Content 1000 high in bounds of 400 scrolls to
    // 600.
    if (content < visible) return;
    collection.setContentOffset(fnd::Point{0, content - visible}, animated);
}

void TableViewCellTQKExtensions::setSelectedBackgroundColor(ui::TableViewCell& cell, const gfx::Color& color) {
    // Each cell needs its own view, since a view can sit in only one superview.
    auto background = std::make_shared<ui::View>();
    background->setBackgroundColor(color);
    cell.setSelectedBackgroundView(background);
}

void TableViewCellTQKExtensions::setSelectedBackgroundColor(ui::TableViewCell& cell) {
    auto background = std::make_shared<ui::View>();
    if (auto color = TQKStyleManager::colorForKey("tableViewSelectionColor")) background->setBackgroundColor(*color);
    cell.setSelectedBackgroundView(background);
}

ui::TableView* TableViewCellTQKExtensions::tableView(const ui::TableViewCell& cell) {
    // Climbs the whole chain, as other views may lie between cell and table; a cell outside any
    // table yields null.
    for (ui::View* view = cell.superview(); view; view = view->superview())
        if (auto* table = dynamic_cast<ui::TableView*>(view)) return table;
    return nullptr;
}

}  // namespace tq
