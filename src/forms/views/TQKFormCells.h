#pragma once
// Plain table cells of list-style form screens: a row offering an ad-hoc
// entry, a row offering to add more related items, a row offering to add to
// a list of clones, and a row showing one element of an item's list field.
// Each dequeues its cell by a fixed identifier or makes one, then fills it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class TableView;
class TableViewCell;
}  // namespace ui

namespace tq {

class TQMItem;

class TQKFormCells {
  public:
    static constexpr const char* kAdHocIdentifier = "TQCNewAdHocCell";
    static constexpr const char* kAddNewIdentifier = "TQCNewRelationCell";
    static constexpr const char* kMultiCloneIdentifier = "TQCNewMultiRelationListCell";
    static constexpr const char* kListIdentifier = "listCell";

    // The text as given.
    static std::shared_ptr<ui::TableViewCell> cellForAdHoc(ui::TableView& table, const std::string& text);
    // The localized "Add more", a blank, the name and "s".
    static std::shared_ptr<ui::TableViewCell> cellForAddNew(ui::TableView& table, const std::string& name);
    // The localized "Add", a blank and the label.
    static std::shared_ptr<ui::TableViewCell> multiCloneRelationListCellForLabel(ui::TableView& table,
                                                                                  const std::string& label);
    // Element `row` of the item's list field (or of the clone items' values
    // of the field); the add-more cell for the label past the end of the
    // list, or when the field holds no list.
    static std::shared_ptr<ui::TableViewCell> listCellForItem(
        ui::TableView& table, const std::shared_ptr<TQMItem>& item, const std::string& field, const std::string& label,
        std::size_t row, const std::optional<std::vector<std::shared_ptr<TQMItem>>>& cloneItems);
};

}  // namespace tq
