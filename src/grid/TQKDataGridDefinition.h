#pragma once
// Reading a "DataGridDef" item as every data-bound grid host reads it: the
// style id, the column entries and their configs, the shown value of a row
// in a column, the highlight and edit answer, the pop-up detail text, the
// route of a touch action, and the choice of a data function among the
// definition's `functions`. Stateless; values are read from the item each
// time, so a host keeps the item, not copies of its values.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"
#include "grid/TQKDataGridColumnConfig.h"

namespace tq {

class TQMDataManager;
class TQMDimension;
class TQMFunction;
class TQMIndex;
class TQMItemSchema;
class TQMQueryFilter;

class TQKDataGridDefinition {
  public:
    static constexpr const char* kType = "DataGridDef";
    static constexpr const char* kDefaultStyleId = "compatibility";
    static constexpr const char* kLocalFunctionType = "SQLiteQuery";
    static constexpr const char* kServerFunctionType = "RDSQuery";

    // `dataGridStyleId`, or "compatibility" when absent or empty.
    static std::string dataGridStyleId(const TQMItem& definition);
    // True only for a text `createAction` other than "none".
    static bool offersCreate(const TQMItem& definition);
    // The entries of `columns` (block items or dictionaries), in order.
    static fnd::Array columnEntries(const TQMItem& definition);
    // A key of a column entry, whether a block item or a dictionary.
    static fnd::Value entryValue(const fnd::Value& entry, const std::string& key);

    // configFromItem, then the entry's `textAlignment` (centre by default),
    // `textColor` (black) and `backgroundColor` (white).
    static std::shared_ptr<TQKDataGridColumnConfig> configForColumnEntry(const fnd::Value& entry);
    // `image` names an application image (a TQMImageObject, nil when there
    // is none); else the value of `statement`; else of `field`, where a
    // number of a decimal field becomes its text with two fraction digits.
    static fnd::Value valueForRow(const TQMItemPtr& row, const fnd::Value& entry);
    // False for a column with a non-empty `edit`.
    static bool shouldHighlightColumn(const fnd::Value& entry);
    // The edit kind, "" when none.
    static std::string editKind(const fnd::Value& entry);
    // One "%@ : %@ \n\n" line per column: its label and the row's value of
    // its `statement` (when it has one) or `field`.
    static std::string popUpDetailText(const TQMItemPtr& row, const fnd::Array& columns);

    enum class TouchRoute { None, PopUpDetail, NamedAction, TouchAction };
    // The column's `touchAction`, else the definition's; nil when neither.
    static fnd::Value touchActionForColumn(const TQMItem& definition, const fnd::Value& entry);
    // popUpDetail is the host's; a one-key dictionary names a gadget action;
    // any other dictionary goes to the gadget controller whole.
    static TouchRoute touchRoute(const fnd::Value& touchAction);

    // The `functionId` of every item entry of `functions`, in order.
    static std::vector<std::string> functionIds(const TQMItem& definition);
    // The first candidate of the wanted function type ("SQLiteQuery" or
    // "RDSQuery"); else the first candidate when `fallBackToFirst`; else none.
    static TQMItemPtr chooseFunction(const std::vector<TQMItemPtr>& candidates, const std::string& functionType,
                                     bool fallBackToFirst);
    // The first candidate whose `functionType` is the given dimension, else
    // the first candidate, else none.
    static TQMItemPtr chooseFunction(const std::vector<TQMItemPtr>& candidates, const TQMDimension& functionType);
    // The "Function" items named by the ids, in the order of the ids (an id
    // is the item's id or its `functionId`); ids without an item are left
    // out. Read without blocks, on the calling thread.
    static std::vector<TQMItemPtr> functionItems(TQMDataManager& store, const std::vector<std::string>& ids);
    // The id the grids keep for a function: its `functionId`, else its item id.
    static std::string functionIdOf(const TQMItem& function);
    // The runner of data functions: the first class of the data-function
    // family that a prefix names ("TQK", "TQC", "TQM", "TRS"), else TQMFunction.
    static std::shared_ptr<TQMFunction> functionRunner();

    // The definition's `queryFilter` (none without a clause), each filter's
    // value resolved as a statement on a path holding the host item; a
    // statement that yields nothing keeps its text.
    static std::shared_ptr<TQMQueryFilter> baseFilter(const TQMItem& definition, const TQMItemPtr& hostItem);
    // The `field` of the first column whose `label` equals the sort label
    // (or, with `camelCaseLabels`, whose label split at camel case does);
    // "" when none does.
    static std::string sortFieldForLabel(const fnd::Array& columns, const std::string& label, bool camelCaseLabels);
    // The label a grid sorts by when it has no sort state: the first
    // column's header; none for an empty column list.
    static std::optional<std::string> defaultSortLabel(const fnd::Array& columns);
    // The index a block-field grid's rows are read through in its default
    // order: one host's rows of one field (equal "parent_id", "parent_type"
    // and "parent_fieldName"), by the sort field and then "h_clientId", as
    // the paged read orders them, so each page is a seek instead of a sort of
    // every row of the host. None unless the schema is a block type with
    // that field, or when the field is a dimension (ordered by its sort order).
    static std::shared_ptr<TQMIndex> blockRowsIndex(const TQMItemSchema& blockSchema, const std::string& sortField);
};

}  // namespace tq
