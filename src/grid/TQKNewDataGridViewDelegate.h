#pragma once
// What a grid asks its host and tells it. The grid asks an optional method
// only when implements() names it, and otherwise uses the default written
// beside it. Columns are numbered as the host handed them over (the index of
// a config in the grid's original list).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/IndexPath.h"
#include "foundation/Value.h"

namespace ui {
class Button;
class TableViewCell;
}  // namespace ui

namespace tq {

class TQKNewDataGridView;
class TQKDataGridColumnConfig;

class TQKNewDataGridViewDelegate {
  public:
    enum Optional : std::uint64_t {
        NumberOfSections = 1u << 0,
        TitleForHeaderInSection = 1u << 1,
        ShouldHighlightRow = 1u << 2,
        WillSelectColumn = 1u << 3,
        DidSelectColumn = 1u << 4,
        HeaderWasTapped = 1u << 5,
        ShouldPullToRefresh = 1u << 6,
        DidPullToRefresh = 1u << 7,
        ShowSpinnerForRow = 1u << 8,
        WillChangeMultiSelectVisible = 1u << 9,
        ShouldChangeMultiSelectVisible = 1u << 10,
        DidChangeMultiSelectVisible = 1u << 11,
        MultiSelectHeaderButton = 1u << 12,
        DidMultiSelectForRow = 1u << 13,
        IsMultiSelectedForRow = 1u << 14,
        ShowTapPrompt = 1u << 15,
        ShouldShowFooter = 1u << 16,
        ValueFooterColumn = 1u << 17,
        DidDeleteRow = 1u << 18,
        ShouldHighlightForNumeric = 1u << 19,  // never sent: each column says
        SectionIndexTitles = 1u << 20,
        SectionForSectionIndexTitle = 1u << 21,
    };
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

    virtual ~TQKNewDataGridViewDelegate() = default;
    virtual std::uint64_t implements() const { return 0; }

    // ---- Required
    // 1 when NumberOfSections is not named.
    virtual std::size_t numberOfSectionsForDataGridView(TQKNewDataGridView&) { return 1; }
    virtual std::size_t dataGridViewNumberOfRowsInSection(TQKNewDataGridView& grid, long section) = 0;
    virtual std::size_t numberOfColumnsForDataGridView(TQKNewDataGridView& grid) = 0;
    // Never null; a distinct object per column.
    virtual std::shared_ptr<TQKDataGridColumnConfig> dataGridViewConfigForColumn(TQKNewDataGridView& grid,
                                                                                 std::size_t column) = 0;
    // A string (text, or a percentage for a progress column), an image
    // (TQMImageObject) or nil.
    virtual fnd::Value dataGridViewValueForRowAtIndexPathAndColumn(TQKNewDataGridView& grid,
                                                                   const fnd::IndexPath& path,
                                                                   std::size_t column) = 0;

    // ---- Optional
    virtual std::optional<std::string> dataGridViewTitleForHeaderInSection(TQKNewDataGridView&, long) {
        return std::nullopt;
    }
    // `column` is kNotFound when no column was hit. Default true.
    virtual bool dataGridViewShouldHighlightRowAtIndexPathColumnTouchPoint(TQKNewDataGridView&, const fnd::IndexPath&,
                                                                            std::size_t, fnd::Point) {
        return true;
    }
    // The row to select, or none. Default the tapped row.
    virtual std::optional<fnd::IndexPath> dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(
        TQKNewDataGridView&, long, const fnd::IndexPath& path, fnd::Point) {
        return path;
    }
    virtual void dataGridViewDidSelectColumnForRowAtIndexPathTouchPointInCell(TQKNewDataGridView&, long,
                                                                              const fnd::IndexPath&, fnd::Point,
                                                                              ui::TableViewCell*) {}
    // True lets the grid change its sort state; false: the host took care.
    virtual bool dataGridViewHeaderWasTapped(TQKNewDataGridView&, const std::shared_ptr<TQKDataGridColumnConfig>&) {
        return true;
    }
    virtual bool dataGridViewShouldPullToRefresh(TQKNewDataGridView&) { return true; }
    virtual void dataGridViewDidPullToRefresh(TQKNewDataGridView&) {}
    virtual bool dataGridViewShowSpinnerForRowAtIndexPath(TQKNewDataGridView&, const fnd::IndexPath&) {
        return false;
    }
    virtual void dataGridViewWillChangeMultiSelectVisible(TQKNewDataGridView&, bool) {}
    virtual bool dataGridViewShouldChangeMultiSelectVisible(TQKNewDataGridView&, bool) { return true; }
    virtual void dataGridViewDidChangeMultiSelectVisible(TQKNewDataGridView&, bool) {}
    virtual std::shared_ptr<ui::Button> multiSelectHeaderButtonFordataGridView(TQKNewDataGridView&) {
        return nullptr;
    }
    virtual void dataGridViewDidMultiSelectForRowAtIndexPath(TQKNewDataGridView&, const fnd::IndexPath&) {}
    virtual bool dataGridViewIsMultiSelectedForRowAtIndexPath(TQKNewDataGridView&, const fnd::IndexPath&) {
        return false;
    }
    virtual bool dataGridViewShowTapPrompt(TQKNewDataGridView&, const fnd::IndexPath&) { return false; }
    virtual bool dataGridViewShouldShowFooter(TQKNewDataGridView&) { return false; }
    virtual std::optional<std::string> dataGridViewValueFooterColumn(TQKNewDataGridView&, std::size_t) {
        return std::nullopt;
    }
    // True removes the row from every table.
    virtual bool dataGridViewDidDeleteRowAtIndexPath(TQKNewDataGridView&, const fnd::IndexPath&) { return false; }
    virtual bool dataGridViewShouldHighlightForNumeric(TQKNewDataGridView&) { return false; }
    virtual std::vector<std::string> sectionIndexTitlesForDataGridView(TQKNewDataGridView&) { return {}; }
    virtual long dataGridViewSectionForSectionIndexTitleAtIndex(TQKNewDataGridView&, const std::string&, long) {
        return 0;
    }
};

}  // namespace tq
