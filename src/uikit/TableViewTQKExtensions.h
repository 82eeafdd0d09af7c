#pragma once
// Reloads of tables and collections that keep what the user selected and
// where the list was scrolled.
#include "ui/CollectionView.h"
#include "ui/TableView.h"

namespace tq {

class TableViewTQKExtensions {
public:
    // Reloads, then selects the remembered row again when it still exists and
    // restores the remembered content offset; a row that no longer exists
    // stays unselected.
    static void reloadDataStatefully(ui::TableView& table);
    // Reloads, then selects again, without animation or scrolling, every
    // remembered index path that still exists.
    static void reloadDataPreserveSelection(ui::CollectionView& collection);
};

}  // namespace tq
