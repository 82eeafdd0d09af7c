#pragma once
// A live, sorted list of the items a Function yields that pass a filter.
// It loads the function as a paged query, collects every page (or the first
// rows up to its row limit), and then
// follows the store's item changes of the function's type and the
// discussion notification ("discussion_message_modified_notification"),
// one row at a time.
//
// Rules a caller keeps:
// - Make it with create(); it registers for changes and starts its first
//   load at once. Both registrations hold the model until destroy().
// - Read count(), array() and itemAtIndex() on the main thread. Every change
//   of the rows and every delegate call runs on the main queue, in queue
//   order; notifications and load results arriving on other threads only
//   read `enabled` and queue blocks.
// - While disabled, changes are dropped, and enabling the model does not
//   reload it: call fetchData() for that.
//
// Rows are ordered by the sort field (nil first when ascending, last when
// descending), ties by client id, so two rows never compare as the same.
// The in-memory filter is TQMFilter::matchesItem, which admits what the same
// filter admits in SQL.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/ObserverToken.h"
#include "foundation/OrderedSet.h"
#include "results/TQKFilteredItemModelDelegate.h"
#include "results/TQMSearchResults.h"
#include "statements/TQMFilter.h"

namespace tq::results {

class TQMSearchResultsCollector;

// Equality of rows follows the item's own: server id, else client id.
struct TQKFilteredItemHash {
    std::size_t operator()(const std::shared_ptr<TQMItem>& item) const { return item ? item->hash() : 0; }
};
struct TQKFilteredItemEqual {
    bool operator()(const std::shared_ptr<TQMItem>& a, const std::shared_ptr<TQMItem>& b) const {
        if (!a || !b) return a == b;
        return a == b || a->isEqual(*b);
    }
};

class TQKFilteredItemModel : public fnd::Object {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;
    using Rows = fnd::OrderedSet<ItemPtr, TQKFilteredItemHash, TQKFilteredItemEqual>;

    static constexpr const char* kDiscussionNotification = "discussion_message_modified_notification";
    static constexpr const char* kDefaultSortField = "h_processedAt";

    // None when neither the function's item type nor "User" has a schema.
    // Without a sort field: the function's "orderedBy", else "h_processedAt";
    // without a direction: descending when the function's "orderedDesc".
    // With a row limit above 0 a load reads only the first rowLimit rows of
    // the function (in the model's order) and asks for no page past them.
    static std::shared_ptr<TQKFilteredItemModel> create(const ItemPtr& function, TQMFilter::Ptr filter,
                                                        bool applyFilterToFunction,
                                                        std::weak_ptr<TQKFilteredItemModelDelegate> delegate,
                                                        std::optional<std::string> sortField = std::nullopt,
                                                        std::optional<bool> sortAscending = std::nullopt,
                                                        std::size_t rowLimit = 0);
    // Makes the name "TQKFilteredItemModel" known to fnd::ClassRegistry; the
    // model itself is only made by create().
    static void registerClasses();

    ~TQKFilteredItemModel() override = default;
    std::string className() const override { return "TQKFilteredItemModel"; }

    // (Re)loads the function's items. A reload's list also removes the rows
    // it no longer holds.
    void fetchData();
    // Ends both registrations; the rows stay.
    void destroy();

    // Rows (main thread).
    std::int64_t count() const { return static_cast<std::int64_t>(sortedData_.count()); }
    std::vector<ItemPtr> array() const { return sortedData_.array(); }
    ItemPtr itemAtIndex(std::int64_t index) const;

    // Owner's settings.
    bool enabled() const { return enabled_.load(); }
    void setEnabled(bool enabled) { enabled_.store(enabled); }
    const std::vector<std::string>& updateFields() const { return updateFields_; }
    void setUpdateFields(std::vector<std::string> fields) { updateFields_ = std::move(fields); }
    std::shared_ptr<TQKFilteredItemModelDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKFilteredItemModelDelegate> delegate) { delegate_ = std::move(delegate); }

    // What the model was made with.
    const std::string& sortField() const { return sortField_; }
    bool sortDesc() const { return sortDesc_; }
    const TQMItemSchemaPtr& schema() const { return schema_; }
    const ItemPtr& function() const { return function_; }

    // Completion of the load's query run; no results: nothing changes.
    // `deletionsBefore` is what loadStarts() answered when the load began: a
    // row deleted after that is not placed from the load's list, which may
    // reach the main queue after the deletion's removal.
    void functionResults(const std::optional<fnd::Error>& error, const std::shared_ptr<TQMSearchResults>& results,
                         std::uint64_t deletionsBefore);
    // One change notification: removals first, then placements, each queued.
    void onObservedChange(const fnd::Value& changes, const fnd::Value& deletions);
    void onItemDelete(const std::string& clientId);
    void onItemUpdate(const ItemPtr& item, bool fireUpdates);
    // Negative when x stands before y.
    int compareItems(const ItemPtr& x, const ItemPtr& y) const;

    TQKFilteredItemModel() = default;  // use create()

  private:
    // The deletions heard so far, noted as the start of a running load.
    std::uint64_t loadStarts();
    void loadEnded(std::uint64_t deletionsBefore);
    bool deletedSince(const std::string& clientId, std::uint64_t deletionsBefore) const;
    void removeNow(const std::string& clientId);
    void placeNow(const ItemPtr& item, bool fireUpdates);
    // The row of the stored item: binary search, then a scan by client id
    // for an item changed in place.
    std::size_t rowOf(const ItemPtr& stored) const;
    std::size_t insertionIndex(const ItemPtr& item) const;
    void insertRow(const ItemPtr& item, std::size_t index);
    // After a reload: the rows whose client id the list does not hold go.
    void removeRowsMissingFrom(const std::vector<ItemPtr>& list);
    void applyDiscussionNotification(const fnd::Value& object);

    TQMFilter::Ptr filter_;
    TQMItemSchemaPtr schema_;
    std::string sortField_;
    bool sortDesc_ = false;
    TQMSchemaField::Comparator sortComparator_;
    Rows sortedData_;
    std::unordered_map<std::string, ItemPtr> dataById_;
    std::optional<fnd::ObserverToken> changeObserver_;
    std::optional<fnd::ObserverToken> changeNotificationObserver_;
    std::shared_ptr<TQMSearchResultsCollector> collector_;
    // Deletions heard (any thread): each client id with the number of the
    // last deletion of it, kept while a load that began before it runs.
    mutable std::mutex deletionsMutex_;
    std::uint64_t deletionsSeen_ = 0;
    std::unordered_map<std::string, std::uint64_t> deletedAt_;
    std::multiset<std::uint64_t> loadsRunning_;
    bool applyFilterToFunction_ = false;
    std::size_t rowLimit_ = 0;  // 0: every row
    ItemPtr function_;
    std::atomic<bool> enabled_{true};
    std::vector<std::string> updateFields_;
    std::weak_ptr<TQKFilteredItemModelDelegate> delegate_;
};

using FilteredItemModel = TQKFilteredItemModel;

}  // namespace tq::results
