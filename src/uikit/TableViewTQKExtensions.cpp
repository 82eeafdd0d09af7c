#include "uikit/TableViewTQKExtensions.h"

namespace tq {

void TableViewTQKExtensions::reloadDataStatefully(ui::TableView& table) {
    const fnd::Point offset = table.contentOffset();
    const auto selected = table.indexPathForSelectedRow();
    table.reloadData();
    if (!selected) return;
    const auto section = static_cast<int>(selected->section());
    const auto row = static_cast<int>(selected->row());
    if (section >= table.numberOfSections() || row >= table.numberOfRows(section)) {
        if (table.indexPathForSelectedRow() == selected) table.deselectRow(*selected, false);
        return;
    }
    table.selectRow(selected, false, ui::TableViewScrollPosition::Bottom);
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

}  // namespace tq
