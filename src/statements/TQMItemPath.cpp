/*
 * Holds an ordered list of items whose last element is the current one, and keeps it in step with
 * item-change notifications. The factories drop nulls, fill the list and then subscribe; a
 * notification later replaces or removes held items. One mutex guards both the list and the
 * callback: mutators edit under it, release it, and then report a code through tell. A copy shares
 * the items but has its own list and subscription, and no callback.
 */
#include "statements/TQMItemPath.h"

#include <algorithm>
#include <mutex>

#include "datamodel/StoreServices.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/ClassRegistry.h"

namespace tq {

namespace {
constexpr const char* kItemsChangeNotification = "TQMItemsChangeNotification";
// Codes handed to the path-changed callback; itemsChanged uses 0 for nothing to report.
constexpr int kAdded = 1;
constexpr int kReplaced = 2;
constexpr int kRemoved = 3;

// A null matches nothing, not even another null.
bool sameIdentity(const TQMItemPtr& a, const TQMItemPtr& b) {
    return a && b && (a == b || a->isEqual(*b));
}

}  // namespace

std::shared_ptr<TQMItemPath> TQMItemPath::path() {
    return pathWithArray({});
}

std::shared_ptr<TQMItemPath> TQMItemPath::pathWithArray(const std::vector<TQMItemPtr>& items) {
    auto made = std::make_shared<TQMItemPath>();
    std::vector<TQMItemPtr> kept;
    for (const auto& item : items) {
        if (item) kept.push_back(item);
    }
    // Filled before subscribing; the other way round, this call could overwrite a change that a
    // notification had just made.
    made->setItems(std::move(kept));
    made->startObserving();
    return made;
}

std::shared_ptr<TQMItemPath> TQMItemPath::pathWithItem(const TQMItemPtr& item) {
    return pathWithArray(item ? std::vector<TQMItemPtr>{item} : std::vector<TQMItemPtr>{});
}

TQMItemPath::~TQMItemPath() {
    // A path that came neither from a factory nor from decoding has no subscription to remove.
    if (observing_) fnd::NotificationCenter::defaultCenter().removeObserver(token_);
}

void TQMItemPath::startObserving() {
    // The observer holds the path weakly. A strong reference would keep the path alive through the
    // notification centre, and the destructor that unsubscribes would not run. shared_from_this
    // also needs a shared_ptr owner to exist already, so this cannot move into the constructor.
    std::weak_ptr<TQMItemPath> weak = std::static_pointer_cast<TQMItemPath>(shared_from_this());
    token_ = fnd::NotificationCenter::defaultCenter().addObserver(
        kItemsChangeNotification, fnd::Value(), nullptr, [weak](const fnd::Notification& n) {
            if (auto self = weak.lock()) self->itemsChanged(n.object);
        });
    observing_ = true;
}

void TQMItemPath::tell(int code) const {
    PathChanged callback;
    {
        // Copied under the lock and called after its release, so the callback may read or change
        // the path. A callback replaced on another thread just after the copy still receives this
        // one call.
        std::lock_guard lock(mutex_);
        callback = pathChanged_;
    }
    if (callback) callback(code);
}

void TQMItemPath::setPathChanged(PathChanged callback) {
    std::lock_guard lock(mutex_);
    pathChanged_ = std::move(callback);
}

void TQMItemPath::addItem(const TQMItemPtr& item) {
    if (!item) return;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(item);
    }
    tell(kAdded);
}

void TQMItemPath::insertItemBeforeFirstItem(const TQMItemPtr& item) {
    if (!item) return;
    {
        std::lock_guard lock(mutex_);
        items_.insert(items_.begin(), item);
    }
    tell(kAdded);
}

std::shared_ptr<TQMItemPath> TQMItemPath::stackItem(const TQMItemPtr& item) const {
    auto stacked = copy();
    if (item) {
        // The copy is already subscribed, so a notification on another thread may reach it before
        // this push.
        std::lock_guard lock(stacked->mutex_);
        stacked->items_.push_back(item);
    }
    return stacked;
}

void TQMItemPath::pop() {
    {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return;
        items_.pop_back();
    }
    // Listeners get the same code as for a replacement; an already empty path reports nothing.
    tell(kReplaced);
}

void TQMItemPath::replaceItemAtIndex(std::size_t index, const TQMItemPtr& item) {
    if (!item) return;
    {
        std::lock_guard lock(mutex_);
        // An index equal to the size appends: with two items, 2 adds a third, while 3 is ignored
        // without a callback. The append is reported as kReplaced too.
        if (index > items_.size()) return;
        if (index == items_.size()) {
            items_.push_back(item);
        } else {
            items_[index] = item;
        }
    }
    tell(kReplaced);
}

void TQMItemPath::removeLastOccuranceOfType(const std::string& type) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(items_.rbegin(), items_.rend(),
                               [&](const TQMItemPtr& item) { return item->header()->type() == type; });
        if (it == items_.rend()) return;
        // base() of a reverse iterator points one past its element, so it is advanced first.
        // Removing type A from [A, B, A, C] finds index 2 and leaves [A, B, C].
        items_.erase(std::next(it).base());
    }
    tell(kRemoved);
}

void TQMItemPath::addOrReplaceItemById(const TQMItemPtr& item) {
    if (!item) return;
    int code = kAdded;
    {
        std::lock_guard lock(mutex_);
        const std::string clientId = item->header()->clientId();
        // Searched from the end: when several items share the client id, the last one is replaced
        // where it stands and the others stay.
        auto it = std::find_if(items_.rbegin(), items_.rend(), [&](const TQMItemPtr& each) {
            return each->header()->clientId() == clientId;
        });
        if (it != items_.rend()) {
            *it = item;
            code = kReplaced;
        } else {
            items_.push_back(item);
        }
    }
    tell(code);
}

void TQMItemPath::addOrMoveItemToEndOfPathById(const TQMItemPtr& item) {
    if (!item) return;
    {
        std::lock_guard lock(mutex_);
        const std::string clientId = item->header()->clientId();
        auto it = std::find_if(items_.rbegin(), items_.rend(), [&](const TQMItemPtr& each) {
            return each->header()->clientId() == clientId;
        });
        // The old entry must go before the append, or the search would find the new one. Moving b
        // in [a, b, c] gives [a, c, b], and a move is reported as kAdded as well.
        if (it != items_.rend()) items_.erase(std::next(it).base());
        items_.push_back(item);
    }
    tell(kAdded);
}

void TQMItemPath::addOrReplaceNearestOccuranceOfItem(const TQMItemPtr& item) {
    if (!item) return;
    int code = kAdded;
    {
        std::lock_guard lock(mutex_);
        const std::string type = item->header()->type();
        // Matches on type, not client id: in a path of Project p1, Task t1, Note n1, passing Task
        // t2 replaces t1 and leaves n1 after it.
        auto it = std::find_if(items_.rbegin(), items_.rend(),
                               [&](const TQMItemPtr& each) { return each->header()->type() == type; });
        if (it != items_.rend()) {
            *it = item;
            code = kReplaced;
        } else {
            items_.push_back(item);
        }
    }
    tell(code);
}

std::vector<TQMItemPtr> TQMItemPath::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

// Fires no callback and does not filter nulls. Other methods dereference each held item unchecked,
// so the caller must pass none.
void TQMItemPath::setItems(std::vector<TQMItemPtr> items) {
    std::lock_guard lock(mutex_);
    items_ = std::move(items);
}

TQMItemPtr TQMItemPath::currentItem() const {
    std::lock_guard lock(mutex_);
    return items_.empty() ? nullptr : items_.back();
}

std::size_t TQMItemPath::count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

TQMItemPtr TQMItemPath::itemForIndex(long index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

long TQMItemPath::indexOfLastItemOfType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    // The test comes before the decrement, so index 0 is visited and the unsigned counter does not
    // wrap into the loop body; an empty list is skipped.
    for (std::size_t i = items_.size(); i-- > 0;) {
        if (items_[i]->header()->type() == type) return static_cast<long>(i);
    }
    return -1;
}

TQMItemPtr TQMItemPath::lastItemOfType(const std::string& type) const {
    long index = indexOfLastItemOfType(type);
    return index < 0 ? nullptr : itemForIndex(index);
}

fnd::Dictionary TQMItemPath::relationshipsDict() const {
    fnd::Dictionary dict;
    // Later items overwrite earlier ones of the same type, so each type maps to its occurrence
    // nearest the end.
    for (const auto& item : items()) dict[item->header()->type()] = fnd::Value(item);
    return dict;
}

std::string TQMItemPath::url() const {
    std::string out;
    for (const auto& item : items()) {
        // Types Project and Task give Project/Task, with no leading slash; an empty path gives an
        // empty string.
        if (!out.empty()) out += "/";
        out += item->header()->type();
    }
    return out;
}

std::shared_ptr<TQMItemPath> TQMItemPath::copy() const {
    return pathWithArray(items());
}

// Reads {"changes": {type: {clientId: item}}, "deletes": {type: [clientId]}}. Changes go first, so
// an item named in both is replaced and then judged for deletion by its replacement's header. At
// most one callback follows, and kRemoved wins over kReplaced.
void TQMItemPath::itemsChanged(const fnd::Value& object) {
    if (!object.isDictionary()) return;
    const fnd::Value& changes = object["changes"];
    const fnd::Value& deletes = object["deletes"];
    int code = 0;
    {
        std::lock_guard lock(mutex_);
        if (changes.isDictionary()) {
            // The walk uses a copy because items_ is rewritten meanwhile; the copy also keeps each
            // old item alive for the identity comparison.
            const std::vector<TQMItemPtr> snapshot = items_;
            for (std::size_t i = snapshot.size(); i-- > 0;) {
                const TQMItemPtr& onPath = snapshot[i];
                const fnd::Value& ofType = changes[onPath->header()->type()];
                if (!ofType.isDictionary()) continue;
                const std::string clientId = onPath->header()->clientId();
                if (clientId.empty() || !ofType.contains(clientId)) continue;
                auto replacement = ofType[clientId].objectAs<TQMItem>();
                if (!replacement) continue;
                // The item's position: the first one holding its identity.
                auto at = std::find_if(items_.begin(), items_.end(),
                                       [&](const TQMItemPtr& each) { return sameIdentity(each, onPath); });
                if (at == items_.end()) continue;
                *at = replacement;
                code = kReplaced;
            }
        }
        if (deletes.isDictionary()) {
            const std::vector<TQMItemPtr> snapshot = items_;
            for (std::size_t i = snapshot.size(); i-- > 0;) {
                const TQMItemPtr& onPath = snapshot[i];
                const fnd::Value& deleted = deletes[onPath->header()->type()];
                if (!deleted.isArray()) continue;
                const fnd::Value clientId(onPath->header()->clientId());
                if (std::find(deleted.array().begin(), deleted.array().end(), clientId) ==
                    deleted.array().end()) {
                    continue;
                }
                auto before = items_.size();
                // Drops every equal entry at once, so a later visit to a duplicate may remove
                // nothing; the size check keeps code truthful.
                std::erase_if(items_, [&](const TQMItemPtr& each) { return sameIdentity(each, onPath); });
                if (items_.size() != before) code = kRemoved;
            }
        }
    }
    if (code != 0) tell(code);
}

void TQMItemPath::encodeWithCoder(fnd::ArchiveEncoder& coder) const {
    fnd::Array list;
    for (const auto& item : items()) list.push_back(item->toJSONSeralizableObject());
    coder.encode("items", fnd::Value(std::move(list)));
}

bool TQMItemPath::initWithCoder(const fnd::ArchiveDecoder& coder) {
    const fnd::Value& list = coder.decode("items");
    std::vector<TQMItemPtr> decoded;
    if (list.isArray()) {
        // Without a store, or without an array under items, the path decodes as empty and still
        // reports success.
        if (auto store = StoreServices::shared()) {
            for (const auto& value : store->itemInstancesForItemDictionaries(list.array())) {
                if (auto item = value.objectAs<TQMItem>()) decoded.push_back(item);
            }
        }
    }
    setItems(std::move(decoded));
    // Decoding into a path that already observes must not subscribe again: token_ holds one
    // subscription, and the destructor removes just that one.
    if (!observing_) startObserving();
    return true;
}

void TQMItemPath::registerArchivableClasses() {
    static std::once_flag once;
    // The static initialiser below and any other caller may both get here; the class is added
    // once.
    std::call_once(once, [] { fnd::ClassRegistry<fnd::Object>::shared().add<TQMItemPath>("TQMItemPath"); });
}

namespace {
// Saved paths must decode before anyone thinks to register the class.
const bool kRegistered = (TQMItemPath::registerArchivableClasses(), true);
}  // namespace

std::string TQMItemPath::description() const {
    std::string out = "(";
    bool first = true;
    for (const auto& item : items()) {
        // Each item goes on its own indented line, with the comma placed before every item but the
        // first.
        out += (first ? "\n    " : ",\n    ") + item->description();
        first = false;
    }
    return out + "\n)";
}

}  // namespace tq
