/*
 * Builds the table cells of list-style form screens from a table's reuse queue. Three of the
 * builders share one plain look and differ in identifier and text, while the list builder shows
 * one element of a list and turns into the add-more cell when the row has no element. Nothing is
 * kept between calls, and a cell's text is set anew on every call because a dequeued cell still
 * carries the content of its last row.
 */
#include "forms/views/TQKFormCells.h"

#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Bundle.h"
#include "foundation/Text.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

// Falls back to the key itself when there is no current bundle, so the key doubles as the text.
std::string formCellLocalized(const std::string& key) {
    auto bundle = TQKLocalizationTool::currentBundle();
    return bundle ? bundle->localizedString(key, "") : key;
}

// Look A: default style, the sheet's cell text colour, clear backgrounds.
std::shared_ptr<ui::TableViewCell> formCellPlain(ui::TableView& table, const char* identifier, const std::string& text) {
    auto cell = table.dequeue(identifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    cell->textLabel().setText(text);
    // Set on reused cells too; when the sheet has no such colour the cell keeps the one it has.
    if (auto color = TQKStyleManager::colorForKey("cellTextLabelFontColor")) cell->textLabel().setTextColor(*color);
    const gfx::Color clear = gfx::Color::rgba(0, 0, 0, 0);
    cell->setBackgroundColor(clear);
    cell->contentView().setBackgroundColor(clear);
    return cell;
}

}  // namespace

std::shared_ptr<ui::TableViewCell> TQKFormCells::cellForAdHoc(ui::TableView& table, const std::string& text) {
    return formCellPlain(table, kAdHocIdentifier, text);
}

std::shared_ptr<ui::TableViewCell> TQKFormCells::cellForAddNew(ui::TableView& table, const std::string& name) {
    return formCellPlain(table, kAddNewIdentifier, formCellLocalized("Add more") + " " + name + "s");
}

std::shared_ptr<ui::TableViewCell> TQKFormCells::multiCloneRelationListCellForLabel(ui::TableView& table,
                                                                                    const std::string& label) {
    return formCellPlain(table, kMultiCloneIdentifier, formCellLocalized("Add") + " " + label);
}

std::shared_ptr<ui::TableViewCell> TQKFormCells::listCellForItem(
    ui::TableView& table, const std::shared_ptr<TQMItem>& item, const std::string& field, const std::string& label,
    std::size_t row, const std::optional<std::vector<std::shared_ptr<TQMItem>>>& cloneItems) {
    fnd::Value list = item ? item->valueForComplexKey(field) : fnd::Value();
    // Clone items take the place of the item's own list, but the item is still needed below for
    // its schema.
    if (cloneItems) {
        fnd::Array clones;
        for (const auto& clone : *cloneItems) clones.push_back(fnd::Value(clone));
        list = fnd::Value(clones);
    }
    const bool isList = list.isArray();
    // With a list of 2 elements, rows 0 and 1 show them and row 2 becomes the add-more cell. The
    // type checks come first, so array() is not read on a value that is no list.
    if (!item || list.isString() || !isList || (!cloneItems && list.array().size() <= row) ||
        row >= list.array().size())
        return cellForAddNew(table, label);

    auto cell = table.dequeue(kListIdentifier);
    // Style, background, font and colour are set once at creation; a reused cell brings them
    // along.
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, kListIdentifier);
        cell->setBackgroundColor(gfx::Color::white(1));
        if (auto font = TQKStyleManager::fontForKey("DEZInlineEditCellDetailFont")) cell->textLabel().setFont(*font);
        if (auto color = TQKStyleManager::standardColorForKey(4)) cell->textLabel().setTextColor(*color);
    }
    const fnd::Value& element = list.array()[row];
    std::string text;
    const auto schema = item->itemSchema();
    const auto byName = schema ? schema->fieldsByName() : nullptr;
    const auto schemaField = byName ? byName->find(field) : nullptr;
    // A dimension is shown by its text and is looked up by path when the element is just a string;
    // an unknown path leaves the text empty.
    if (schemaField && fnd::text::equalsIgnoringCase(schemaField->listElementType(), "dimension")) {
        if (auto dimension = element.objectAs<TQMDimension>()) text = dimension->stringValue();
        else if (element.isString())
            if (auto found = TQMDimension::dimensionForPath(element.stringValue())) text = found->stringValue();
    } else if (cloneItems) {
        // Here the element is a whole clone, so the text comes from that clone's value of the
        // field.
        if (auto clone = element.objectAs<TQMItem>()) {
            const fnd::Value value = clone->valueForKey(field);
            text = value.isString() ? value.stringValue() : (value.isNilOrNull() ? std::string() : value.description());
        }
    } else {
        text = element.isString() ? element.stringValue() : (element.isNilOrNull() ? std::string() : element.description());
    }
    cell->textLabel().setText(text);
    return cell;
}

}  // namespace tq
