#pragma once
// The part of a grid's host that reads its rows from a result and its
// columns from a "DataGridDef" item's column entries: the form section cell
// and the sub-grid answer the grid's counts, configs, values, spinners and
// highlights alike, from the definition and the result they hold here.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "datamodel/TQMItem.h"
#include "grid/TQKNewDataGridViewDelegate.h"
#include "results/TQMSearchResults.h"
#include "uikit/TQKListNotReadNotice.h"

namespace tq {

class TQKResultsDataGridHost : public TQKNewDataGridViewDelegate {
  public:
    using ResultsPtr = std::shared_ptr<results::TQMSearchResults>;

    const TQMItemPtr& dataGridDef() const { return dataGridDef_; }
    const ResultsPtr& results() const { return results_; }

    // The definition's column entries, none without a definition. The grid
    // asks for them for every cell it fills, and reading the "columns" field
    // parses its JSON: the entries are kept and parsed again only when the
    // definition or the stored text of its "columns" field has changed.
    fnd::Array columns() const;
    // The same entries, shared rather than copied: what the per-cell answers
    // read, so a cell costs the same however many columns there are.
    std::shared_ptr<const fnd::Array> columnList() const;
    // The entry of one column; nil out of range.
    fnd::Value columnEntry(long column) const;
    // The item of a row of the first section; nil out of range or not loaded yet.
    TQMItemPtr rowObject(long row) const;

    std::size_t numberOfSectionsForDataGridView(TQKNewDataGridView& grid) override;
    std::size_t dataGridViewNumberOfRowsInSection(TQKNewDataGridView& grid, long section) override;
    std::size_t numberOfColumnsForDataGridView(TQKNewDataGridView& grid) override;
    std::shared_ptr<TQKDataGridColumnConfig> dataGridViewConfigForColumn(TQKNewDataGridView& grid,
                                                                         std::size_t column) override;
    fnd::Value dataGridViewValueForRowAtIndexPathAndColumn(TQKNewDataGridView& grid, const fnd::IndexPath& path,
                                                           std::size_t column) override;
    // A row past the first section's rows, or one whose page has not come yet.
    bool dataGridViewShowSpinnerForRowAtIndexPath(TQKNewDataGridView& grid, const fnd::IndexPath& path) override;
    // Out-of-range columns highlight; others as their entry says.
    bool dataGridViewShouldHighlightRowAtIndexPathColumnTouchPoint(TQKNewDataGridView& grid,
                                                                    const fnd::IndexPath& path, std::size_t column,
                                                                    fnd::Point point) override;

    // TQKListNotReadNotice::kText while the rows held answer a read that
    // failed (shown over the grid, the rows read before it stay), else empty.
    std::string readFailureNotice() const { return notReadNotice_.shownText(); }

  protected:
    TQMItemPtr dataGridDef_;
    ResultsPtr results_;
    // Shown over the grid whenever results_ is set and the grid reloaded.
    TQKListNotReadNotice notReadNotice_;

  private:
    // The entries last read, with what they were read from.
    struct ColumnsRead {
        TQMItemPtr definition;
        TQMItemSchemaPtr schema;
        fnd::Value stored;
        std::shared_ptr<const fnd::Array> entries;
    };
    mutable std::mutex columnsMutex_;
    mutable std::optional<ColumnsRead> columnsRead_;
};

}  // namespace tq
