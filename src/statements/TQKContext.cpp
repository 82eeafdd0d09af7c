/*
 * Holds current items by entry name and keeps them current. A background read loads the configured
 * entries, then offers the system user and the user. An offered item is stored under each entry it
 * matches, its related items are offered in the same way, and the store is observed so that a
 * changed item is offered again. Entries must be loaded before items are offered, since matching
 * runs against the loaded list. The add chain, passed by reference through the recursion, is what
 * ends cycles.
 */
#include "statements/TQKContext.h"

#include <algorithm>

#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Text.h"
#include "statements/TQMStatementServices.h"

namespace tq {

namespace {

// Key of the item type observer in observers_, whose other keys are entry names.
constexpr const char* kAllContextEntries = "AllContextEntries";

// The first entry whose name field equals the name (the array lookup the
// configuration screens use, kept local until the shared array helper lands).
std::shared_ptr<TQKContextEntry> contextEntryWithName(
    const std::vector<std::shared_ptr<TQKContextEntry>>& entries, const std::string& name) {
    for (const auto& entry : entries) {
        if (entry->entry() == name) return entry;
    }
    return nullptr;
}

// The key of an item in an add chain: its client id, else its id.
std::string contextChainKey(const TQMItem& item) {
    const auto& header = item.header();
    // Items without a header share the empty key, so within one chain only the first of them
    // counts as new.
    if (!header) return {};
    return header->clientId().empty() ? header->id() : header->clientId();
}

// The type that entries are matched against: the schema's inherited type, else the header's type,
// else empty text.
std::string inheritedTypeOf(const TQMItem& item) {
    if (const auto& schema = item.itemSchema()) return schema->inhereitedType();
    return item.header() ? item.header()->type() : std::string();
}

}  // namespace

std::shared_ptr<TQKContext> TQKContext::context() {
    // Never destroyed: the library's threads may use it past the end of main.
    static std::shared_ptr<TQKContext>& shared = *new std::shared_ptr<TQKContext>();
    static std::once_flag once;
    std::call_once(once, [] {
        // The classes are registered before setup, because setup starts the read that makes
        // ContextEntry items.
        TQKContextEntry::registerClasses();
        shared = std::shared_ptr<TQKContext>(new TQKContext());
        // Not done in the constructor: setup uses weak_from_this, which is empty until a
        // shared_ptr owns the object.
        shared->setup();
    });
    return shared;
}

void TQKContext::resetForTesting() {
    context()->reset();
}

TQKContext::~TQKContext() {
    for (const auto& [name, token] : observers_)
        fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

// Drops the held items but leaves entries_ as it is, so the old list stays in use until the
// background read replaces it. Clearing observers_ does not unregister anything; reset has to
// remove the observers first.
void TQKContext::setup() {
    {
        std::lock_guard lock(mutex_);
        contents_.clear();
        observers_.clear();
    }
    fetchContextEntries();
    std::weak_ptr<TQKContext> weak = weak_from_this();
    // Captures only a weak pointer, so the registration does not keep the context alive and a late
    // callback does nothing.
    const auto token = TQMStatementServices::shared()->observeItemType("ContextEntry", [weak] {
        if (auto self = weak.lock()) self->fetchContextEntries();
    });
    replaceObserver(kAllContextEntries, token);
}

void TQKContext::reset() {
    std::map<std::string, fnd::ObserverToken> observers;
    {
        std::lock_guard lock(mutex_);
        // The tokens are moved out under the lock so that the notification centre can be called
        // without it.
        observers.swap(observers_);
    }
    for (const auto& [name, token] : observers)
        fnd::NotificationCenter::defaultCenter().removeObserver(token);
    setup();
}

void TQKContext::fetchContextEntries() {
    std::weak_ptr<TQKContext> weak = weak_from_this();
    const auto services = TQMStatementServices::shared();
    services->runInBackground([weak, services] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::shared_ptr<TQKContextEntry>> entries;
        for (const auto& value : services->allItemsOfType("ContextEntry", nullptr, true)) {
            if (auto entry = TQKContextEntry::fromItem(value.objectAs<TQMItem>())) entries.push_back(entry);
        }
        {
            std::lock_guard lock(self->mutex_);
            // The new list goes in before the users are offered; otherwise they would be matched
            // against the old or empty list and might be placed nowhere.
            self->entries_ = std::move(entries);
        }
        self->addItem(fnd::Value(services->getSystemUser()));
        // The user comes second, so where both match the same entry the user replaces the system
        // user.
        self->addItem(fnd::Value(services->getUser()));
    });
}

void TQKContext::addItem(const fnd::Value& object) {
    AddChain chain;
    addItem(object, chain);
}

// Each item of a chain posts its own notification, and related items post before the item that
// brought them.
void TQKContext::addItem(const fnd::Value& object, AddChain& chain) {
    if (const auto item = object.objectAs<TQMItem>()) placeItem(item, chain);
    // Announced only now: a listener that reads an entry again on hearing it
    // must find the new item, not the one it replaced.
    fnd::NotificationCenter::defaultCenter().post(kTQKContextItemAdded);
}

void TQKContext::placeItem(const TQMItemPtr& item, AddChain& chain) {
    // Entered before any related item is followed. If a visit names a customer and the customer
    // names the visit, the chain holds the visit, then the customer, and the visit is skipped when
    // it comes up again.
    chain.insert(contextChainKey(*item));
    const auto services = TQMStatementServices::shared();
    std::weak_ptr<TQKContext> weak = weak_from_this();
    for (const auto& entry : entriesForItem(item)) {
        const std::string name = entry->entry();
        {
            std::lock_guard lock(mutex_);
            contents_[name] = item;
        }
        addItemsFromRelatedContexts(entry->relatedContexts(), item, chain);
        // The empty token removes the observer of the item held before, so it is gone before the
        // new item is observed.
        replaceObserver(name, {});
        const auto token = services->observeItem(item, [weak](const TQMItemPtr& changed) {
            // A changed item starts a fresh chain and is matched against the entries again, as its
            // fields may now fit other entries.
            if (auto self = weak.lock()) self->addItem(fnd::Value(changed));
        });
        replaceObserver(name, token);
    }
    const auto& schema = item->itemSchema();
    // Related contexts in the item's own field are followed even when no entry matched it. The
    // schema is asked first, so items without such a field are not read for it.
    if (schema && schema->schemaFieldForField("relatedContexts")) {
        addItemsFromRelatedContexts(
            TQKContextEntry::relatedContextsFromValue(item->valueForKey("relatedContexts")), item, chain);
    }
}

// Takes over the observer kept under a name: the old one is unregistered outside the lock, and a
// token that is not valid ends the work there, which makes the call a plain removal.
void TQKContext::replaceObserver(const std::string& name, const fnd::ObserverToken& token) {
    fnd::ObserverToken previous;
    {
        std::lock_guard lock(mutex_);
        auto it = observers_.find(name);
        if (it != observers_.end()) {
            previous = it->second;
            observers_.erase(it);
        }
    }
    if (previous.isValid()) fnd::NotificationCenter::defaultCenter().removeObserver(previous);
    if (!token.isValid()) return;
    std::lock_guard lock(mutex_);
    observers_[name] = token;
}

void TQKContext::addItemsFromRelatedContexts(const std::vector<std::shared_ptr<TQKRelatedContext>>& related,
                                             const TQMItemPtr& item) {
    AddChain chain;
    // The starting item is in the chain from the outset, so a relationship leading back to it does
    // not offer it again.
    if (item) chain.insert(contextChainKey(*item));
    addItemsFromRelatedContexts(related, item, chain);
}

void TQKContext::addItemsFromRelatedContexts(const std::vector<std::shared_ptr<TQKRelatedContext>>& related,
                                             const TQMItemPtr& item, AddChain& chain) {
    const auto services = TQMStatementServices::shared();
    for (const auto& context : related) {
        TQMItemPtr found;
        // The path wins over the id when both are given; with neither, nothing is found and the
        // element is skipped.
        if (const auto path = context->relationshipPath()) {
            found = services->itemFromRelationship(*path, item);
        } else if (const auto id = context->itemId()) {
            found = services->itemOfTypeWithId(context->itemType().value_or(""), *id);
        }
        // The chain covers the whole traversal, not just the current branch, so an item reachable
        // by two routes is offered once.
        if (!found || chain.count(contextChainKey(*found))) continue;
        addItem(fnd::Value(found), chain);
    }
}

// Looks for an entry of exactly this name, then takes the name as an item type and looks under its
// schema's inherited type. If the schema of "Visit" inherits "Activity", asking for "Visit" finds
// what the entry "Activity" holds.
TQMItemPtr TQKContext::itemForEntryNamed(const std::string& name) const {
    {
        std::lock_guard lock(mutex_);
        if (auto it = contents_.find(name); it != contents_.end()) return it->second;
    }
    // The schema is looked up between two short locks, so the mutex is not held during the store
    // call.
    const auto store = StoreServices::shared();
    const auto schema = store ? store->itemSchemaByNameForItemType(name) : nullptr;
    if (!schema) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = contents_.find(schema->inhereitedType());
    return it == contents_.end() ? nullptr : it->second;
}

void TQKContext::removeItemForEntryNamed(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto entry = contextEntryWithName(entries_, name);
    // A name without a configured entry has nothing to forbid removal, so its item is erased.
    if (entry && entry->disableRemove()) return;
    contents_.erase(name);
}

std::vector<std::shared_ptr<TQKContextEntry>> TQKContext::contextEntries() const {
    std::vector<std::shared_ptr<TQKContextEntry>> listed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (!entry->hidden() && contents_.count(entry->entry())) listed.push_back(entry);
        }
    }
    // Stable, so entries with equal sortOrder keep their configured order.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto& a, const auto& b) { return a->sortOrder() < b->sortOrder(); });
    return listed;
}

fnd::Array TQKContext::itemsOfType(const std::string& type) const {
    fnd::Array items;
    for (const auto& entry : contextEntries()) {
        if (!fnd::text::containsIgnoringCase(entry->itemType(), type)) continue;
        items.push_back(fnd::Value(itemForEntryNamed(entry->entry())));
    }
    return items;
}

fnd::Array TQKContext::allItems() const {
    std::lock_guard lock(mutex_);
    fnd::Array items;
    for (const auto& [name, item] : contents_) items.push_back(fnd::Value(item));
    return items;
}

std::vector<std::shared_ptr<TQKContextEntry>> TQKContext::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::shared_ptr<TQKContextEntry>> TQKContext::entriesForItem(const TQMItemPtr& item) const {
    std::vector<std::shared_ptr<TQKContextEntry>> matching;
    if (!item) return matching;
    // Works on a copy of the list, so fields are read and compared without holding the mutex.
    for (const auto& entry : entries()) {
        if (entryMatchesItem(*entry, *item)) matching.push_back(entry);
    }
    return matching;
}

// All conditions must hold, and an entry without conditions matches each item of its type.
// Dimensions are reduced to their path and enumerations to their element first, because the
// configured values are compared with those and not with objects.
bool TQKContext::entryMatchesItem(const TQKContextEntry& entry, const TQMItem& item) {
    if (!fnd::text::equalsIgnoringCase(entry.itemType(), inheritedTypeOf(item))) return false;
    for (const auto& condition : entry.identifiedBy()) {
        fnd::Value value = item.valueForKey(condition->field());
        if (const auto dimension = value.objectAs<TQMDimension>()) value = fnd::Value(dimension->path());
        if (const auto enumeration = value.objectAs<TQMEnumeration>())
            value = fnd::Value(enumeration->element());
        if (!valueMatchesAnyValuesEntry(value, condition->valueList())) return false;
    }
    return true;
}

bool TQKContext::valueMatchesAnyValuesEntry(const fnd::Value& value, const fnd::Array& values) {
    // An empty list matches nothing, so a condition without values keeps its entry from matching.
    return std::find(values.begin(), values.end(), value) != values.end();
}

std::string TQKContext::description() const {
    std::lock_guard lock(mutex_);
    fnd::Dictionary contents;
    for (const auto& [name, item] : contents_) contents[name] = fnd::Value(item);
    return fnd::Value(contents).description();
}

}  // namespace tq
