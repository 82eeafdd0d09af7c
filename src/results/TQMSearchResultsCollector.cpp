#include "results/TQMSearchResultsCollector.h"

#include "core/TQCLog.h"
#include "foundation/DispatchQueue.h"
#include "store/TQMDataManager.h"

namespace tq::results {

std::shared_ptr<TQMSearchResultsCollector> TQMSearchResultsCollector::collect(
    std::shared_ptr<TQMSearchResults> results, Callback callback) {
    return collect(std::move(results), std::move(callback), kNoRowLimit, nullptr);
}

std::shared_ptr<TQMSearchResultsCollector> TQMSearchResultsCollector::collect(
    std::shared_ptr<TQMSearchResults> results, Callback callback, std::size_t rowLimit, Progress progress) {
    auto collector = std::make_shared<TQMSearchResultsCollector>();
    if (!results) return collector;
    collector->callback_ = std::move(callback);
    collector->rowLimit_ = rowLimit;
    collector->progress_ = std::move(progress);
    collector->results_ = results;
    results->setDelegate(collector);
    // The result began fetching when it was made, before the collector became
    // its delegate: rows it reported until now (its last page, or a first
    // page that is not the last) were never reported to the collector, which
    // would wait for them for good. One walk, off the caller's thread, takes
    // what has arrived; at a row not read yet it stops and that row's page
    // is sent.
    if (results->didReceiveLastPage() || results->hasReportedRows()) {
        std::weak_ptr<TQMSearchResultsCollector> weak = collector;
        // A kind that must be read on one queue is walked there.
        auto queue = results->readQueue();
        if (!queue) queue = TQMDataManager::installedOrSharedInstance()->asyncOnlineQueue();
        queue->async([weak, results] {
            if (auto self = weak.lock()) self->searchResultsDidAddNewRows(*results);
        });
    }
    return collector;
}

bool TQMSearchResultsCollector::collectedAllData(TQMSearchResults& results) const {
    std::lock_guard lock(mutex_);
    if (!results.didReceiveLastPage()) return false;
    std::int64_t sections = results.numberOfSections();
    // A finished walk has stepped past the last section, so its position
    // alone would read as short of the end.
    if (section_ >= sections) return true;
    return section_ + 1 >= sections && row_ + 1 >= results.numberOfRowsInSection(sections - 1);
}

Items TQMSearchResultsCollector::allValues() const {
    std::lock_guard lock(mutex_);
    return allValues_;
}

int TQMSearchResultsCollector::section() const {
    std::lock_guard lock(mutex_);
    return section_;
}

int TQMSearchResultsCollector::row() const {
    std::lock_guard lock(mutex_);
    return row_;
}

bool TQMSearchResultsCollector::locate(TQMSearchResults& results) {
    // The position is the number of rows handed over so far, read against
    // the result's sections as they are now: a result may learn its sections
    // only after its first page (until then one section holds that page), so
    // a section and row remembered from an earlier walk can point at rows
    // already taken or past rows not yet taken.
    std::int64_t remaining = static_cast<std::int64_t>(passed());
    const std::int64_t sections = results.numberOfSections();
    std::int64_t section = 0;
    for (; section < sections; ++section) {
        const std::int64_t rows = results.numberOfRowsInSection(section);
        if (remaining < rows) break;
        remaining -= rows;
    }
    section_ = static_cast<int>(section);
    row_ = static_cast<int>(section < sections ? remaining : 0);
    return section < sections;
}

void TQMSearchResultsCollector::searchResultsDidAddNewRows(TQMSearchResults& results) {
    Callback finished;
    Progress progress;
    Items collected;
    {
        std::lock_guard lock(mutex_);
        // A collector that stopped at its row limit ignores the pages still
        // arriving from reads it had started.
        if (finished_ && rowLimit_ != kNoRowLimit) return;
        if (!callback_) TQLog("this is an unexpected callback!");
        const std::size_t atStart = allValues_.size();
        bool passedEnd = false;
        bool reachedLimit = false;
        while (true) {
            if (rowLimit_ != kNoRowLimit && allValues_.size() >= rowLimit_) {
                reachedLimit = true;
                break;
            }
            if (!locate(results)) {
                // Past the last row known so far; a result whose count grows
                // with its pages reports again when the next one is in.
                passedEnd = true;
                break;
            }
            const std::size_t before = passed();
            ItemPtr item = results.objectForRowAtIndexPath(
                fnd::IndexPath{static_cast<std::uint64_t>(section_), static_cast<std::uint64_t>(row_)});
            if (passed() != before) {
                // The result reported new rows from inside that read and
                // a nested walk has gone on from here: it has the rest.
                return;
            }
            if (!item) {
                // A complete result of a kind that sends for no pages will
                // not report this row again: it left the store, and the walk
                // goes on past it.
                if (results.didReceiveLastPage() && results.missingRowLeftTheStore()) {
                    ++rowsGone_;
                    continue;
                }
                // Not loaded yet: its page's fetch is now under way.
                break;
            }
            TQLog("adding item from section %d row %d as item # %d", section_, row_,
                  static_cast<int>(allValues_.size()));
            allValues_.push_back(std::move(item));
        }
        // A walk that stopped at an unloaded row is not the end, even when the
        // result already has its last page (it may have been loaded first).
        if (reachedLimit || (passedEnd && results.didReceiveLastPage())) {
            TQLog(
                "collector finished collecting and found %d values. last section:%d row:%d. expectd %d "
                "values",
                static_cast<int>(allValues_.size()), section_, row_, static_cast<int>(results.count()));
            finished = std::move(callback_);
            callback_ = nullptr;
            finished_ = true;
            collected = allValues_;
        } else {
            TQLog("Done with results, but not at last page, expecting another callback");
            if (progress_ && allValues_.size() > atStart) {
                progress = progress_;
                collected = allValues_;
            }
        }
    }
    if (finished)
        finished(*this, collected);
    else if (progress)
        progress(*this, collected);
}

void TQMSearchResultsCollector::handleFetchError(const fnd::Error&) {
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        callback = callback_;
    }
    if (callback) callback(*this, std::nullopt);
}

}  // namespace tq::results
