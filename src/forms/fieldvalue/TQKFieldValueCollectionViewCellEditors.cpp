// The field value cell's editors: what a value button opens, chosen by the
// schema field's data type, and what each editor's answer writes back.
#include <charconv>
#include <cctype>

#include "controls/TQKDimensionSelectManager.h"
#include "controls/TQKEnumerationSelectViewController.h"
#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKKeyPadPopoverViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "core/PathHelpers.h"
#include "core/TQCLog.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "forms/FormKeys.h"
#include "forms/FormSupport.h"
#include "forms/fieldvalue/TQKDateCalViewController.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueConfig.h"
#include "foundation/Text.h"
#include "statements/TQMItemLanguageParsingExtensions.h"
#include "statements/TQMItemPath.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/NavigationController.h"
#include "uikit/AlertTQKExtensions.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/LabelTQKExtensions.h"
#include "uikit/TQKInsetLabel.h"

namespace tq {

namespace {

// Entries that are not text are dropped, and a value that yields no list gives an empty result, so
// callers can pass a missing dictionary entry straight in.
std::vector<std::string> editorNames(const fnd::Value& value) {
    std::vector<std::string> out;
    for (const auto& entry : FormKeys::list(value).value_or(fnd::Array{}))
        if (entry.isString()) out.push_back(entry.stringValue());
    return out;
}

// The leading decimal number of the text (after blanks and a plus sign);
// 0 when it has none.
double editorLeadingNumber(const std::string& text) {
    // std::from_chars neither skips blanks nor accepts a leading plus sign, so both are stepped
    // over by hand first. It stops at the first character that cannot belong to the number and
    // ignores the user's locale: " +12.5kg" gives 12.5, "1,5" gives 1 and "-3" gives -3.
    std::size_t at = 0;
    while (at < text.size() && fnd::text::isAsciiSpace(text[at])) ++at;
    if (at < text.size() && text[at] == '+') ++at;
    double value = 0;
    const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
    // Text without a number and a number too large for a double both report an error, and both
    // become 0.
    return result.ec == std::errc() ? value : 0.0;
}

// The merged filter, or none when it holds no clause.
std::shared_ptr<TQMQueryFilter> editorMergedFilter(const std::vector<std::shared_ptr<TQMQueryFilter>>& parts) {
    // Null parts are skipped, so callers can list optional filters without testing them. Returning
    // null for an empty merge lets them set a filter on the picker only when there is something to
    // filter by.
    auto merged = TQMQueryFilter::queryFilter();
    for (const auto& part : parts)
        if (part) merged->mergeWith(part);
    return merged->isEmpty() ? nullptr : merged;
}

// A value that is not an array gives null, which editorMergedFilter skips, so a field without a
// "queryFilter" adds no clause.
std::shared_ptr<TQMQueryFilter> editorJsonFilter(const fnd::Value& value) {
    return value.isArray() ? TQMQueryFilter::initWithArray(value) : nullptr;
}

void editorAlert(const std::string& message) {
    AlertTQKExtensions::alertViewWithCompletionBlock("Error", message, {}, "Ok", {})->show();
}

}  // namespace

// Null comes back when the item, its schema or the name map is missing, and for an empty name.
// Callers read null as an empty data type or an empty level, so a row without a schema field opens
// an editor only if its dictionary has a "relation".
std::shared_ptr<TQMSchemaField> TQKFieldValueCollectionViewCell::ownSchemaField(const std::string& name) const {
    const auto schema = item() ? item()->itemSchema() : nullptr;
    const auto byName = schema ? schema->fieldsByName() : nullptr;
    return byName && !name.empty() ? byName->find(name) : nullptr;
}

// Looks in the list of the last layout pass, not in the stored config, so an index from a tap
// means the row the user saw. An index at or past kMaxShownFields, one past the end, or an entry
// that is not a dictionary gives an empty dictionary, in which later key lookups simply find
// nothing.
fnd::Dictionary TQKFieldValueCollectionViewCell::fieldDictAtIndex(std::size_t index) const {
    if (index >= kMaxShownFields) return {};
    const fnd::Value list = rowFields();
    const fnd::Array& all = list.array();
    return index < all.size() && all[index].isDictionary() ? all[index].dictionary() : fnd::Dictionary{};
}

// Calls the layout directly after marking it, so the rows are brought up to date before this
// returns rather than at some later pass. The view is held weakly, and nothing happens once it is
// gone.
void TQKFieldValueCollectionViewCell::markForLayout() {
    if (auto view = fieldValueView()) {
        view->setNeedsLayout();
        view->layoutSubviews();
    }
}

// An empty list is not passed on, so an answer that changed no named field does not tell the
// delegate that the item was modified.
void TQKFieldValueCollectionViewCell::reportModified(const std::vector<std::string>& names) {
    if (names.empty()) return;
    if (auto d = delegate()) d->collectionViewCellDidModifyItem(*this, item(), names);
}

std::optional<fnd::Dictionary> TQKFieldValueCollectionViewCell::childFieldForConfig(const TQKFieldValueConfig& config) const {
    for (const auto& entry : fields()) {
        if (!entry.isDictionary()) continue;
        const std::string parent = FormKeys::entryText(entry.dictionary(), "parentField");
        // The test for an empty parent matters: without it, a row with an empty field name would
        // match the first entry that has no "parentField". The comparison is exact, including
        // case, unlike the field lookups that ignore it.
        if (!parent.empty() && parent == config.field) return entry.dictionary();
    }
    return std::nullopt;
}

std::string TQKFieldValueCollectionViewCell::levelForFieldDict(const std::optional<fnd::Dictionary>& dict) const {
    if (!dict) return {};
    const auto field = ownSchemaField(FormKeys::entryText(*dict, "field"));
    return field ? field->dimensionLevel() : std::string();
}

void TQKFieldValueCollectionViewCell::clearChildField(const std::string& name) {
    // Each field is cleared once, so a chain that loops back ends.
    std::vector<std::string> seen;
    // Follows the chain by name. With "b" naming "a" as its parent and "c" naming "b", a call for
    // "a" empties a, b and c, and then stops because no entry names "c". The values are written
    // straight to the item, so neither the report to the delegate nor the new layout happens here.
    for (std::string current = name; !current.empty() && item();) {
        if (std::find(seen.begin(), seen.end(), current) != seen.end()) break;
        seen.push_back(current);
        item()->setValueForKey(current, fnd::Value());
        std::string next;
        // The loop runs on after a match, so a later entry with the same parent replaces an
        // earlier one. childFieldForConfig, in contrast, returns the first match.
        for (const auto& entry : fields())
            if (entry.isDictionary() && FormKeys::entryText(entry.dictionary(), "parentField") == current)
                next = FormKeys::entryText(entry.dictionary(), "field");
        current = next;
    }
}

// Works as a gate followed by a dispatch: the row's dependencies are tested first, then its parent
// field, and only then is an editor chosen. The first failed test shows one alert and ends the
// tap, so the user never sees both messages at once.
void TQKFieldValueCollectionViewCell::pushControlForConfig(TQKFieldValueView& view,
                                                           const std::shared_ptr<TQKFieldValueConfig>& config,
                                                           ui::View& sender, std::size_t index) {
    if (!config || !item()) return;
    view.endEditing();
    const fnd::Dictionary d = fieldDictAtIndex(index);
    // The block copies the missing names into a local captured by reference, so it has to run
    // before dependenciesNotMet returns. The returned flag decides, not whether the list is empty,
    // because a group that is met can still have members without a value.
    if (const auto groups = FormKeys::list(FormKeys::entry(d, "dependencies")); groups && !groups->empty()) {
        std::vector<std::vector<std::string>> missing;
        const bool met = dependenciesNotMet(*groups, [&](bool, const auto& m) { missing = m; });
        if (!met) {
            editorAlert(messageForFieldGroups(missing));
            return;
        }
    }
    if (!config->parentField.empty()) {
        // Only nil, null and the empty text count as missing. A parent holding the number 0
        // passes.
        const fnd::Value parent = item()->valueForKey(config->parentField);
        if (parent.isNilOrNull() || (parent.isString() && parent.stringValue().empty())) {
            editorAlert("You must put in a value for " + labelForRuleField(config->parentField) + " first");
            return;
        }
    }
    // The order of the branches is a rule. Enumeration, dimension and date win over a "relation"
    // entry, while a "relation" wins over boolean, decimal and int: an "int" field with a relation
    // opens the item picker, not the key pad. A type that matches no branch opens nothing.
    const auto field = ownSchemaField(config->field);
    const std::string type = field ? field->dataType() : std::string();
    auto is = [&type](const char* name) { return fnd::text::equalsIgnoringCase(type, name); };
    if (is("enumeration")) {
        pushEnumerationControl(config, sender, index);
    } else if (is("dimension")) {
        pushDimensionControl(config, sender, index);
    } else if (is("date")) {
        pushDateControl(config, sender, index);
    } else if (!FormKeys::entryText(d, "relation").empty() || is("refnum")) {
        pushItemControl(config, sender, index);
    } else if (is("boolean")) {
        // The flag may be held as a number or as a Boolean, and is written back as the integer 0
        // or 1. A field without a value counts as off, so its first tap writes 1 and the next one
        // writes 0.
        const fnd::Value current = item()->valueForKey(config->field);
        const bool on = current.isNumber() ? current.doubleValue() != 0 : current.isBoolean() && current.boolValue();
        writeValue(fnd::Value(static_cast<std::int64_t>(on ? 0 : 1)), index);
        markForLayout();
    } else if (is("decimal")) {
        pushKeypadControl(config, TQKKeyPadViewController::formatForString(FormKeys::entryText(d, "format"),
                                                                           TQKKeyPadViewController::Decimal),
                          sender, index);
    } else if (is("int")) {
        pushKeypadControl(config, TQKKeyPadViewController::formatForString(FormKeys::entryText(d, "format"),
                                                                           TQKKeyPadViewController::WholeNumber),
                          sender, index);
    }
}

// The picker can be narrowed by other fields of the form. The type of the first selection of the
// first restricting field becomes the item type to look through, and the filter is then built from
// all restricting fields for that one type. Without restrictions, or without a selection type, the
// type and the field stay empty and no filter is set.
void TQKFieldValueCollectionViewCell::pushEnumerationControl(const std::shared_ptr<TQKFieldValueConfig>& config,
                                                             ui::View&, std::size_t index) {
    const fnd::Dictionary d = fieldDictAtIndex(index);
    const auto restrictions = editorNames(FormKeys::entry(d, "restrictions"));
    std::string fromType;
    if (!restrictions.empty())
        if (auto selection = firstSelectionForFieldName(restrictions.front())) fromType = FormKeys::entryText(*selection, "type");
    // This is the name under which the row's own field appears in its selection for that same
    // type, so the picker knows which field of those items to compare.
    const std::string fromField =
        fromType.empty() ? std::string() : selectionFieldNameForFieldName(config->field, fromType).value_or("");
    const auto filter = fromType.empty() ? nullptr : queryFilterForRestrictions(restrictions, fromType);
    const auto field = ownSchemaField(config->field);
    // The schema field's dimension level serves as the name of the enumeration. The last argument
    // is the level of the row's child field, or the empty text when it has no child.
    auto picker = TQKEnumerationSelectViewController::enumerationSelectorWithName(
        field ? field->dimensionLevel() : std::string(), nullptr, levelForFieldDict(childFieldForConfig(*config)));
    picker->setMultiSelectEnabled(false);
    picker->setTypeQueryFilter(filter);
    picker->setFromType(fromType);
    picker->setFromField(fromField);
    const std::string name = config->field;
    // The picker keeps this block, so a strong pointer in it would hold the cell alive for as long
    // as the screen exists.
    std::weak_ptr<TQKFieldValueCollectionViewCell> weakSelf = selfPointer();
    picker->setDidSelectItem([weakSelf, index, name, fromType](TQKItemSelectViewController&,
                                                               const std::shared_ptr<TQMItem>& row) {
        auto self = weakSelf.lock();
        if (!self) return;
        const auto chosen = row ? TQKEnumerationSelectViewController::enumerationForItem(row) : nullptr;
        // The value must be in the item before the call below, because the lookups for restricted
        // fields take the values chosen as their input. A null row writes an empty value, which
        // clears the field.
        self->writeValue(chosen ? fnd::Value(chosen) : fnd::Value(), index);
        // The member's row item stands for it as the related item of "setFields".
        self->clearFieldsThatRestrictOnFieldName(name, fromType, [weakSelf, index, name, chosen, row](const auto&) {
            // The lookups ran in the background in the meantime, so the cell and its item are
            // tested again here.
            auto cell = weakSelf.lock();
            if (!cell || !cell->item()) return;
            // Only a removed choice can leave a dependency unmet; swapping one member for another
            // still leaves the field with a value. Since the field is already empty at this point,
            // the check sees the new state.
            if (!chosen) cell->clearFieldsThatDependOnFieldName(name);
            // The dictionary is read again at answer time, so "setFields" comes from the latest
            // layout and not from the moment of the tap.
            if (auto set = FormKeys::list(FormKeys::entry(cell->fieldDictAtIndex(index), "setFields"))) {
                const auto names = TQMItemLanguageParsingExtensions::setKeyValuesFromSet(
                    cell->item(), *set, chosen ? row : nullptr, nullptr);
                cell->reportModified(names);
            }
            cell->markForLayout();
            // Popping comes last, so the picker stays up until the restricted fields have been
            // cleared and the rows show the result.
            if (auto navigation = cell->navigationController()) navigation->pop(true);
        });
    });
    if (auto navigation = navigationController()) navigation->push(picker, true);
}

void TQKFieldValueCollectionViewCell::pushDimensionControl(const std::shared_ptr<TQKFieldValueConfig>& config,
                                                           ui::View&, std::size_t index) {
    // One manager is made at the first tap and shared by all dimension rows of this cell.
    // Everything that differs from row to row, such as the drill-down flag and the selection,
    // therefore has to be set again below on each tap.
    if (!selectManager_) selectManager_ = std::make_shared<TQKDimensionSelectManager>(navigationController());
    const auto field = ownSchemaField(config->field);
    // A level restricted by the row's config takes precedence over the schema's level. Drill-down
    // is then switched off as well, so that the user stays on the level the config asks for.
    const std::string level =
        !config->restrictDimensionLevel.empty() ? config->restrictDimensionLevel
                                                : (field ? field->dimensionLevel() : std::string());
    TQMDimension::Ptr parent;
    // A parent value that is not a dimension, for instance plain text, gives null here, and the
    // selection opens without a parent.
    if (!config->parentField.empty()) parent = item()->valueForKey(config->parentField).objectAs<TQMDimension>();
    selectManager_->setDisableDrillDown(!config->restrictDimensionLevel.empty());
    // Emptied even when nothing is loaded afterwards; otherwise a row without a value could open
    // with the selection left by the previous row.
    selectManager_->removeAllSelectedDimensions();
    const fnd::Value current = item()->valueForKey(config->field);
    if (current.objectAs<TQMDimension>()) selectManager_->loadSelectedDimensions(fnd::Array{current});
    const std::string name = config->field;
    std::weak_ptr<TQKFieldValueCollectionViewCell> weakSelf = selfPointer();
    auto screen = selectManager_->selectDimensionForLevel(
        level, parent, nullptr, [weakSelf, index, name](const DimensionMember& member) {
            auto self = weakSelf.lock();
            if (!self || !self->item()) return;
            // A null member, or one that is not a TQMDimension, gives null here, and the write
            // below then clears the field.
            const auto dimension = std::dynamic_pointer_cast<TQMDimension>(member);
            const std::string chosen = dimension ? dimension->stringValue() : std::string();
            auto row = self->configForFieldAtFieldName(name);
            const std::string shown = row && row->value ? *row->value : std::string();
            // Dependents are tested while the item still holds the old value.
            if (shown != chosen) self->clearFieldsThatDependOnFieldName(name);
            self->writeValue(dimension ? fnd::Value(dimension) : fnd::Value(), index);
            self->markForLayout();
        });
    // The manager may return no screen, so the title is set only when there is one.
    if (screen) screen->setTitle(path::displayForLevel(level));
}

void TQKFieldValueCollectionViewCell::pushDateControl(const std::shared_ptr<TQKFieldValueConfig>& config, ui::View&,
                                                      std::size_t index) {
    auto screen = std::make_shared<TQKDateCalViewController>(TQKDateCalViewController::kInterfaceName,
                                                             TQMDataManager::TPKBundle());
    const fnd::Value current = item()->valueForKey(config->field);
    // Only a real date value is handed over. For an empty field or one holding text, the screen
    // keeps the date it starts with.
    if (current.isDate()) screen->setDate(current.date());
    screen->setTitle(config->label);
    std::weak_ptr<TQKFieldValueCollectionViewCell> weakSelf = selfPointer();
    screen->setDidSelectDate([weakSelf, index](TQKDateCalViewController&, fnd::Date date) {
        auto self = weakSelf.lock();
        if (!self) return;
        // The value is written before the layout so that the row shows the new date by the time
        // the calendar is popped.
        self->writeValue(fnd::Value(date), index);
        self->markForLayout();
        if (auto navigation = self->navigationController()) navigation->pop(true);
    });
    if (auto navigation = navigationController()) navigation->push(screen, true);
}

// Has two routes. Without "itemTypes" a single picker opens for one type or relation; with them,
// the user first chooses a type from a list and then an item. In both, the answer keeps the picked
// item for the row, fills the "setFields" from it and lays out the rows.
void TQKFieldValueCollectionViewCell::pushItemControl(const std::shared_ptr<TQKFieldValueConfig>&, ui::View&,
                                                      std::size_t index) {
    const fnd::Dictionary d = fieldDictAtIndex(index);
    const bool online = !performLocalQueries();
    std::weak_ptr<TQKFieldValueCollectionViewCell> weakSelf = selfPointer();
    auto navigation = navigationController();
    const auto types = FormKeys::list(FormKeys::entry(d, "itemTypes")).value_or(fnd::Array{});
    if (types.empty()) {
        // The relationship can be missing, as for a "refnum" field without a "relation". Only the
        // "itemType" entry can then name the type, and no relation fields are copied.
        const auto schemas = TQMDataManager::installedOrSharedInstance()->relationshipSchemas();
        auto found = schemas.find(FormKeys::entryText(d, "relation"));
        const auto relationship = found != schemas.end() ? found->second : nullptr;
        const std::string ownType = item()->header() ? item()->header()->type() : std::string();
        // An "itemType" in the dictionary wins. Otherwise the type is the opposite end of the
        // relationship: for a relation between A and B, an item of type A is offered items of type
        // B.
        std::string itemType = FormKeys::entryText(d, "itemType");
        if (itemType.empty() && relationship) itemType = relationship->otherType(ownType);
        std::shared_ptr<TQMQueryFilter> restriction;
        if (FormKeys::list(FormKeys::entry(d, "restrictions")))
            restriction = queryFilterForRestrictions(editorNames(FormKeys::entry(d, "restrictions")), itemType);
        const std::string selectionRelation = FormKeys::entryText(d, "selectionRelation");
        // A "selectionRelation" offers the items already related to this one, instead of all those
        // of a type. The item type found above still matters then, because the restriction filter
        // is built for it.
        auto picker = !selectionRelation.empty()
                          ? TQKItemSelectViewController::initWithItemsWithRelationNamed(selectionRelation, item(), online)
                          : TQKItemSelectViewController::initWithItemsOfType(itemType, nullptr, online);
        if (auto filter = editorMergedFilter({editorJsonFilter(FormKeys::entry(d, "queryFilter")), restriction}))
            picker->setQueryFilter(filter);
        std::vector<std::string> ownFields;
        // Filled only when there is a relationship. The answer below depends on this: its loops
        // use the relationship without testing it, and they do not run when the list is empty.
        if (relationship) ownFields = relationship->fieldsForType(ownType).value_or(std::vector<std::string>{});
        picker->setDidSelectItem([weakSelf, index, relationship, ownFields](TQKItemSelectViewController&,
                                                                            const std::shared_ptr<TQMItem>& picked) {
            auto self = weakSelf.lock();
            if (!self || !self->item()) return;
            const auto set = FormKeys::list(FormKeys::entry(self->fieldDictAtIndex(index), "setFields"));
            std::vector<std::string> modified;
            if (picked) {
                // "setFields" are applied before the relation's own fields, so where both write
                // the same field, the value from the relation stays.
                if (set) {
                    modified = TQMItemLanguageParsingExtensions::setKeyValuesFromSet(
                        self->item(), *set, picked, TQMItemPath::pathWithArray({self->item(), picked}));
                }
                self->itemsByIndex_[index] = picked;
                // Copies the link itself. If the relation pairs this item's "orderId" with the
                // other item's "id", then orderId takes the picked item's id. An own field without
                // a counterpart is emptied, so no part of an earlier link remains.
                for (const auto& f : ownFields) {
                    const auto other = relationship->otherField(f);
                    self->item()->setValueForKey(f, other ? picked->valueForKey(*other) : fnd::Value());
                    modified.push_back(f);
                }
            } else {
                // With no pick, the stored item is dropped and the link fields are emptied, so the
                // row no longer shows the old related item.
                self->itemsByIndex_.erase(index);
                if (set) TQMItemLanguageParsingExtensions::clearKeyValuesFromSet(self->item(), *set);
                for (const auto& f : ownFields) {
                    self->item()->setValueForKey(f, fnd::Value());
                    modified.push_back(f);
                }
            }
            self->reportModified(modified);
            // The check before saving may have turned this label red; an answer takes that mark
            // away.
            self->turnLabelBlack(index);
            self->markForLayout();
            if (auto nav = self->navigationController()) nav->pop(true);
        });
        if (navigation) navigation->push(picker, true);
        return;
    }

    // Several types: a list of the types, then a picker of the chosen one;
    // the answer pops back to the screen that was on top at the tap.
    std::weak_ptr<ui::ViewController> remembered;
    // The screen is remembered weakly so that the blocks do not keep it alive. A plain pop from
    // the item picker would only lead back to the list of types, hence the later pop to this
    // screen.
    if (auto* shown = navigation ? navigation->topViewController() : nullptr) remembered = shown->shared_from_this();
    std::vector<TQKTextSelectViewController::Row> rows;
    for (const auto& entry : types) {
        const fnd::Dictionary e = entry.isDictionary() ? entry.dictionary() : fnd::Dictionary{};
        const std::string label = FormKeys::entryText(e, "label");
        // An entry without a label is shown by its item type: an empty label with the type "Task"
        // gives the row "Task".
        rows.emplace_back(label.empty() ? FormKeys::entryText(e, "itemType") : label);
    }
    auto list = TQKTextSelectViewController::selectViewControllerWithStrings(
        rows, [weakSelf, index, types, online, remembered](const std::string& text) {
            auto self = weakSelf.lock();
            if (!self || !self->item()) return;
            const fnd::Dictionary d = self->fieldDictAtIndex(index);
            fnd::Dictionary entry;
            // The list hands back only the text of the chosen row, so the entry is found by
            // building the same text again. This rule must stay the same as the one that filled
            // the rows. When two entries share a text, the first is used.
            for (const auto& candidate : types) {
                const fnd::Dictionary e = candidate.isDictionary() ? candidate.dictionary() : fnd::Dictionary{};
                const std::string label = FormKeys::entryText(e, "label");
                if ((label.empty() ? FormKeys::entryText(e, "itemType") : label) == text) {
                    entry = e;
                    break;
                }
            }
            auto picker = TQKItemSelectViewController::initWithItemsOfType(FormKeys::entryText(entry, "itemType"), nullptr, online);
            picker->setMultiSelectEnabled(false);
            // The filter of the field and the filter of the chosen type are merged, so a type can
            // add its own clauses to those that hold for the whole row.
            if (auto filter = editorMergedFilter({editorJsonFilter(FormKeys::entry(d, "queryFilter")),
                                                  editorJsonFilter(FormKeys::entry(entry, "queryFilter"))}))
                picker->setQueryFilter(filter);
            picker->setDidSelectItem([weakSelf, index, remembered](TQKItemSelectViewController&,
                                                                   const std::shared_ptr<TQMItem>& picked) {
                auto cell = weakSelf.lock();
                if (!cell || !cell->item()) return;
                const auto set = FormKeys::list(FormKeys::entry(cell->fieldDictAtIndex(index), "setFields"));
                std::vector<std::string> modified;
                if (picked) {
                    cell->itemsByIndex_[index] = picked;
                    // Stored in addition to the displayed item, for the row's next value
                    // write-back. The route for a single type does not store one.
                    cell->relatedItems_[index] = picked;
                    if (set)
                        modified = TQMItemLanguageParsingExtensions::setKeyValuesFromSet(
                            cell->item(), *set, picked, TQMItemPath::pathWithArray({cell->item(), picked}));
                } else {
                    cell->itemsByIndex_.erase(index);
                    cell->relatedItems_.erase(index);
                }
                // Values set from the pick stay; the set fields are emptied
                // only when nothing was set (a cleared choice, or a pick
                // that supplies none of them).
                if (!modified.empty()) {
                    cell->reportModified(modified);
                } else if (set) {
                    TQMItemLanguageParsingExtensions::clearKeyValuesFromSet(cell->item(), *set);
                }
                cell->markForLayout();
                auto nav = cell->navigationController();
                // If the remembered screen no longer exists, nothing is popped.
                if (auto top = remembered.lock(); nav && top) nav->popTo(top.get(), true);
            });
            if (auto nav = self->navigationController()) nav->push(picker, true);
        });
    if (navigation) navigation->push(list, true);
}

void TQKFieldValueCollectionViewCell::pushKeypadControl(const std::shared_ptr<TQKFieldValueConfig>&, unsigned format,
                                                        ui::View& sender, std::size_t index) {
    // The rectangle must be in the coordinates of the view that is passed with it. A frame is
    // measured in the superview, so the two go together; a sender without a superview is passed
    // itself, with its bounds.
    ui::View* anchor = sender.superview() ? sender.superview() : &sender;
    auto keypad = TQKKeyPadPopoverViewController::presentKeypadFromRect(
        anchor == &sender ? sender.bounds() : sender.frame(), anchor->shared_from_this(), true);
    if (!keypad) return;
    keypad->setFormat(format);
    keypad->setIsInPopover(true);
    keypad->setExtraButtonHidden(true);
    std::weak_ptr<TQKFieldValueCollectionViewCell> weakSelf = selfPointer();
    // Each change of the text is written to the item at once, so the row follows the typing. Text
    // that has been emptied is written as 0, not as a missing value.
    keypad->setValueChangedblock([weakSelf, index](TQKKeyPadViewController&, const std::string& text) {
        auto self = weakSelf.lock();
        if (!self) return;
        // Read as a double: amounts keep every digit a text can carry.
        self->writeValue(fnd::Value(editorLeadingNumber(text)), index);
        self->markForLayout();
    });
    // Only closes the popover: by then the last change has already been written. The block uses
    // nothing of the cell and so needs no weak pointer.
    keypad->setDoneblock([](TQKKeyPadViewController&, const std::string&) {
        LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true);
    });
}

}  // namespace tq
