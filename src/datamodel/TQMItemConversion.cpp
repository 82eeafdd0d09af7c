// Item conversion into other types, copies, block loading and value observers.
#include <algorithm>
#include <map>

#include "core/TQCLog.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/ClassRegistry.h"
#include "foundation/DispatchQueue.h"

namespace tq {
namespace {

bool isBlockValuedField(const TQMSchemaField& field) { return field.isBlock() || field.isListOfBlocks(); }

// "prefix:key" -> "key"; a text without ":" unchanged.
std::string afterLastColon(const std::string& text) {
    // The last colon counts: "a:b:7" gives "7".
    const auto colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(colon + 1);
}

bool sameObserverValue(const fnd::Value& a, const fnd::Value& b) { return a == b; }

}  // namespace

// ---- Conversion -------------------------------------------------------------

bool TQMItem::hasBaseItem() const {
    if (!itemSchema_) return false;
    // mainParentType() answers the extends type when there is one.
    return !itemSchema_->mainParentType().empty();
}

// The result is a separate item in either case, so a caller may change it without touching this
// one.
std::shared_ptr<TQMItem> TQMItem::baseItem() const {
    if (hasBaseItem()) return convertToType(itemSchema_->inhereitedType());
    return copy();
}

// Builds an item of the given type from the stored values whose fields the target schema also has;
// the rest are dropped. If the schema or the store is missing, or no instance can be made, the
// result is a plain copy that keeps this item's type, so callers can't rely on the type they asked
// for.
std::shared_ptr<TQMItem> TQMItem::convertToType(const std::string& type) const {
    const auto target = lookUpItemSchema(type);
    const auto store = StoreServices::shared();
    if (!target || !store) return copy();
    fnd::Dictionary values;
    for (const auto& [name, field] : target->fieldsByName()->entries()) {
        const auto it = dataDict_.find(field->name());
        if (it != dataDict_.end()) values[field->name()] = it->second;
    }
    auto converted = store->itemInstanceForItemSchema(target, values);
    if (!converted) return copy();
    converted->setItemSource(itemSource_);
    converted->setHeader(headerAsType(*target, type));
    // Comes after the values are in place, since they still point to this item's blocks and are
    // replaced here by copies.
    deepCopyBlocksToItemCopy(converted);
    return converted;
}

// Starts from a copy of this item's header, takes category and type from the target and cuts
// prefixes off both ids, so "x:12" becomes "12". The mainItem fields come last and override these
// results, and their values are stored as they are, without cutting at a colon.
std::shared_ptr<TQMItemHeader> TQMItem::headerAsType(const TQMItemSchema& target, const std::string& type) const {
    auto header = std::make_shared<TQMItemHeader>(*header_);
    header->setCategory(target.category());
    header->setType(type);
    if (header->clientId().find(':') != std::string::npos) header->setClientId(afterLastColon(header->clientId()));
    if (header->id().find(':') != std::string::npos) header->setId(afterLastColon(header->id()));
    const auto fields = itemSchema_ ? itemSchema_->fieldsByName() : nullptr;
    if (fields && fields->find("mainItemId")) {
        // An absent link clears the id.
        header->setValueForKey("id", valueForKey("mainItemId"));
    }
    // Unlike the id above, the client id keeps its value when the link is nil or empty.
    if (fields && fields->find("mainItemClientId")) {
        const fnd::Value clientId = valueForKey("mainItemClientId");
        if (!clientId.isNil() && !(clientId.isString() && clientId.string().empty()))
            header->setValueForKey("clientId", clientId);
    }
    // A type named by the item itself wins over the one passed in.
    if (fields && fields->find("mainItemType")) {
        const fnd::Value mainType = valueForKey("mainItemType");
        if (mainType.isString() && !mainType.string().empty()) header->setType(mainType.string());
    }
    return header;
}

// Gives the header baseItem() would start from, without building the item. When there is no base
// type, schema or store, the result is this item's own header and not a copy, so changes to it
// reach the item.
std::shared_ptr<TQMItemHeader> TQMItem::baseItemHeader() const {
    if (!hasBaseItem()) return header_;
    const std::string type = itemSchema_->inhereitedType();
    const auto target = lookUpItemSchema(type);
    if (!target || !StoreServices::shared()) return header_;
    return headerAsType(*target, type);
}

// Swaps the blocks in each list for their base items. Fields holding a single block are left
// alone, and list elements that are no items are dropped from the new list.
void TQMItem::blocksToBaseItems() {
    if (!itemSchema_) return;
    for (const auto& field : itemSchema_->fields()) {
        if (!isBlockValuedField(*field)) continue;
        const fnd::Value value = valueForKey(field->name());
        if (!value.isArray() || value.array().empty()) continue;
        fnd::Array bases;
        for (const auto& element : value.array()) {
            if (const auto block = element.objectAs<TQMItem>()) bases.push_back(fnd::Value(block->baseItem()));
        }
        setValueForKey(field->name(), fnd::Value(bases));
    }
}

// ---- Copies -------------------------------------------------------------------

void TQMItem::takeBlockDictionariesAsItems() {
    // Turns block lists that still hold dictionaries into lists of items with this item as their
    // parent. The loop runs over the schema and not over dataDict_, so writing a converted list
    // does not disturb it.
    const auto store = StoreServices::shared();
    if (!itemSchema_ || !store) return;
    for (const auto& [name, field] : itemSchema_->fieldsByName()->entries()) {
        if (field->listElementType() != "block") continue;
        const auto member = dataDict_.find(name);
        if (member == dataDict_.end() || !member->second.isArray()) continue;
        const fnd::Array& list = member->second.array();
        // An empty list passes this test too and stays as it is.
        if (std::all_of(list.begin(), list.end(), [](const fnd::Value& e) { return e.objectAs<TQMItem>() != nullptr; }))
            continue;
        // The same conversion as a received stream's (conformLoadedDataToSchema).
        const fnd::Value converted = field->fieldValueFromValue(member->second);
        if (converted.isArray())
            setDataDictValue(name, fnd::Value(store->itemInstancesForBlockDictionaries(converted.array(), self(), name)));
    }
}

// Makes an item of the same class with its own header and its own blocks. Observers are not
// carried over, so changes to the copy report to nobody until some are added.
std::shared_ptr<TQMItem> TQMItem::copy() const {
    std::shared_ptr<TQMItem> made;
    auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
    // Subclasses are made by name through the registry, so that the copy keeps the class. If the
    // registry can't make one, the plain item below takes its place.
    if (className() != "TQMItem" && registry.derivesFrom(className(), "TQMItem")) {
        made = std::dynamic_pointer_cast<TQMItem>(registry.make(className()));
        if (made) made->setItemSchema(itemSchema_);
    }
    if (!made) made = initWithItemSchema(itemSchema_);
    // This shares the blocks with the source for a moment; deepCopyBlocksToItemCopy then replaces
    // them.
    made->dataDict_ = dataDict_;
    made->header_ = std::make_shared<TQMItemHeader>(*header_);
    deepCopyBlocksToItemCopy(made);
    return made;
}

// Goes by the fields of the copy's schema but reads the values from this item, which lets
// convertToType use it across two types. Blocks inside blocks are covered as well, because each
// block is copied with copy(), which comes back here.
void TQMItem::deepCopyBlocksToItemCopy(const std::shared_ptr<TQMItem>& copy) const {
    if (!copy || !copy->itemSchema()) return;
    for (const auto& [name, field] : copy->itemSchema()->fieldsByName()->entries()) {
        if (!isBlockValuedField(*field)) continue;
        const fnd::Value value = valueForKey(field->name());
        if (value.isArray()) {
            fnd::Array blocks;
            blocks.reserve(value.array().size());
            for (const auto& element : value.array()) {
                const auto block = element.objectAs<TQMItem>();
                // Elements that are no items are kept, so the list keeps its length and order.
                blocks.push_back(block ? fnd::Value(block->copy()) : element);
            }
            copy->setValueForKey(field->name(), fnd::Value(blocks));
        } else if (const auto block = value.objectAs<TQMItem>()) {
            copy->setValueForKey(field->name(), fnd::Value(block->copy()));
        }
    }
}

// ---- Transfers ------------------------------------------------------------------

namespace {

// The value with copies of the blocks it holds: an edit of the receiver's
// block must not reach the item its values came from.
fnd::Value copiedBlocks(const fnd::Value& value) {
    if (const auto block = value.objectAs<TQMItem>()) return fnd::Value(block->copy());
    if (!value.isArray()) return value;
    bool blocks = false;
    for (const auto& element : value.array()) blocks = blocks || element.objectAs<TQMItem>();
    // A list without items is returned as it is; only lists holding blocks are rebuilt.
    if (!blocks) return value;
    fnd::Array copies;
    copies.reserve(value.array().size());
    for (const auto& element : value.array()) {
        const auto block = element.objectAs<TQMItem>();
        copies.push_back(block ? fnd::Value(block->copy()) : element);
    }
    return fnd::Value(std::move(copies));
}

}  // namespace

void TQMItem::copyHeaderAndDataFromItem(const TQMItem& other) {
    if (&other == this) return;
    setDataDict(other.dataDict_);
    // A copy of its own, so later changes to one header don't show in the other item.
    header_ = std::make_shared<TQMItemHeader>(*other.header_);
}

// Replaces all values but reports to observers just once, at the end. The old values are noted
// first, the registrations are set aside during the refill, and then old and new are compared. A
// field that was 5 and is 5 again reports nothing, although it was cleared in between.
void TQMItem::replaceValuesFromItem(const TQMItem& other) {
    // Without this check, clearing the values below would also empty the source.
    if (&other == this) return;
    const auto before = observedValuesBefore();
    // The move leaves observations_ null, so notifyObservers returns at once and no observer sees
    // the half-filled item.
    auto observations = std::move(observations_);
    dataDict_.clear();
    overwriteValuesFromItem(other);
    observations_ = std::move(observations);
    reportObservedChanges(before);
}

void TQMItem::overwriteValuesFromItem(const TQMItem& other) {
    if (&other == this) return;
    // Walks a copy, so a write that leads to a change in the other item can't disturb the loop.
    const fnd::Dictionary values = other.dataDict_;
    for (const auto& [key, value] : values) {
        // Nil and null don't overwrite: a value present here survives if the other item has none.
        if (value.isNilOrNull()) continue;
        setDataDictValue(key, copiedBlocks(value));
    }
}

// Takes over each field both schemas know. Nil values are passed on too, so a field empty in the
// other item is set to nil here, unlike in overwriteValuesFromItem.
void TQMItem::setValuesForMatchingFieldsFromItem(const TQMItem& other) {
    if (!other.itemSchema_ || !itemSchema_) return;
    const auto mine = itemSchema_->fieldsByName();
    for (const auto& field : other.itemSchema_->fields()) {
        if (!mine->find(field->name())) continue;
        setValueForKey(field->name(), other.valueForKey(field->name()));
    }
}

// ---- Block loading ----------------------------------------------------------------

void TQMItem::faultBlocks(FaultBlocksCompletion completion) {
    // Synced items read their blocks from the store in the background; other items are fetched
    // whole and their matching fields taken over. In both cases the captured pointer keeps this
    // item alive until the completion has run.
    const auto store = StoreServices::shared();
    auto me = self();
    if (!store || !itemSchema_ || !me) {
        // Runs before faultBlocks returns, so a caller must be ready for the completion during the
        // call itself, and for an empty item.
        if (completion) completion(false, me);
        return;
    }
    if (wasSynced()) {
        // The background task only reads; the item changes on the calling
        // queue, where its owner uses it.
        auto loaded = std::make_shared<std::vector<std::pair<std::string, fnd::Value>>>();
        store->executeAsynch(
            [store, me, loaded] {
                for (const auto& field : me->itemSchema()->fields()) {
                    if (field->isListOfBlocks()) {
                        loaded->emplace_back(field->name(), fnd::Value(store->blocksForField(field->name(), *me)));
                    } else if (field->isBlock()) {
                        loaded->emplace_back(field->name(), fnd::Value(store->blockForField(field->name(), *me)));
                    }
                }
            },
            [me, loaded, completion] {
                for (const auto& [name, value] : *loaded) me->setValueForKey(name, value);
                if (completion) completion(true, me);
            });
        return;
    }
    // An item of an extending type is fetched under the type it extends.
    const std::string type = itemSchema_->extendsType().empty() ? itemSchema_->type() : itemSchema_->extendsType();
    // Taken now, because inside the callback current() would name the queue the answer arrives on.
    // The item is then changed on the queue that asked for it.
    auto caller = fnd::DispatchQueue::current();
    store->itemFromRDSofType(type, primaryKey(), true,
                             [me, caller, completion](const std::shared_ptr<TQMItem>& fetched, bool) {
                                 caller->post([me, fetched, completion] {
                                     // When nothing was fetched the item stays unchanged and the
                                     // completion gets false.
                                     if (fetched) me->setValuesForMatchingFieldsFromItem(*fetched);
                                     if (completion) completion(fetched != nullptr, me);
                                 });
                             });
}

// ---- Value observers ----------------------------------------------------------------

void TQMItem::addValueChangeObserver(const std::shared_ptr<TQMValueObserver>& observer, unsigned options) {
    if (!observer || !itemSchema_) return;
    // The overload called below appends without looking for earlier registrations, so an observer
    // added twice would otherwise hear of each change twice.
    removeValueChangeObserver(observer);
    std::vector<std::string> names;
    for (const auto& [name, field] : itemSchema_->fieldsByName()->entries()) {
        if (std::find(observedKeyPaths_.begin(), observedKeyPaths_.end(), field->name()) != observedKeyPaths_.end())
            continue;
        names.push_back(field->name());
    }
    addValueChangeObserver(observer, names, options);
}

void TQMItem::addValueChangeObserver(const std::shared_ptr<TQMValueObserver>& observer,
                                     const std::vector<std::string>& fieldNames, unsigned options) {
    // Registers the observer under each name the schema knows and passes over the others without a
    // message. Calling it again with the same name adds a second registration.
    if (!observer || !itemSchema_) return;
    const auto fields = itemSchema_->fieldsByName();
    for (const auto& name : fieldNames) {
        const auto field = fields->find(name);
        if (!field || field->name() != name) continue;
        if (std::find(observedKeyPaths_.begin(), observedKeyPaths_.end(), name) == observedKeyPaths_.end())
            observedKeyPaths_.push_back(name);
        if (!observations_) observations_ = std::make_unique<Observations>();
        auto entry = std::find_if(observations_->begin(), observations_->end(),
                                  [&](const auto& e) { return e.first == name; });
        if (entry == observations_->end()) {
            observations_->emplace_back(name, std::vector<Observation>{});
            // Fetched again, since the append may have moved the vector's elements.
            entry = observations_->end() - 1;
        }
        // The item doesn't keep its observers alive: the first member is locked before a call, and
        // the raw pointer serves only to compare identities.
        entry->second.push_back(Observation{observer, observer.get(), options});
    }
}

void TQMItem::removeValueChangeObserver(const std::shared_ptr<TQMValueObserver>& observer) {
    if (observations_) {
        for (auto& [key, registrations] : *observations_) {
            registrations.erase(std::remove_if(registrations.begin(), registrations.end(),
                                               [&](const Observation& o) { return o.identity == observer.get(); }),
                                registrations.end());
        }
        observations_->erase(std::remove_if(observations_->begin(), observations_->end(),
                                            [](const auto& e) { return e.second.empty(); }),
                             observations_->end());
        // An empty list is given up, so notifyObservers and observedValuesBefore can stop at their
        // first check.
        if (observations_->empty()) observations_.reset();
    }
    observedKeyPaths_.clear();
}

// Counts registrations and not observers: one added twice for a key gives 2.
std::size_t TQMItem::observerRegistrationCount(const std::shared_ptr<TQMValueObserver>& observer,
                                               const std::string& key) const {
    if (!observations_) return 0;
    std::size_t n = 0;
    for (const auto& [name, registrations] : *observations_) {
        if (name != key) continue;
        for (const auto& o : registrations) n += o.identity == observer.get() ? 1 : 0;
    }
    return n;
}

void TQMItem::notifyObservers(const std::string& key, const fnd::Value& newValue, const fnd::Value& oldValue) const {
    if (!observations_) return;
    // Locking here keeps each observer alive until its call is done and leaves out those already
    // gone. The list is fixed from then on, so an observer removed by an earlier one in the same
    // round is still called.
    std::vector<std::pair<std::shared_ptr<TQMValueObserver>, unsigned>> targets;
    for (const auto& [name, registrations] : *observations_) {
        if (name != key) continue;
        for (const auto& o : registrations) {
            if (auto live = o.observer.lock()) targets.emplace_back(std::move(live), o.options);
        }
    }
    // Called outside the walk: an observer may add or remove observers.
    for (const auto& [observer, options] : targets) {
        // A value the observer didn't ask for in its options arrives as nil.
        observer->observeValueForKey(*this, key,
                                     (options & TQMValueObserver::kObserveNew) ? newValue : fnd::Value(),
                                     (options & TQMValueObserver::kObserveOld) ? oldValue : fnd::Value());
    }
}

// Without observers there is nothing to compare later, and the missing result tells
// reportObservedChanges to do nothing.
std::optional<fnd::Dictionary> TQMItem::observedValuesBefore() const {
    if (!observations_) return std::nullopt;
    fnd::Dictionary values;
    for (const auto& [key, registrations] : *observations_) {
        const auto it = dataDict_.find(key);
        // A missing key is noted as nil, so a value that appears or disappears counts as a change.
        values[key] = it == dataDict_.end() ? fnd::Value() : it->second;
    }
    return values;
}

void TQMItem::reportObservedChanges(const std::optional<fnd::Dictionary>& before) const {
    if (!before || !observations_) return;
    for (const auto& [key, previous] : *before) {
        // Looked up anew for each key, so changes made by an observer called earlier in this loop
        // are taken into account.
        const auto it = dataDict_.find(key);
        const fnd::Value now = it == dataDict_.end() ? fnd::Value() : it->second;
        if (!sameObserverValue(previous, now)) notifyObservers(key, now, previous);
    }
}

}  // namespace tq
