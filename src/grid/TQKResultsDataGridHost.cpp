/*
 * Answers a grid's questions from two held objects: the definition item supplies the columns, the
 * result supplies the rows. Column answers go through one shared, cached entry list, and row
 * answers ask the result on every call. The count, value and highlight methods cope with a missing
 * definition or result by giving zero, an empty value or a default, so the grid can ask before
 * anything has loaded.
 */
#include "grid/TQKResultsDataGridHost.h"

#include "datamodel/TQMItemSchema.h"
#include "grid/TQKDataGridDefinition.h"

namespace tq {

fnd::Array TQKResultsDataGridHost::columns() const { return *columnList(); }

std::shared_ptr<const fnd::Array> TQKResultsDataGridHost::columnList() const {
    if (!dataGridDef_) return std::make_shared<const fnd::Array>();
    // Three things identify the cached list: the definition object, its schema and the stored
    // "columns" value. A change of any one causes a new parse on the next call.
    const TQMItem& definition = *dataGridDef_;
    const TQMItemSchemaPtr& schema = definition.itemSchema();
    // The value the field is read from, found as valueForKey finds it; a
    // value read any other way (none stored, no such field) is not kept.
    const auto field = schema ? schema->schemaFieldForField("columns") : nullptr;
    // With no schema or no such field the iterator is set to the end, so both cases share the
    // uncached return below with a field that has no stored value.
    const auto stored = field ? definition.dataDict().find(field->name()) : definition.dataDict().end();
    if (stored == definition.dataDict().end())
        return std::make_shared<const fnd::Array>(TQKDataGridDefinition::columnEntries(definition));
    // The lock also covers the parse, so two threads that ask at once do not both parse. Callers
    // receive a shared pointer to a const array, so a list already handed out stays valid when a
    // later call replaces the cache.
    std::lock_guard<std::mutex> lock(columnsMutex_);
    if (columnsRead_ && columnsRead_->definition == dataGridDef_ && columnsRead_->schema == schema &&
        columnsRead_->stored == stored->second)
        return columnsRead_->entries;
    auto entries = std::make_shared<const fnd::Array>(TQKDataGridDefinition::columnEntries(definition));
    columnsRead_ = ColumnsRead{dataGridDef_, schema, stored->second, entries};
    return entries;
}

fnd::Value TQKResultsDataGridHost::columnEntry(long column) const {
    const auto list = columnList();
    // The sign is tested before the cast, because -1 cast to std::size_t would become a huge
    // index.
    return column >= 0 && static_cast<std::size_t>(column) < list->size() ? (*list)[static_cast<std::size_t>(column)]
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

std::size_t TQKResultsDataGridHost::numberOfColumnsForDataGridView(TQKNewDataGridView&) {
    return columnList()->size();
}

std::shared_ptr<TQKDataGridColumnConfig> TQKResultsDataGridHost::dataGridViewConfigForColumn(TQKNewDataGridView&,
                                                                                            std::size_t column) {
    return TQKDataGridDefinition::configForColumnEntry(columnEntry(static_cast<long>(column)));
}

fnd::Value TQKResultsDataGridHost::dataGridViewValueForRowAtIndexPathAndColumn(TQKNewDataGridView&,
                                                                              const fnd::IndexPath& path,
                                                                              std::size_t column) {
    // One list serves both the bounds test and the lookup, so a definition change between the two
    // cannot make the index stale.
    const auto list = columnList();
    if (column >= list->size() || !results_) return {};
    return TQKDataGridDefinition::valueForRow(results_->objectForRowAtIndexPath(path), (*list)[column]);
}

bool TQKResultsDataGridHost::dataGridViewShowSpinnerForRowAtIndexPath(TQKNewDataGridView&,
                                                                     const fnd::IndexPath& path) {
    return rowObject(static_cast<long>(path.row())) == nullptr;
}

bool TQKResultsDataGridHost::dataGridViewShouldHighlightRowAtIndexPathColumnTouchPoint(TQKNewDataGridView&,
                                                                                      const fnd::IndexPath&,
                                                                                      std::size_t column, fnd::Point) {
    const auto list = columnList();
    // The range test comes first, so the list is not indexed past its end.
    return column >= list->size() || TQKDataGridDefinition::shouldHighlightColumn((*list)[column]);
}

}  // namespace tq
