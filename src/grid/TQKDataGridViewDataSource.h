#pragma once
// What the paged report grid (TQKDataGridView) asks of its host. The grid
// keeps no copy of the data: it asks again each time it builds a header or
// draws a row, so the per-cell answers must be quick.
//
// Columns are numbered from 0 across the whole grid. Page ends are exclusive
// column indexes counted from column 0, static columns included.
//
// The optional methods are asked only when implements() has their bit; an
// optional count that is not implemented counts as 0. Sub-headers are drawn
// only when all five sub-header methods are implemented. The grid always
// passes false for `customFlag`; a data source may use it to offer a second
// column set to other callers.
#include <cstdint>
#include <string>

#include "foundation/IndexPath.h"
#include "graphics/Color.h"
#include "graphics/TextStyle.h"

namespace tq {

class TQKDataGridView;

class TQKDataGridViewDataSource {
  public:
    enum Optional : std::uint64_t {
        HeaderWasDoubleTapped = 1u << 0,
        NumberOfStaticColumns = 1u << 1,
        NumberOfColumnsInSecondPage = 1u << 2,
        NumberOfColumnsInThirdPage = 1u << 3,
        NumberOfSubHeaders = 1u << 4,
        WidthForSubHeader = 1u << 5,
        PlacementForSubHeader = 1u << 6,
        StringForSubHeader = 1u << 7,
        TableForSubHeader = 1u << 8,
        ShowPopover = 1u << 9,
        RowIsLoaded = 1u << 10,
        AllSubHeaderMethods = NumberOfSubHeaders | WidthForSubHeader | PlacementForSubHeader | StringForSubHeader |
                              TableForSubHeader,
    };

    virtual ~TQKDataGridViewDataSource() = default;
    virtual std::uint64_t implements() const { return 0; }

    // ---- Required
    // Row count of every table.
    virtual long numberOfRowsInDataGrid(TQKDataGridView& grid) = 0;
    // Column count of a row; row 0 tells whether every column fits on page one.
    virtual long numberOfColumnsInDataGrid(TQKDataGridView& grid, long row, bool customFlag) = 0;
    // Row height, also the height of the row's labels.
    virtual double dataGridHeightForRow(TQKDataGridView& grid, long row) = 0;
    virtual double dataGridWidthForCell(TQKDataGridView& grid, long row, long column) = 0;
    // An empty text marks the row as still loading when it is the row's last
    // drawn cell (unless dataGridRowIsLoaded is implemented).
    virtual std::string dataGridStringForRow(TQKDataGridView& grid, long row, long column, bool customFlag) = 0;
    virtual gfx::Color dataGridColorForRow(TQKDataGridView& grid, long row, long column) = 0;
    virtual gfx::TextAlignment dataGridTextAlignmentForCell(TQKDataGridView& grid, long row, long column) = 0;
    virtual std::string dataGridStringForHeaderCell(TQKDataGridView& grid, long column, bool customFlag) = 0;
    // Number of header labels; also decides whether pages three and four exist.
    virtual long numberOfColumnsInHeaderOfDataGrid(TQKDataGridView& grid) = 0;
    virtual double dataGridWidthForHeaderCell(TQKDataGridView& grid, long column) = 0;
    // The end of page one.
    virtual long numberOfColumnsInFirstPageOfDataGrid(TQKDataGridView& grid) = 0;

    // ---- Optional
    // A header label was tapped (once: the name is historical).
    virtual void dataGridHeaderWasDoubleTappedAtIndex(TQKDataGridView& grid, unsigned long index) {
        (void)grid, (void)index;
    }
    virtual long numberOfStaticColumns() { return 0; }
    virtual long numberOfColumnsInSecondPageOfDataGrid() { return 0; }
    virtual long numberOfColumnsInThirdPageOfDataGrid() { return 0; }
    virtual long numberOfSubHeaders() { return 0; }
    virtual double widthForSubHeaderCellAtColumn(long index) {
        (void)index;
        return 0;
    }
    // x of the sub-header label inside its header view.
    virtual double placementForSubHeader(long index) {
        (void)index;
        return 0;
    }
    virtual std::string stringForSubHeaderCellAtColumn(long index) {
        (void)index;
        return {};
    }
    // 0 static, 1 to 3 those pages, any other value page four.
    virtual long tableForSubHeader(long index) {
        (void)index;
        return 0;
    }
    // A row was selected; table 0 is the static overlay, 1 to 4 the pages.
    virtual void showPopoverFrom(TQKDataGridView& grid, const fnd::IndexPath& path, int table) {
        (void)grid, (void)path, (void)table;
    }
    // Whether the row's data has arrived. When implemented it alone decides
    // the row's loading overlay, so a loaded row whose last value is empty
    // does not spin forever.
    virtual bool dataGridRowIsLoaded(TQKDataGridView& grid, long row) {
        (void)grid, (void)row;
        return true;
    }
};

}  // namespace tq
