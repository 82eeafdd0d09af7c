#pragma once
// The base of every result-set kind: a sequence of sections, each a sequence
// of rows, each row an item. Screens read only this interface and never know
// where the rows live.
//
// A kind overrides the operations it supports. Asking a kind for an operation
// it does not support is a programming error: debug and test builds stop at an
// assertion; release builds log "<class>: unsupported operation <name>" and
// answer 0, nothing or false. No exception leaves any operation.
//
// The base answers the alphabetic index bar and its lookup, the bulk update
// and the bulk removal (both built on the per-item operations of the kind).
//
// Every kind answers didReceiveLastPage() and tells its delegate of rows and
// failures only through reportNewRows() and deliverFetchError(), so a
// delegate set late (a result starts fetching when it is made, before anyone
// can be its delegate) misses nothing, whatever the kind:
// - rows reported before it show in hasReportedRows(), and a result whose
//   rows are all in answers didReceiveLastPage() true: it reads them itself;
// - a failure reported before it, with no rows reported (nor a read
//   recovered, reportReadRecovered()) since, is handed to it from inside
//   setDelegate() when it handles fetch errors;
// - the last state change (of the server kinds) that no delegate wanted is
//   handed to it from inside setDelegate(), before a kept failure, when it
//   follows state changes;
// - everything reported after it reaches it, once per report.
// What each kind means by complete: the static and dynamic kinds hold every
// row when made; the HTTP kind once its answer is read (never after a failed
// fetch); the filtered-model kind once its model's load has ended (a failed
// load ends it without rows); the aggregated kind when every member is; the
// paged, online and real-time kinds once their last page is in. A complete
// answer of no rows is reported as new rows like any other.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "datamodel/TQMSearchResultsProtocol.h"
#include "foundation/Error.h"
#include "foundation/IndexPath.h"
#include "results/TQMSearchResultsDelegate.h"

namespace fnd {
class DispatchQueue;
}

namespace tq {
class TQMDataManager;
}

namespace tq::results {

using ItemPtr = std::shared_ptr<TQMItem>;
using Items = std::vector<ItemPtr>;

// A segment field with this name asks for sections by the first letter of
// the ordering column.
inline constexpr const char* kSpecialLetterSegment = "SPECIAL_LETTER_SEGMENT";
// The key of the NULL section in the paged kinds, where NULL cannot be a key.
inline constexpr const char* kSpecialNullSection = "---@@@%%%SPECIAL_NULL_SECTION%%%@@@---";

class TQMSearchResults : public TQMSearchResultsProtocol,
                         public std::enable_shared_from_this<TQMSearchResults> {
  public:
    // (row item, its index path or none, whether it must be re-read from the store)
    using ItemUpdateBlock =
        std::function<void(const ItemPtr& row, const std::optional<fnd::IndexPath>& path, bool stale)>;
    using IndexPathsBlock = std::function<void(const std::vector<fnd::IndexPath>& paths)>;
    using IndexPathBlock = std::function<void(const std::optional<fnd::IndexPath>& path)>;

    ~TQMSearchResults() override = default;

    // The kind's name, for reports of unsupported operations.
    virtual std::string className() const { return "TQMSearchResults"; }

    // Shape.
    virtual std::int64_t numberOfSections() const;
    virtual std::int64_t count() const;
    virtual bool isEmpty() const;
    virtual TQMSchemaFieldPtr firstSegmentKey() const;
    virtual fnd::Array sectionKeys() const;
    virtual std::int64_t numberOfRowsInSection(std::int64_t section) const;
    virtual std::optional<std::string> titleForHeaderInSection(std::int64_t section) const;

    // Rows.
    virtual ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path);
    virtual std::optional<Items> itemsInSection(std::int64_t section) const;
    virtual Items items() const;  // every row, sections in order
    fnd::Array allItems() const override;
    virtual std::optional<fnd::IndexPath> indexForItem(const TQMItem& item) const;
    virtual std::optional<fnd::IndexPath> indexForItem(const TQMItem& item, const std::string& fromField,
                                                       const std::string& toField) const;
    // The distinct values of a field over the rows; none when they could not
    // be read (a failed read of the rows or of the values): never an empty
    // list for a failure.
    virtual std::optional<fnd::Array> distinctValuesForField(const std::string& key) const;
    virtual bool containsExactItem(const TQMItem& item) const;

    // Adding and changing rows.
    virtual void mergeWith(const TQMSearchResults& other, std::shared_ptr<TQMDataManager> dataManager);
    virtual void mergeResultSegmentedByType(const Items& items);
    virtual void mergeResults(const Items& items, TQMSchemaFieldPtr segmentedBy,
                              std::shared_ptr<TQMDataManager> dataManager);
    virtual void removeObjectAtIndexPath(const fnd::IndexPath& path);
    virtual bool updateResultsWithItems(const Items& items);
    // Finds the item's row, updates it and calls block once before returning,
    // unless the result does not hold the item.
    virtual void updateItem(const ItemPtr& item, std::uint64_t options, const ItemUpdateBlock& block);
    // Removes the item's row and calls block with where it stood.
    virtual void removeItemByClientId(const std::string& clientId, const IndexPathBlock& block);

    // The rows to redraw after the items changed: those updated in place, in
    // the given order, then those re-read from the store whose data really
    // changed. Without rows to re-read the block runs at once; otherwise on
    // the calling queue after the store's background read.
    void updateItems(const Items& items, const IndexPathsBlock& block) { updateItems(items, 0, block); }
    virtual void updateItems(const Items& items, std::uint64_t options, const IndexPathsBlock& block);
    // Calls block once with the paths of the rows removed.
    void removeItemsByClientIds(const std::vector<std::string>& clientIds, const IndexPathsBlock& block);

    // Index bar: "#" and "A" to "Z"; none for kinds without an index bar.
    virtual std::optional<std::vector<std::string>> sectionIndexTitles() const;
    virtual std::int64_t sectionForSectionIndexTitle(const std::string& title, std::int64_t index) const;

    // Origin.
    virtual bool onlineData() const { return false; }
    virtual std::optional<std::string> toSql() const { return std::nullopt; }
    // The FROM and WHERE part of the query, where a kind has one ("" else);
    // only for diagnostics.
    virtual std::string selectCore() const { return std::string(); }
    // Whether every row is in (see above); every kind answers it.
    virtual bool didReceiveLastPage() const;

    std::shared_ptr<TQMSearchResultsDelegate> delegate() const;
    // A fetch failure that no delegate wanted when it was reported (a result
    // starts fetching when it is made, before anyone can be its delegate) is
    // handed to the first delegate set afterwards that handles fetch errors,
    // from inside this call, so a collector does not wait for ever; so is
    // the last state change nobody heard, first, to one that follows states.
    void setDelegate(const std::shared_ptr<TQMSearchResultsDelegate>& delegate);
    // Whether the result has reported new rows since it was made, to a
    // delegate or to none. A result starts fetching when it is made, before
    // anyone can be its delegate: one set afterwards reads here whether rows
    // may be in that it was not told of.
    bool hasReportedRows() const;

    // Whether the row at `path`, read as none, is a row that left the store
    // after the result (or the part of it holding the row) was complete: a
    // kind that reads its rows from the store on demand and fetches no pages.
    // False: its page is still coming, and the read has sent for it.
    virtual bool missingRowLeftTheStore(const fnd::IndexPath& path) const {
        (void)path;
        return false;
    }
    // The queue the kind must be read on; none: any thread.
    virtual std::shared_ptr<fnd::DispatchQueue> readQueue() const { return nullptr; }

    // ---- For a reader that walks the rows while they change (the collector).
    // A row inserted into or removed from a list held in memory, at its flat
    // place (rows counted over the sections in order) when it happened, with
    // its item (a row that moves is removed and inserted).
    struct RowChange {
        std::int64_t row = 0;
        bool inserted = true;
        ItemPtr item;
    };
    // A place in the record of changes: one number per part of the result.
    using RowChangeMark = std::vector<std::uint64_t>;
    // Whether the kind records every insertion and removal of its rows other
    // than rows appended past its last one (a page arriving).
    virtual bool recordsRowChanges() const;
    virtual RowChangeMark rowChangeMark() const;
    // The changes made after `mark`, in order, read on readQueue(); none when
    // the kind keeps no record or the record no longer reaches back to it
    // (the rows were replaced whole, or too many changes came since).
    virtual std::optional<std::vector<RowChange>> rowChangesSince(const RowChangeMark& mark) const;
    // A kind that reads the rows of one store table page by page holds each
    // row (client id) once, and can tell the rows of the result written in
    // the store since it was made: a row renamed behind a walk's place.
    virtual bool holdsEachRowOnce() const { return false; }
    // None when the kind cannot tell (or the read failed).
    virtual std::optional<Items> rowsWrittenSinceMade() { return std::nullopt; }

  protected:
    // Tells the delegate, if any, that rows were added, and remembers that
    // rows were reported (a kept failure is dropped: rows arrived after all).
    void reportNewRows();
    // Sends a fetch failure to the delegate when it handles fetch errors;
    // otherwise keeps it for the next delegate (see setDelegate).
    void deliverFetchError(const fnd::Error& error);
    // A read of rows succeeded after a failed one: a kept failure is
    // dropped, and the delegate is told when it wants to be.
    void reportReadRecovered();
    // The failure of a statement that could not run: "the <what> could not be read".
    static fnd::Error readFailure(const std::string& what);
    // Sends a state change to the delegate when it follows state changes;
    // otherwise keeps it (replacing an older one) for the next delegate.
    void reportStateChange(std::int64_t state, const fnd::Dictionary& data, std::int64_t retry);
    // The store that bulk updates re-read stale rows from; none by default.
    virtual std::shared_ptr<TQMDataManager> storeForUpdates() const { return nullptr; }
    // Reports an operation this kind does not support.
    void unsupported(const char* operation) const;
    // The record behind rowChangesSince, for kinds that hold their rows in
    // memory: one change, or the rows replaced whole.
    void recordRowChange(std::int64_t row, bool inserted, ItemPtr item);
    void recordRowsReplaced();

  private:
    // Guards the delegate, the kept failure and the mark of reported rows,
    // so that a report sent while the delegate is being set reaches it one
    // way or the other.
    mutable std::mutex delegateMutex_;
    std::weak_ptr<TQMSearchResultsDelegate> delegate_;
    std::optional<fnd::Error> undeliveredFetchError_;
    struct StateChange {
        std::int64_t state = 0;
        fnd::Dictionary data;
        std::int64_t retry = 0;
    };
    std::optional<StateChange> undeliveredState_;
    bool reportedRows_ = false;
    // The last changes recorded (at most kMaxRowChanges) and how many were
    // recorded in all; a mark below `rowChangesFloor_` is not covered.
    static constexpr std::size_t kMaxRowChanges = 65536;
    mutable std::mutex rowChangesMutex_;
    std::deque<RowChange> rowChanges_;
    std::uint64_t rowChangesEnd_ = 0;
    std::uint64_t rowChangesFloor_ = 0;
};

}  // namespace tq::results
