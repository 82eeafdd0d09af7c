/*
 * Feeds the item picker with the members of an enumeration. fetchData puts up the overlay and the
 * banner, copies the settings and starts a background query; its completion turns the members into
 * row items through rowItemsForMembers, installs them as the results and reloads the table. The
 * settings are read when fetchData starts, so a change made later shows only after another fetch.
 * A counter ties each answer to the read that asked for it.
 */
#include "controls/TQKEnumerationSelectViewController.h"

#include "controls/ItemPickerSources.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "uikit/TQCLoadingViewManager.h"

namespace tq {

TQKEnumerationSelectViewController::TQKEnumerationSelectViewController()
    : TQKItemSelectViewController(kInterfaceName, fnd::Bundle::framework()) {}

TQKEnumerationSelectViewController::Ptr TQKEnumerationSelectViewController::enumerationSelector() {
    return std::make_shared<TQKEnumerationSelectViewController>();
}

// Sets the enumeration, parent and child only. A picker limited by another type's field also needs
// fromType, fromField and typeQueryFilter through their setters, before the fetch.
TQKEnumerationSelectViewController::Ptr TQKEnumerationSelectViewController::enumerationSelectorWithName(
    const std::string& name, const TQMEnumeration::Ptr& parent, const std::string& childName) {
    auto picker = enumerationSelector();
    picker->enumerationName_ = name;
    picker->enumerationParent_ = parent;
    picker->enumerationChildName_ = childName;
    return picker;
}

// The way back from a row to its member: the item's "name" and "element" together identify it, so
// a row item must carry both fields.
TQMEnumeration::Ptr TQKEnumerationSelectViewController::enumerationForItem(const std::shared_ptr<TQMItem>& item) {
    if (!item) return nullptr;
    return TQMEnumeration::enumerationNamed(item->valueForKey("name").stringValue(),
                                            item->valueForKey("element").stringValue());
}

void TQKEnumerationSelectViewController::viewDidLoad() {
    // The type is set before the base class loads, so that whatever runs there already finds
    // "Enumeration".
    setItemType(kEnumerationType);
    TQKItemSelectViewController::viewDidLoad();
}

results::Items TQKEnumerationSelectViewController::rowItemsForMembers(const std::vector<TQMEnumeration::Ptr>& members) {
    results::Items items;
    auto store = TQMDataManager::installedOrSharedInstance();
    auto schema = store ? store->itemSchemaByNameForItemType(kEnumerationType) : nullptr;
    // With no store or no "Enumeration" schema there is nothing to build items from, and the
    // picker gets an empty list.
    if (!schema) return items;
    for (const auto& member : members) {
        if (!member) continue;
        fnd::Dictionary fields;
        for (const auto& field : schema->fields()) {
            if (!field) continue;
            // The schema decides which fields are copied. Nil and null values are left out, so the
            // item is made without those keys rather than with empty ones.
            const fnd::Value value = member->valueForKey(field->name());
            if (!value.isNilOrNull()) fields[field->name()] = value;
        }
        auto item = store->itemInstanceForItemSchema(schema, fields, false, false);
        if (!item) continue;
        // Rows are told apart by client id: the stored one, else the member's
        // key, which is unique within the enumerations.
        std::string clientId = member->valueForKey("h_clientId").stringValue();
        if (clientId.empty()) clientId = TQMEnumeration::keyNamed(member->name(), member->element());
        // An item without a header is still listed, but gets no client id here.
        if (item->header()) item->header()->setClientId(clientId);
        items.push_back(item);
    }
    return items;
}

void TQKEnumerationSelectViewController::fetchData() {
    auto table = tableView();
    // From here on each way out has to take the overlay away again: the early return without a
    // store does so itself, otherwise the completion of the newest read does.
    if (table) TQCLoadingViewManager::sharedInstance().loadingViewInView(table);

    auto store = TQMDataManager::installedOrSharedInstance();
    setCellDefinition(store ? store->definitionOfType("cellDef", kEnumerationType) : nullptr);

    const Filter merged = mergedQueryFilter();
    // The banner shows the filter on the other type and not the merged one, which only narrows the
    // members read below.
    if (typeQueryFilter_ && !typeQueryFilter_->isEmpty())
        showBanner(typeQueryFilter_, fromType_, fnd::Array{});
    else
        filterViewHidden(true);

    if (!store) {
        if (table) TQCLoadingViewManager::sharedInstance().removeLoadingViewInView(table);
        return;
    }

    // The query runs on the background queue with copies of the settings.
    const std::string name = enumerationName_, childName = enumerationChildName_;
    const std::string type = fromType_, field = fromField_;
    const TQMEnumeration::Ptr parent = enumerationParent_;
    const Filter typeFilter = typeQueryFilter_;
    // An empty filter is passed on as null, so the queries below see either no filter or one with
    // conditions.
    const Filter filter = merged->isEmpty() ? nullptr : merged;
    // Shared by both blocks: the query fills the vector in the background and the completion reads
    // it afterwards. Shared ownership keeps it alive between the two.
    auto members = std::make_shared<std::vector<TQMEnumeration::Ptr>>();
    // Reads run side by side on the store's concurrent queue and may answer
    // in any order: only the newest one's answer is shown.
    const std::uint64_t generation = ++memberReadGeneration_;
    // Weak, so that a running read does not keep a closed picker alive.
    std::weak_ptr<TQKEnumerationSelectViewController> weak =
        std::static_pointer_cast<TQKEnumerationSelectViewController>(shared_from_this());
    // The first case that fits decides. Type, field and type filter must all be set for the first,
    // which then ignores parent and child. The child case comes before the parent case because it
    // passes the parent along as well; tested the other way round, a picker with both would lose
    // its child condition. With none of them set, the whole enumeration is read.
    store->executeAsynch(
        [members, name, childName, type, field, parent, typeFilter, filter] {
            if (!type.empty() && !field.empty() && typeFilter)
                *members = TQMEnumeration::enumerationsNamedFromTypeFromField(name, filter.get(), type, field,
                                                                              typeFilter.get());
            else if (!childName.empty())
                *members = TQMEnumeration::enumerationsNamedWithParentWithChildrenNamed(name, parent, childName,
                                                                                        filter.get());
            else if (parent)
                *members = TQMEnumeration::enumerationsNamedWithParent(name, parent, filter.get());
            else
                *members = TQMEnumeration::enumerationsNamed(name, filter.get());
        },
        [weak, members, store, generation] {
            auto picker = weak.lock();
            // A replaced read changes neither the rows nor the overlay,
            // which stays for the newest one.
            if (!picker || generation != picker->memberReadGeneration_) return;
            auto found = std::make_shared<results::TQMSearchResultsStatic>(rowItemsForMembers(*members), nullptr, store);
            // The results go in before the table reloads, so the reload finds the new rows. They
            // are kept even when there is no table to show them.
            picker->setResults(found);
            found->setDelegate(picker);
            auto table = picker->tableView();
            if (!table) return;
            table->reloadData();
            TQCLoadingViewManager::sharedInstance().removeLoadingViewInView(table);
        });
}

}  // namespace tq
