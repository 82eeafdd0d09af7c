#include "grid/TQKResultsDataGridHost.h"

#include "grid/TQKDataGridDefinition.h"

namespace tq {

fnd::Array TQKResultsDataGridHost::columns() const {
    if (!dataGridDef_) return fnd::Array();
    const fnd::Dictionary& data = dataGridDef_->dataDict();
    const auto stored = data.find("columns");
    const bool text = stored != data.end() && stored->second.isString();
    if (text && columnsOf_ == dataGridDef_.get() && columnsText_ == stored->second.string()) return columns_;
    fnd::Array entries = TQKDataGridDefinition::columnEntries(*dataGridDef_);
    columnsOf_ = text ? dataGridDef_.get() : nullptr;
    columnsText_ = text ? stored->second.string() : std::string();
    columns_ = text ? entries : fnd::Array();
    return entries;
}

fnd::Value TQKResultsDataGridHost::columnEntry(long column) const {
    const fnd::Array list = columns();
    return column >= 0 && static_cast<std::size_t>(column) < list.size() ? list[static_cast<std::size_t>(column)]
                                                                          : fnd::Value();
}

TQMItemPtr TQKResultsDataGridHost::rowObject(long row) const {
    if (!results_ || row < 0 || row >= results_->numberOfRowsInSection(0)) return nullptr;
    return results_->objectForRowAtIndexPath(fnd::IndexPath::forRow(static_cast<std::uint64_t>(row), 0));
}

std::size_t TQKResultsDataGridHost::numberOfSectionsForDataGridView(TQKNewDataGridView&) {
    return results_ ? static_cast<std::size_t>(results_->numberOfSections()) : 0;
}

std::size_t TQKResultsDataGridHost::dataGridViewNumberOfRowsInSection(TQKNewDataGridView&, long section) {
    return results_ ? static_cast<std::size_t>(results_->numberOfRowsInSection(section)) : 0;
}

std::size_t TQKResultsDataGridHost::numberOfColumnsForDataGridView(TQKNewDataGridView&) { return columns().size(); }

std::shared_ptr<TQKDataGridColumnConfig> TQKResultsDataGridHost::dataGridViewConfigForColumn(TQKNewDataGridView&,
                                                                                            std::size_t column) {
    return TQKDataGridDefinition::configForColumnEntry(columnEntry(static_cast<long>(column)));
}

fnd::Value TQKResultsDataGridHost::dataGridViewValueForRowAtIndexPathAndColumn(TQKNewDataGridView&,
                                                                              const fnd::IndexPath& path,
                                                                              std::size_t column) {
    const fnd::Array list = columns();
    if (column >= list.size() || !results_) return {};
    return TQKDataGridDefinition::valueForRow(results_->objectForRowAtIndexPath(path), list[column]);
}

bool TQKResultsDataGridHost::dataGridViewShowSpinnerForRowAtIndexPath(TQKNewDataGridView&,
                                                                     const fnd::IndexPath& path) {
    return rowObject(static_cast<long>(path.row())) == nullptr;
}

bool TQKResultsDataGridHost::dataGridViewShouldHighlightRowAtIndexPathColumnTouchPoint(TQKNewDataGridView&,
                                                                                      const fnd::IndexPath&,
                                                                                      std::size_t column, fnd::Point) {
    const fnd::Array list = columns();
    return column >= list.size() || TQKDataGridDefinition::shouldHighlightColumn(list[column]);
}

}  // namespace tq
