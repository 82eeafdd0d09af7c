#pragma once
// Turns a result set of any kind into the complete list of its items through one
// callback. The collector becomes the result's delegate and walks every row,
// sections in order; at a row whose page has not arrived (nil) it stops and
// waits for the result's next report of new rows, which resumes the walk
// where it stopped (the result sends that page's fetch when the row is
// read). Where it stopped is a flat position (rows counted over the sections
// in order), not a section and row: a result may change its sections between
// two walks (a local search learns its first-letter sections after its first
// page), and each walk finds its place in the sections as they are then.
// A walk resumes after the last row it handed over, found by identity (client
// id, else server id, else the item object): when another row stands at that
// place, the rows moved under the walk (a live list took a row before it)
// and the walk reads from the first row again, passing over the rows it
// already has (each identity as often as it was handed over, so an item that
// stands twice in the list still comes twice), so every row is handed over
// once. A result that records its changes (recordsRowChanges: a live list)
// tells each walk where rows came and went since the last one instead: the
// place and the last row handed over move with them, and each row that came
// before the place is read and handed over once (one handed over that left
// and came back before the place moved, and is not handed again; one that
// came and went is not handed at all), whatever else changed with it. Each
// row is then read a bounded number of times however many arrive; the
// check by identity still runs for the members that keep no record.
// A result that holds each row once (holdsEachRowOnce: a local paged
// search) hands no row over twice: a row met again (renamed past the place,
// or deleted and written again) is passed over; and once a walk has passed
// its last row, the rows of the result written in the store since it was
// made that were not handed over (renamed behind the place) come last. So
// every row in the store for the whole walk is collected once, and rows
// added or removed meanwhile once or not at all. It finishes only when a
// walk has passed the last row of the last section and the result says it
// has its last page; the callback then gets every item and is cleared, so it
// runs once with a complete list.
// A row that reads as none where the result (for an aggregate: the member
// holding the row) says such a row left the store (missingRowLeftTheStore)
// is passed over: no page will bring it.
// A collector given a row limit finishes as soon as it holds that many rows
// (the first rows of the walk), so it reads no page past them; one given a
// progress callback hears, after every walk that took rows without
// finishing, every item taken so far, so a screen can show the first page
// while the rest is read behind it.
// A fetch error calls the callback with none and leaves the collector
// waiting: a later report may still finish it. That includes a failure the
// result had before the collector became its delegate (the result keeps it
// for its next delegate), so a result that cannot fetch never leaves the
// collector waiting unheard. The rows taken before the failure stay in
// allValues(), so a reader that ends at a failure keeps what was read (a
// failed page does not empty a list).
//
// The caller keeps the collector until its callback has run (the result
// holds its delegate weakly); the collector keeps the result. A callback that
// needs its collector holds it weakly: the collector holds the callback. A
// result that is complete, or that has reported rows before the collector was
// its delegate, is walked once as soon as the collector is its delegate, on
// the result's readQueue() when it names one, else on the store's online
// queue. Every later walk of a result that names a readQueue() runs there too
// (a report from another thread is handed over to it); the walks of any
// other result run on whichever thread it reports from. Walks are serialised
// by a recursive lock, since a result may report new rows from inside a read.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "results/TQMSearchResults.h"

namespace tq::results {

class TQMSearchResultsCollector : public TQMSearchResultsDelegate,
                                  public std::enable_shared_from_this<TQMSearchResultsCollector> {
  public:
    using Callback =
        std::function<void(TQMSearchResultsCollector& collector, const std::optional<Items>& items)>;

    using Progress = std::function<void(TQMSearchResultsCollector& collector, const Items& soFar)>;
    static constexpr std::size_t kNoRowLimit = 0;

    // Replaces the result's delegate. Any kind: every kind answers didReceiveLastPage.
    static std::shared_ptr<TQMSearchResultsCollector> collect(std::shared_ptr<TQMSearchResults> results,
                                                              Callback callback);
    // The same, finishing at rowLimit rows (kNoRowLimit: all) and reporting
    // the rows taken so far to progress (may be empty) after each walk that
    // took rows and did not finish.
    static std::shared_ptr<TQMSearchResultsCollector> collect(std::shared_ptr<TQMSearchResults> results,
                                                              Callback callback, std::size_t rowLimit,
                                                              Progress progress);

    TQMSearchResultsCollector() = default;

    // Whether the result has its last page and the position has reached the
    // last row of the last section. Offered to callers; the walk does not use it.
    bool collectedAllData(TQMSearchResults& results) const;

    Items allValues() const;
    // Where the last walk stopped, in the result's sections as they were then.
    int section() const;
    int row() const;

    // The walk.
    void searchResultsDidAddNewRows(TQMSearchResults& results) override;
    bool implementsHandleFetchError() const override { return true; }
    void handleFetchError(const fnd::Error& error) override;

  private:
    // Sets section_ and row_ to the row at a flat position (rows counted over
    // the sections in order); false when that is past the last row the
    // result knows of.
    bool locate(TQMSearchResults& results, std::size_t position);
    // What a row is, across reads: its client id, else its server id, else
    // the item object itself.
    static std::string identityOf(const TQMItem& item);
    // Adds the item to allValues_; with its flat position, it becomes the
    // last row handed over in place.
    void handOver(ItemPtr item, std::optional<std::size_t> position);
    void readAgainFromTheFirstRow();
    bool rereadingFromStart() const;
    // Moves the place, the last row handed over and the rows that came
    // before the place by the result's recorded changes.
    void applyRowChanges(const std::vector<TQMSearchResults::RowChange>& changes);

    mutable std::recursive_mutex mutex_;
    Items allValues_;
    // How often each identity stands in allValues_, and, while the rows are
    // read again, how often each was passed over since that reread began.
    std::unordered_map<std::string, std::size_t> handed_;
    std::unordered_map<std::string, std::size_t> passedAgain_;
    // The flat position of the next row to read, and of the last row handed
    // over with its identity.
    std::size_t position_ = 0;
    std::optional<std::pair<std::size_t, std::string>> lastHanded_;
    bool rereading_ = false;    // the rows moved once: rows already handed over are passed over
    // The result's record of changes read so far, and the flat places of the
    // rows that came before the walk's place since the last walk.
    std::optional<TQMSearchResults::RowChangeMark> changeMark_;
    std::vector<std::size_t> arrivals_;
    // Identities of rows handed over that left from before the place, by
    // how often: one that comes back before the place moved.
    std::unordered_map<std::string, std::size_t> departed_;
    std::uint64_t walks_ = 0;  // walks begun, to see a nested walk from inside a read
    int section_ = 0;
    int row_ = 0;
    Callback callback_;
    Progress progress_;
    std::size_t rowLimit_ = kNoRowLimit;
    bool finished_ = false;
    std::shared_ptr<TQMSearchResults> results_;
};

}  // namespace tq::results
