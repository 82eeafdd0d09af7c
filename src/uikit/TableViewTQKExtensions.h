#pragma once
// Reloads of tables and collections that keep what the user selected and
// where the list was scrolled, content heights, scrolling shortcuts, and the
// cells' selection colour.
#include "ui/CollectionView.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

namespace tq {

class TableViewTQKExtensions {
public:
    // Reloads, then selects the remembered row again when it still exists and
    // restores the remembered content offset; a row that no longer exists
    // stays unselected.
    static void reloadDataStatefully(ui::TableView& table);
    // Redraws the visible cells (only the selected row's cell marked
    // selected) and reloads; 0.01 s later, on the main queue, the remembered
    // row is selected again, animated and without scrolling.
    static void redrawData(ui::TableView& table);
    // Deselects the selected row, animated; nothing without one.
    static void deselect(ui::TableView& table);
    // The content height the data source describes (the header heights and
    // the row heights the same object answers as the table's delegate, 22
    // for a titled header, the table's row height otherwise), summed in
    // single precision, plus the table's header and footer views. With a
    // limit other than -1, stops at that many rows and adds only the header
    // view.
    static float calculateHeightWithDataSource(ui::TableView& table, ui::TableViewDataSource& dataSource,
                                               int limit = -1);
    static void scrollToTopWithAnimation(ui::TableView& table, bool animated);
    static void reloadRowsInSection(ui::TableView& table, int section, ui::TableViewRowAnimation animation);
    // Sets the offset it has, which stops a running deceleration.
    static void stopScroll(ui::TableView& table);

    // Reloads, then selects again, without animation or scrolling, every
    // remembered index path that still exists.
    static void reloadDataPreserveSelection(ui::CollectionView& collection);
    // With content at least as high as the bounds, scrolls to its end.
    static void scrollToBottom(ui::CollectionView& collection, bool animated);
};

// Table cells: the selection colour, and the table a cell sits in.
class TableViewCellTQKExtensions {
public:
    // A new plain selected-background view of the colour.
    static void setSelectedBackgroundColor(ui::TableViewCell& cell, const gfx::Color& color);
    // The same with the style colour "tableViewSelectionColor" (none: no
    // background colour).
    static void setSelectedBackgroundColor(ui::TableViewCell& cell);
    // The nearest enclosing table, or none.
    static ui::TableView* tableView(const ui::TableViewCell& cell);
};

}  // namespace tq
