/*
 * Keeps a sorted set of rows and a map from client id to item in step, fed by paged loads and by
 * change notifications. Both sources end in blocks on the main queue: placeNow() inserts, moves,
 * refreshes or drops a row, and removeNow() takes one out. Each deletion gets a running number
 * under deletionsMutex_, and each load remembers the number current at its start, so rows read
 * before a deletion are not brought back by it. Rows, map and delegate calls belong to the main
 * queue; the deletion bookkeeping may be touched from other threads.
 */
#include "results/TQKFilteredItemModel.h"

#include <unordered_set>

#include "core/TQCLog.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Console.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "results/TQMSearchResultsCollector.h"
#include "statements/TQMFunction.h"
#include "statements/TQMQueryFilter.h"
#include "store/NotificationCenterTQMExtensions.h"

namespace tq::results {

namespace {

// Missing and explicit null values sort alike.
bool filteredModelNoValue(const fnd::Value& value) { return value.isNil() || value.isNull(); }

std::string filteredModelClientId(const TQMItem& item) { return item.header()->clientId(); }

// Queues even when the caller is already on the main queue, so blocks run in the order they were
// queued and never in the middle of another row change.
void filteredModelOnMain(std::function<void()> block) { fnd::DispatchQueue::main()->async(std::move(block)); }

}  // namespace

void TQKFilteredItemModel::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Made only by create(); the name is known so that lookups by name
        // resolve.
        fnd::ClassRegistry<fnd::Object>::shared().add("TQKFilteredItemModel",
                                                      [] { return std::shared_ptr<fnd::Object>(); });
    });
}

std::shared_ptr<TQKFilteredItemModel> TQKFilteredItemModel::create(
    const ItemPtr& function, TQMFilter::Ptr filter, bool applyFilterToFunction,
    std::weak_ptr<TQKFilteredItemModelDelegate> delegate, std::optional<std::string> sortField,
    std::optional<bool> sortAscending, std::size_t rowLimit) {
    auto model = std::make_shared<TQKFilteredItemModel>();
    model->function_ = function;
    model->rowLimit_ = rowLimit;
    model->filter_ = std::move(filter);
    model->applyFilterToFunction_ = applyFilterToFunction;
    model->delegate_ = std::move(delegate);

    const auto store = StoreServices::shared();
    // The typed copy supplies the item type and the default order; function_ keeps the item as
    // passed, and that one is run by fetchData().
    auto typed = function ? TQMFunction::functionCopy(function) : nullptr;
    const std::string itemType = typed ? typed->itemType() : std::string();
    model->schema_ = store ? store->itemSchemaByNameForItemType(itemType) : nullptr;
    if (!model->schema_) {
        fnd::Console::standardOutput(
            "no valid item type found on function schema! this is a serious configuration error!");
        model->schema_ = store ? store->itemSchemaByNameForItemType("User") : nullptr;
    }
    if (!model->schema_) {
        TQLogWithFlag(kTQCLogFlagError,
                      "TQKFilteredItemModel: neither \"%@\" nor \"User\" has a schema; no model is made", itemType);
        return nullptr;
    }

    if (sortField && !sortField->empty()) model->sortField_ = *sortField;
    else if (typed && !typed->orderedBy().empty()) model->sortField_ = typed->orderedBy();
    else model->sortField_ = kDefaultSortField;
    // An explicit direction wins: sortAscending false gives a descending model whatever the
    // function says. With neither a direction nor a function the order is ascending.
    model->sortDesc_ = sortAscending ? !*sortAscending : (typed && typed->orderedDesc());
    // A sort field the schema does not know is compared as a date.
    const auto field = model->schema_->schemaFieldForField(model->sortField_);
    model->sortComparator_ = field ? field->comparatorForType() : TQMSchemaField::comparatorForType("date");

    // The registrations hold the model until destroy().
    model->changeObserver_ = NotificationCenterTQMExtensions::addObserverForItemType(
        model->schema_->type(),
        [model](const fnd::Value& changed, const fnd::Value& deleted) { model->onObservedChange(changed, deleted); });
    model->changeNotificationObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        kDiscussionNotification, fnd::Value(), nullptr,
        [model](const fnd::Notification& note) { model->applyDiscussionNotification(note.object); });
    // The first load starts after both registrations, so a deletion announced while it runs is
    // heard and numbered.
    model->fetchData();
    return model;
}

TQKFilteredItemModel::ItemPtr TQKFilteredItemModel::itemAtIndex(std::int64_t index) const {
    if (index < 0 || index >= count()) return nullptr;
    return sortedData_[static_cast<std::size_t>(index)];
}

void TQKFilteredItemModel::destroy() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The exchange empties the stored token before the observer is removed, so a second destroy()
    // does nothing. Removing an observer also lets go of the strong model pointer its block
    // captured.
    if (changeObserver_) center.removeObserver(*std::exchange(changeObserver_, std::nullopt));
    if (changeNotificationObserver_) center.removeObserver(*std::exchange(changeNotificationObserver_, std::nullopt));
}

// ---- Loading ----------------------------------------------------------------------------

void TQKFilteredItemModel::fetchData() {
    if (!function_) return;
    std::shared_ptr<TQMQueryFilter> queryFilter;
    // Narrowing the query only saves reading rows: placeNow() tests each item against the filter
    // in either case.
    if (applyFilterToFunction_ && filter_) queryFilter = TQMQueryFilter::withFilter(filter_);
    auto self = std::static_pointer_cast<TQKFilteredItemModel>(shared_from_this());
    // Taken before the query starts, so a deletion heard while it runs gets a higher number than
    // this one.
    const std::uint64_t deletionsBefore = loadStarts();
    // The model orders its rows itself; the query's direction only orders the
    // list the owner gets with didUpdateData.
    TQMFunction::performPaginatedFunction(
        function_, sortField_, !sortDesc_, queryFilter,
        [self, deletionsBefore](const std::optional<fnd::Error>& error, const TQMFunction::Results& results) {
            // Results of another kind become null here, which functionResults() treats as a load
            // without results.
            self->functionResults(error, std::dynamic_pointer_cast<TQMSearchResults>(results), deletionsBefore);
        });
}

std::uint64_t TQKFilteredItemModel::loadStarts() {
    std::lock_guard lock(deletionsMutex_);
    const std::uint64_t now = deletionsSeen_;
    // A multiset, because two loads may start with no deletion between them and so share a number.
    loadsRunning_.insert(now);
    return now;
}

void TQKFilteredItemModel::loadEnded(std::uint64_t deletionsBefore) {
    std::lock_guard lock(deletionsMutex_);
    // Erasing by iterator takes out one entry. If two loads began at 3, the first to end leaves
    // the other's 3 in place.
    if (const auto found = loadsRunning_.find(deletionsBefore); found != loadsRunning_.end())
        loadsRunning_.erase(found);
    // Deletions no running load began before are of no more use.
    const std::uint64_t oldest = loadsRunning_.empty() ? deletionsSeen_ : *loadsRunning_.begin();
    // With loads running from 3 and 7, deletions numbered up to 3 are dropped, while number 5
    // stays because the load from 3 still needs it. With no load running, the limit is the latest
    // number and the map empties.
    std::erase_if(deletedAt_, [oldest](const auto& entry) { return entry.second <= oldest; });
}

bool TQKFilteredItemModel::deletedSince(const std::string& clientId, std::uint64_t deletionsBefore) const {
    std::lock_guard lock(deletionsMutex_);
    const auto found = deletedAt_.find(clientId);
    // Strictly greater: a load begun at 4 already read past deletion 4, while deletion 5 came
    // after its start and blocks the row.
    return found != deletedAt_.end() && found->second > deletionsBefore;
}

// The error itself is not looked at; missing results alone end the load, leaving the rows as they
// are and the owner untold.
void TQKFilteredItemModel::functionResults(const std::optional<fnd::Error>&,
                                           const std::shared_ptr<TQMSearchResults>& results,
                                           std::uint64_t deletionsBefore) {
    if (!results) {
        loadEnded(deletionsBefore);
        return;
    }
    // The model holds the collector, so the callback takes a weak pointer to avoid the two keeping
    // each other alive.
    std::weak_ptr<TQKFilteredItemModel> weak = std::static_pointer_cast<TQKFilteredItemModel>(shared_from_this());
    // The collector may hear more than one failure of a load (a page and
    // its count); the owner is told of it once.
    auto failureTold = std::make_shared<std::atomic<bool>>(false);
    collector_ = TQMSearchResultsCollector::collect(
        results, [weak, deletionsBefore, failureTold](TQMSearchResultsCollector&, const std::optional<Items>& collected) {
            auto self = weak.lock();
            if (!self) return;
            // exchange() answers the previous value, so the first failure passes and later ones
            // stop here. A delivered list does not touch the flag.
            if (!collected && failureTold->exchange(true)) return;
            const Items list = collected.value_or(Items{});
            // The list was read before any deletion heard since the load
            // began, though it may reach the main queue after that deletion's
            // removal: a row deleted since is not placed again.
            for (const auto& item : list)
                if (item)
                    filteredModelOnMain([self, item, deletionsBefore] {
                        if (!self->deletedSince(filteredModelClientId(*item), deletionsBefore))
                            self->placeNow(item, false);
                    });
            const bool complete = collected.has_value();
            // Queued behind the row blocks above, so it runs once they have finished. The load
            // must not be marked ended sooner, since that could discard the deletion numbers those
            // blocks check.
            filteredModelOnMain([self, list, complete, deletionsBefore] {
                self->loadEnded(deletionsBefore);
                // A failed load removes nothing; a delivered list is the truth.
                if (complete) self->removeRowsMissingFrom(list);
                const auto owner = self->delegate();
                if (!owner) return;
                // The owner gets the list as loaded, in the query's order and before the in-memory
                // filter, so it can differ from array(). After a failure it is empty, and
                // didFailToLoad() follows.
                owner->didUpdateData(list);
                if (self->count() > 0 && owner->implementsShouldScrollToIndex())
                    owner->shouldScrollToIndex(self->count() - 1);
                if (!complete) owner->didFailToLoad();
            });
        },
        rowLimit_ > 0 ? rowLimit_ : TQMSearchResultsCollector::kNoRowLimit, {});
}

void TQKFilteredItemModel::removeRowsMissingFrom(const std::vector<ItemPtr>& list) {
    std::unordered_set<std::string> kept;
    kept.reserve(list.size());
    // Ids are gathered whether or not the item passes the filter; placeNow() has already dealt
    // with those that do not.
    for (const auto& item : list)
        if (item) kept.insert(filteredModelClientId(*item));
    // From the last row up, so the announced rows stay valid for the owner.
    for (std::size_t row = sortedData_.count(); row-- > 0;) {
        const ItemPtr item = sortedData_[row];
        const std::string id = filteredModelClientId(*item);
        if (kept.count(id)) continue;
        dataById_.erase(id);
        sortedData_.removeAt(row);
        // Told after the removal, so count() already excludes the row. If rows 1 and 3 go, the
        // owner hears 3 and then 1, and both indexes are right when heard.
        if (const auto owner = delegate()) owner->didRemoveItem(item, static_cast<std::int64_t>(row));
    }
}

// ---- Change sources ---------------------------------------------------------------------

void TQKFilteredItemModel::applyDiscussionNotification(const fnd::Value& object) {
    // The payload is checked in full before anything is applied: one entry of the wrong type drops
    // the whole notification. Either set may be absent.
    if (!object.isDictionary()) return;
    const fnd::Value& changeSet = object["changeSet"];
    const fnd::Value& deleteSet = object["deleteSet"];
    if (!changeSet.isNil()) {
        if (!changeSet.isDictionary()) return;
        for (const auto& [key, value] : changeSet.dictionary())
            if (!value.objectAs<TQMItem>()) return;
    }
    if (!deleteSet.isNil()) {
        if (!deleteSet.isArray()) return;
        for (const auto& value : deleteSet.array())
            if (!value.isString()) return;
    }
    onObservedChange(changeSet, deleteSet);
}

void TQKFilteredItemModel::onObservedChange(const fnd::Value& changes, const fnd::Value& deletions) {
    // Checked when the change arrives, not when its blocks run: disabling the model does not
    // recall blocks already queued.
    if (!enabled()) return;
    // Removals are queued first, so an item named in both sets is taken out and then placed again
    // if it passes the filter.
    if (deletions.isArray())
        for (const auto& id : deletions.array()) onItemDelete(id.stringValue());
    if (changes.isDictionary())
        for (const auto& [key, value] : changes.dictionary())
            if (auto item = value.objectAs<TQMItem>()) onItemUpdate(item, true);
}

void TQKFilteredItemModel::onItemDelete(const std::string& clientId) {
    {
        // Noted before its removal is queued, so a load's list queued after
        // the removal knows it (see functionResults).
        std::lock_guard lock(deletionsMutex_);
        // Numbers start at 1, so the first deletion counts as later than a load that began at 0. A
        // repeated deletion of the same id overwrites its number with the higher one.
        deletedAt_[clientId] = ++deletionsSeen_;
    }
    auto self = std::static_pointer_cast<TQKFilteredItemModel>(shared_from_this());
    filteredModelOnMain([self, clientId] { self->removeNow(clientId); });
}

void TQKFilteredItemModel::onItemUpdate(const ItemPtr& item, bool fireUpdates) {
    if (!item) return;
    auto self = std::static_pointer_cast<TQKFilteredItemModel>(shared_from_this());
    filteredModelOnMain([self, item, fireUpdates] { self->placeNow(item, fireUpdates); });
}

// ---- Rows (main queue) ------------------------------------------------------------------

void TQKFilteredItemModel::removeNow(const std::string& clientId) {
    const auto found = dataById_.find(clientId);
    if (found == dataById_.end()) return;
    // Copied out before the map entry is erased, as the owner is handed this item afterwards.
    const ItemPtr stored = found->second;
    const std::size_t row = rowOf(stored);
    dataById_.erase(found);
    if (row == fnd::kNotFound) return;
    sortedData_.removeAt(row);
    if (const auto owner = delegate()) owner->didRemoveItem(stored, static_cast<std::int64_t>(row));
}

// Handles one item according to whether its client id already has a row and whether it passes the
// filter. Neither: nothing happens. Row only: the row goes. Filter only: it is inserted. Both: it
// is replaced, and moved if its sort values changed.
void TQKFilteredItemModel::placeNow(const ItemPtr& item, bool fireUpdates) {
    const std::string clientId = filteredModelClientId(*item);
    std::size_t row = fnd::kNotFound;
    if (const auto found = dataById_.find(clientId); found != dataById_.end()) row = rowOf(found->second);
    const bool held = row != fnd::kNotFound;
    const bool matches = !filter_ || filter_->matchesItem(*item);
    const auto owner = delegate();

    if (!held && !matches) return;
    if (held && !matches) {
        dataById_.erase(clientId);
        sortedData_.removeAt(row);
        if (owner) owner->didRemoveItem(item, static_cast<std::int64_t>(row));
        return;
    }
    // The old row leaves before the search, so target counts positions without it. With rows A, B,
    // C and A now sorting last, the search sees B, C and gives 2: the owner hears a removal at 0
    // and an insertion at 2.
    if (held) sortedData_.removeAt(row);
    const std::size_t target = insertionIndex(item);
    if (held && fireUpdates && target != row && owner) {
        // A moved row: out at its old place, in at its new one.
        dataById_.erase(clientId);
        owner->didRemoveItem(item, static_cast<std::int64_t>(row));
    }
    insertRow(item, target);
    // Loads pass false: their rows are placed silently and the owner learns of them together
    // through didUpdateData().
    if (!fireUpdates || !owner) return;
    if (held && target == row) owner->didUpdateItem(item, static_cast<std::int64_t>(target));
    else owner->didInsertItem(item, static_cast<std::int64_t>(target));
}

// The search relies on the rows being in order, which an item changed in place can break, so its
// hit is accepted only if the client id matches.
std::size_t TQKFilteredItemModel::rowOf(const ItemPtr& stored) const {
    auto compare = [this](const ItemPtr& a, const ItemPtr& b) { return compareItems(a, b); };
    const std::size_t found =
        sortedData_.indexOfSorted(stored, fnd::Range{0, sortedData_.count()}, compare, fnd::SortedSearch::FirstEqual);
    const std::string id = filteredModelClientId(*stored);
    if (found != fnd::kNotFound && filteredModelClientId(*sortedData_[found]) == id) return found;
    // The stored item was changed in place and no longer sits where its
    // values say.
    for (std::size_t row = 0; row < sortedData_.count(); ++row)
        if (filteredModelClientId(*sortedData_[row]) == id) return row;
    return fnd::kNotFound;
}

// Gives the place that keeps the rows sorted; the item's own old row must already be out.
std::size_t TQKFilteredItemModel::insertionIndex(const ItemPtr& item) const {
    auto compare = [this](const ItemPtr& a, const ItemPtr& b) { return compareItems(a, b); };
    return sortedData_.indexOfSorted(item, fnd::Range{0, sortedData_.count()}, compare,
                                     fnd::SortedSearch::InsertionIndex);
}

// Set and map are written together, so that each id in the map leads to the item shown in its row.
void TQKFilteredItemModel::insertRow(const ItemPtr& item, std::size_t index) {
    sortedData_.insert(item, index);
    dataById_[filteredModelClientId(*item)] = item;
}

int TQKFilteredItemModel::compareItems(const ItemPtr& x, const ItemPtr& y) const {
    if (!x || !y) return 0;
    // Descending order swaps the operands instead of negating the result, so missing values and
    // the client id tie-break turn round too. For x = 3 and y = 5, a is 5 and b is 3, the order is
    // 1, and x stands after y.
    const ItemPtr& a = sortDesc_ ? y : x;
    const ItemPtr& b = sortDesc_ ? x : y;
    const fnd::Value va = a->valueForKey(sortField_);
    const fnd::Value vb = b->valueForKey(sortField_);
    int order = 0;
    const bool noA = filteredModelNoValue(va), noB = filteredModelNoValue(vb);
    if (noA && noB) order = 0;
    else if (noA) order = -1;
    else if (noB) order = 1;
    else order = sortComparator_ ? sortComparator_(va, vb) : 0;
    // Reduces whatever size the field comparator returns to -1 or 1.
    if (order != 0) return order < 0 ? -1 : 1;
    // Equal values fall back to the client id, which gives such rows a fixed order and lets the
    // binary search in rowOf() single one out.
    const std::string ca = filteredModelClientId(*a), cb = filteredModelClientId(*b);
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

}  // namespace tq::results
