/*
 * Gives result classes their shared base: reports to a delegate, a numbered log of row changes,
 * and bulk operations built on single-row ones. A state change or fetch error that finds no able
 * delegate is kept until setDelegate() brings one. Delegate state and the change log have a mutex
 * each, and delegates are called after the lock is released. Most data methods here are fallbacks
 * that report an unsupported operation, so a subclass overrides those it offers.
 */
#include "results/TQMSearchResults.h"

#include <cassert>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/TQCLog.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Text.h"
#include "store/TQMDataManager.h"

namespace tq::results {

std::shared_ptr<TQMSearchResultsDelegate> TQMSearchResults::delegate() const {
    std::lock_guard lock(delegateMutex_);
    // The delegate is held weakly, so this is null once its owner has let it go.
    return delegate_.lock();
}

void TQMSearchResults::setDelegate(const std::shared_ptr<TQMSearchResultsDelegate>& delegate) {
    std::optional<fnd::Error> kept;
    std::optional<StateChange> keptState;
    {
        std::lock_guard lock(delegateMutex_);
        delegate_ = delegate;
        // A kept report is handed over once, and only to a delegate that implements its method;
        // otherwise it stays for a later one.
        if (delegate && delegate->implementsDidChangeState())
            keptState = std::exchange(undeliveredState_, std::nullopt);
        if (delegate && delegate->implementsHandleFetchError())
            kept = std::exchange(undeliveredFetchError_, std::nullopt);
    }
    // Called without the lock, so that the delegate may call back into this object, for example
    // delegate(), without blocking on delegateMutex_.
    if (keptState) delegate->searchResultsDidChangeState(keptState->state, keptState->data, keptState->retry);
    if (kept) delegate->handleFetchErrorFromResults(*this, *kept);
}

void TQMSearchResults::reportStateChange(std::int64_t state, const fnd::Dictionary& data,
                                         std::int64_t retry) {
    std::shared_ptr<TQMSearchResultsDelegate> target;
    {
        std::lock_guard lock(delegateMutex_);
        target = delegate_.lock();
        if (!target || !target->implementsDidChangeState()) {
            // There is room for one state change: a newer one replaces it, so a late delegate
            // hears the latest state and not the history.
            undeliveredState_ = StateChange{state, data, retry};
            return;
        }
    }
    target->searchResultsDidChangeState(state, data, retry);
}

// Works like reportStateChange() with a slot of its own, so a kept error and a kept state do not
// displace each other.
void TQMSearchResults::deliverFetchError(const fnd::Error& error) {
    std::shared_ptr<TQMSearchResultsDelegate> target;
    {
        std::lock_guard lock(delegateMutex_);
        target = delegate_.lock();
        if (!target || !target->implementsHandleFetchError()) {
            undeliveredFetchError_ = error;
            return;
        }
    }
    target->handleFetchErrorFromResults(*this, error);
}

void TQMSearchResults::reportReadRecovered() {
    std::shared_ptr<TQMSearchResultsDelegate> target;
    {
        std::lock_guard lock(delegateMutex_);
        // Drops the kept error even if no delegate is set, or a later delegate would be told of a
        // failure that is already over.
        undeliveredFetchError_.reset();
        target = delegate_.lock();
    }
    if (target && target->implementsReadRecovered()) target->searchResultsReadRecovered(*this);
}

fnd::Error TQMSearchResults::readFailure(const std::string& what) {
    return fnd::Error("TQMSearchResults", 0,
                      fnd::Dictionary{{fnd::Error::kLocalizedDescriptionKey,
                                       fnd::Value("the " + what + " could not be read")}});
}

void TQMSearchResults::reportNewRows() {
    std::shared_ptr<TQMSearchResultsDelegate> target;
    {
        std::lock_guard lock(delegateMutex_);
        undeliveredFetchError_.reset();
        // New rows are not kept for a later delegate as errors are. This flag stays set instead,
        // and hasReportedRows() lets a latecomer find out.
        reportedRows_ = true;
        target = delegate_.lock();
    }
    if (target) target->searchResultsDidAddNewRows(*this);
}

// A subclass that logs its changes must answer true here; until then rowChangesSince() gives
// nullopt whatever was recorded.
bool TQMSearchResults::recordsRowChanges() const { return false; }

// The mark is one number, the position after the last recorded change. Take it together with the
// rows shown, then pass it to rowChangesSince() to learn what followed.
TQMSearchResults::RowChangeMark TQMSearchResults::rowChangeMark() const {
    std::lock_guard lock(rowChangesMutex_);
    return {rowChangesEnd_};
}

// An empty list means nothing has changed since the mark. Nullopt means the changes cannot be
// told, so the caller has to take all rows anew.
std::optional<std::vector<TQMSearchResults::RowChange>> TQMSearchResults::rowChangesSince(
    const RowChangeMark& mark) const {
    if (!recordsRowChanges() || mark.size() != 1) return std::nullopt;
    std::lock_guard lock(rowChangesMutex_);
    // The number of the oldest entry still held. With the end at 10 and 4 entries it is 6: mark 8
    // returns the last two entries, mark 10 returns none, and mark 5 is too old and gives nullopt.
    const std::uint64_t first = rowChangesEnd_ - rowChanges_.size();
    if (mark[0] < rowChangesFloor_ || mark[0] < first || mark[0] > rowChangesEnd_) return std::nullopt;
    return std::vector<RowChange>(rowChanges_.begin() + static_cast<std::ptrdiff_t>(mark[0] - first),
                                  rowChanges_.end());
}

void TQMSearchResults::recordRowChange(std::int64_t row, bool inserted, ItemPtr item) {
    std::lock_guard lock(rowChangesMutex_);
    rowChanges_.push_back(RowChange{row, inserted, std::move(item)});
    ++rowChangesEnd_;
    // Dropping the oldest entry leaves rowChangesEnd_ alone, so the numbers of the others hold and
    // only marks from before the dropped entry become unusable.
    if (rowChanges_.size() > kMaxRowChanges) rowChanges_.pop_front();
}

void TQMSearchResults::recordRowsReplaced() {
    std::lock_guard lock(rowChangesMutex_);
    rowChanges_.clear();
    // The replacement takes a number of its own. With the end at 10 both become 11, so a mark of
    // 10 is refused; without the step it would look as if nothing had changed.
    rowChangesFloor_ = ++rowChangesEnd_;
}

bool TQMSearchResults::hasReportedRows() const {
    std::lock_guard lock(delegateMutex_);
    return reportedRows_;
}

// The assert stops builds that have assertions on. With NDEBUG only the log line remains and the
// caller goes on with the fallback value it returns.
void TQMSearchResults::unsupported(const char* operation) const {
    TQLogWithFlag(kTQCLogFlagError, "%@: unsupported operation %@", className(), std::string(operation));
    assert(false && "unsupported operation");
}

std::int64_t TQMSearchResults::numberOfSections() const {
    unsupported("numberOfSections");
    return 0;
}
std::int64_t TQMSearchResults::count() const {
    unsupported("count");
    return 0;
}
// Not derived from count(): a subclass that overrides one needs to override the other as well.
bool TQMSearchResults::isEmpty() const {
    unsupported("isEmpty");
    return false;
}
TQMSchemaFieldPtr TQMSearchResults::firstSegmentKey() const {
    unsupported("firstSegmentKey");
    return nullptr;
}
fnd::Array TQMSearchResults::sectionKeys() const {
    unsupported("sectionKeys");
    return {};
}
std::int64_t TQMSearchResults::numberOfRowsInSection(std::int64_t) const {
    unsupported("numberOfRowsInSection:");
    return 0;
}
std::optional<std::string> TQMSearchResults::titleForHeaderInSection(std::int64_t) const {
    unsupported("titleForHeaderInSection:");
    return std::nullopt;
}
ItemPtr TQMSearchResults::objectForRowAtIndexPath(const fnd::IndexPath&) {
    unsupported("objectForRowAtIndexPath:");
    return nullptr;
}
std::optional<Items> TQMSearchResults::itemsInSection(std::int64_t) const {
    unsupported("itemsInSection:");
    return std::nullopt;
}
Items TQMSearchResults::items() const {
    unsupported("allItems");
    return {};
}

// Built on items(), so a subclass that overrides items() gets this form too.
fnd::Array TQMSearchResults::allItems() const {
    fnd::Array out;
    for (const auto& item : items()) out.emplace_back(item);
    return out;
}

std::optional<fnd::IndexPath> TQMSearchResults::indexForItem(const TQMItem&) const {
    unsupported("indexForItem:");
    return std::nullopt;
}
std::optional<fnd::IndexPath> TQMSearchResults::indexForItem(const TQMItem&, const std::string&,
                                                             const std::string&) const {
    unsupported("indexForItem:fromField:toField:");
    return std::nullopt;
}
std::optional<fnd::Array> TQMSearchResults::distinctValuesForField(const std::string&) const {
    unsupported("distinctValuesForField:");
    return std::nullopt;
}
bool TQMSearchResults::containsExactItem(const TQMItem&) const {
    unsupported("containsExactItem:");
    return false;
}
void TQMSearchResults::mergeWith(const TQMSearchResults&, std::shared_ptr<TQMDataManager>) {
    unsupported("mergeWith:usingDataManager:");
}
void TQMSearchResults::mergeResultSegmentedByType(const Items&) {
    unsupported("mergeResultSegmentedByType:");
}
void TQMSearchResults::mergeResults(const Items&, TQMSchemaFieldPtr, std::shared_ptr<TQMDataManager>) {
    unsupported("mergeResults:segmentedBy:dataManager:");
}
void TQMSearchResults::removeObjectAtIndexPath(const fnd::IndexPath&) {
    unsupported("removeObjectAtIndexPath:");
}
bool TQMSearchResults::updateResultsWithItems(const Items&) {
    unsupported("updateResultsWithItems:");
    return false;
}
void TQMSearchResults::updateItem(const ItemPtr&, std::uint64_t, const ItemUpdateBlock&) {
    unsupported("updateItem:withOptions:andBlock:");
}
void TQMSearchResults::removeItemByClientId(const std::string&, const IndexPathBlock&) {
    unsupported("removeItemByClientId:withBlock:");
}
bool TQMSearchResults::didReceiveLastPage() const {
    unsupported("didReceiveLastPage");
    return false;
}

// Gives 27 fixed titles, "#" and A to Z, whatever sections exist; sectionForSectionIndexTitle()
// finds the nearest section for a letter that has none.
std::optional<std::vector<std::string>> TQMSearchResults::sectionIndexTitles() const {
    std::vector<std::string> titles{"#"};
    for (char c = 'A'; c <= 'Z'; ++c) titles.emplace_back(1, c);
    return titles;
}

namespace {

// The first UTF-16 unit of the upper-cased text (root locale rules, so no
// Turkish dotless i); none for an empty text.
std::optional<char16_t> firstUpperUnit(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::u16string units = fnd::text::toUtf16(fnd::text::uppercase(text));
    if (units.empty()) return std::nullopt;
    return units.front();
}

}  // namespace

// Compares first letters and expects the section titles in ascending order. With sections A, C and
// F, title "C" gives 1, "D" stops at F and gives the section before it, 1, "Z" gives the last, 2,
// and "#" sorts before A and gives 0.
std::int64_t TQMSearchResults::sectionForSectionIndexTitle(const std::string& title, std::int64_t) const {
    auto wanted = firstUpperUnit(title);
    std::int64_t sections = numberOfSections();
    if (!wanted || sections < 1) return 0;
    std::int64_t last = 0;
    for (std::int64_t i = 0; i < sections; ++i) {
        auto head = firstUpperUnit(titleForHeaderInSection(i).value_or(""));
        // A section without a title has no letter to compare; it is passed over and does not
        // become the fallback.
        if (!head) continue;
        if (*head == *wanted) return i;
        if (*head > *wanted) return i == 0 ? 0 : i - 1;
        last = i;
    }
    return last;
}

// Works in two steps: each item is first offered to updateItem(), then the rows reported as stale
// are re-read from the store in the background. The block is called once, before this method
// returns if nothing needs re-reading or there is no store, otherwise from the completion. Callers
// must cope with both.
void TQMSearchResults::updateItems(const Items& items, std::uint64_t options, const IndexPathsBlock& block) {
    std::map<std::string, fnd::IndexPath> paths;
    std::map<std::string, ItemPtr> stale;
    // Ids to re-read by item type; a second copy of an id is ignored.
    std::map<std::string, std::vector<std::string>> idsByType;
    std::map<std::string, std::set<std::string>> seen;
    std::vector<fnd::IndexPath> changed;

    for (const auto& item : items) {
        updateItem(item, options,
                   [&](const ItemPtr& row, const std::optional<fnd::IndexPath>& path, bool isStale) {
                       if (!row) return;
                       std::string clientId = row->header() ? row->header()->clientId() : std::string();
                       // The last answer for an id counts: a later path replaces the earlier one,
                       // and an answer without a path removes it.
                       if (path)
                           paths[clientId] = *path;
                       else
                           paths.erase(clientId);
                       if (isStale) {
                           // Re-reading goes by client id, so a stale row without one is left as
                           // it is. Past this test the header cannot be null, because the id came
                           // from it.
                           if (clientId.empty()) return;
                           stale[clientId] = row;
                           std::string type = row->header()->type();
                           if (seen[type].insert(clientId).second) idsByType[type].push_back(clientId);
                       } else if (path) {
                           changed.push_back(*path);
                       }
                   });
    }

    auto store = storeForUpdates();
    if (stale.empty() || !store) {
        std::vector<fnd::IndexPath> all;
        // With nothing stale, each row with a path is reported once, in order of client id. Stale
        // rows without a store cannot be refreshed, so only the rows that were already current are
        // reported.
        if (stale.empty()) {
            for (const auto& [id, path] : paths) all.push_back(path);
        } else {
            all = changed;
        }
        if (block) block(all);
        return;
    }

    // Row items are read by the main thread, so the background work only
    // reads and checksums; rows are refreshed by the completion, on this queue.
    std::map<std::string, std::uint64_t> oldSums;
    // Taken before the background read starts, to tell later whether the store's data differs from
    // what the row held.
    for (const auto& [id, row] : stale) oldSums[id] = row->crc32(row->dataDict());

    // items[i] and sums[i] belong together, so both are appended in the same step. The background
    // work fills them and the completion reads them.
    struct Fresh {
        std::vector<ItemPtr> items;
        std::vector<std::uint64_t> sums;
    };
    auto fresh = std::make_shared<Fresh>();
    // The completion is the first argument and the background work the second. Both copy what they
    // need, as the locals here are gone by the time they run.
    store->executeAsynchWithCompletionHandler(
        [stale, oldSums, paths, changed, fresh, block](const fnd::Value&) mutable {
            for (std::size_t i = 0; i < fresh->items.size(); ++i) {
                const ItemPtr& read = fresh->items[i];
                std::string id = read->header()->clientId();
                auto row = stale.find(id);
                if (row == stale.end()) continue;
                // Equal checksums mean the row already has this data; it is neither written nor
                // reported.
                if (fresh->sums[i] == oldSums[id]) continue;
                // The row object is updated in place, so everyone holding its pointer sees the new
                // data. The header is copied so that the row and the item just read do not share
                // one.
                row->second->setHeader(std::make_shared<TQMItemHeader>(*read->header()));
                row->second->setDataDict(read->dataDict());
                auto path = paths.find(id);
                // A row without a known path is still refreshed but cannot be reported.
                if (path != paths.end()) changed.push_back(path->second);
            }
            if (block) block(changed);
        },
        [store, idsByType, fresh]() -> fnd::Value {
            for (const auto& [type, ids] : idsByType) {
                if (ids.empty()) continue;
                auto read = store->itemsOfType(type, ids, true);
                // If a type cannot be read, its rows keep their old data and the other types are
                // still handled.
                if (!read) continue;
                for (const auto& value : *read) {
                    auto item = value.objectAs<TQMItem>();
                    if (!item || !item->header()) continue;
                    fresh->sums.push_back(item->crc32(item->dataDict()));
                    fresh->items.push_back(std::move(item));
                }
            }
            return fnd::Value();
        });
}

// Ids that give no path add nothing to the list. The block is called once at the end, even with an
// empty list, and removeItemByClientId() must answer before it returns, as its block writes to a
// local.
void TQMSearchResults::removeItemsByClientIds(const std::vector<std::string>& clientIds,
                                              const IndexPathsBlock& block) {
    std::vector<fnd::IndexPath> removed;
    for (const auto& id : clientIds) {
        removeItemByClientId(id, [&removed](const std::optional<fnd::IndexPath>& path) {
            if (path) removed.push_back(*path);
        });
    }
    if (block) block(removed);
}

}  // namespace tq::results
