#include "results/TQMSearchResultsCollector.h"

#include <algorithm>
#include <cstdio>

#include "core/TQCLog.h"
#include "datamodel/TQMItemHeader.h"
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
    // Changes from here on are in the result's record (when it keeps one).
    collector->changeMark_ = results->rowChangeMark();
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

std::string TQMSearchResultsCollector::identityOf(const TQMItem& item) {
    if (const auto header = item.header()) {
        const std::string clientId = header->clientId();
        if (!clientId.empty()) return "c" + clientId;
        const std::string id = header->id();
        if (!id.empty()) return "s" + id;
    }
    // A row without ids is the same row only as the same object.
    char address[32];
    std::snprintf(address, sizeof address, "p%p", static_cast<const void*>(&item));
    return address;
}

bool TQMSearchResultsCollector::locate(TQMSearchResults& results, std::size_t position) {
    // A flat position read against the result's sections as they are now: a
    // result may learn its sections only after its first page (until then
    // one section holds that page), so a section and row remembered from an
    // earlier walk can point at rows already taken or past rows not yet taken.
    auto remaining = static_cast<std::int64_t>(position);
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
    // A kind read on one queue (a live list changes its rows on the main
    // queue) is walked there, whichever thread reported: a member beside it
    // in an aggregate may report from its own page queue.
    if (auto queue = results.readQueue(); queue && !queue->isCurrent()) {
        if (auto held = results.weak_from_this().lock()) {
            std::weak_ptr<TQMSearchResultsCollector> weak = weak_from_this();
            queue->async([weak, held] {
                if (auto self = weak.lock()) self->searchResultsDidAddNewRows(*held);
            });
            return;
        }
    }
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
        const std::uint64_t walk = ++walks_;
        const auto read = [&results, this] {
            return results.objectForRowAtIndexPath(
                fnd::IndexPath{static_cast<std::uint64_t>(section_), static_cast<std::uint64_t>(row_)});
        };
        // A result that records its changes tells where rows came and went
        // since the last walk: the walk's place (and that of the last row it
        // handed over) moves with them, and the rows that came before the
        // place are handed over below, each read once.
        if (results.recordsRowChanges()) {
            const auto changes = changeMark_ ? results.rowChangesSince(*changeMark_) : std::nullopt;
            changeMark_ = results.rowChangeMark();
            if (changes) {
                applyRowChanges(*changes);
            } else if (lastHanded_) {
                // The record does not reach back (the rows were replaced whole).
                readAgainFromTheFirstRow();
            }
        }
        // The walk resumes after the last row it handed over, found by what
        // that row is: when another row stands there now, the rows moved
        // under the walk (a live list took a row before it), and the walk
        // reads again from the first row, passing over the rows it has.
        if (lastHanded_ && !rereadingFromStart() && locate(results, lastHanded_->first)) {
            const ItemPtr there = read();
            if (walks_ != walk) return;  // a nested walk has gone on from here
            if (there && identityOf(*there) != lastHanded_->second) {
                TQLog("collector: the rows moved under the walk; reading them again from the first");
                readAgainFromTheFirstRow();
            }
        }
        // Rows that came before the place since the last walk (read again
        // from the first row, the walk meets them anyway).
        std::vector<std::size_t> arrivals;
        arrivals.swap(arrivals_);
        if (position_ > 0) {
            std::sort(arrivals.begin(), arrivals.end());
            for (std::size_t k = 0; k < arrivals.size(); ++k) {
                if (!locate(results, arrivals[k])) continue;
                ItemPtr item = read();
                if (walks_ != walk) {
                    // A nested walk went on meanwhile: the arrivals not read
                    // yet are its to hand over.
                    arrivals_.insert(arrivals_.end(), arrivals.begin() + static_cast<std::ptrdiff_t>(k),
                                     arrivals.end());
                    return;
                }
                if (item) handOver(std::move(item), std::nullopt);
            }
        }
        const bool eachOnce = results.holdsEachRowOnce();
        bool passedEnd = false;
        bool reachedLimit = false;
        while (true) {
            if (rowLimit_ != kNoRowLimit && allValues_.size() >= rowLimit_) {
                reachedLimit = true;
                break;
            }
            if (!locate(results, position_)) {
                // Past the last row known so far; a result whose count grows
                // with its pages reports again when the next one is in.
                passedEnd = true;
                break;
            }
            const fnd::IndexPath path{static_cast<std::uint64_t>(section_), static_cast<std::uint64_t>(row_)};
            ItemPtr item = read();
            if (walks_ != walk) {
                // The result reported new rows from inside that read and
                // a nested walk has gone on from here: it has the rest.
                return;
            }
            if (!item) {
                // A row that the member holding it says will not come (it
                // left the store after that member was complete): the walk
                // goes on past it.
                if (results.missingRowLeftTheStore(path)) {
                    ++position_;
                    continue;
                }
                // Not loaded yet: its page's fetch is now under way.
                break;
            }
            std::string identity = identityOf(*item);
            ++position_;
            // A row of a result that holds each row once, met again (renamed
            // past the walk's place, or deleted and written again), came already.
            if (eachOnce && handed_.count(identity)) continue;
            if (rereading_) {
                // A row is passed over as often as its identity was handed
                // over: the same item may stand twice in one list, and its
                // second row, not yet handed over, must still come.
                const auto handed = handed_.find(identity);
                if (handed != handed_.end()) {
                    std::size_t& passed = passedAgain_[identity];
                    if (passed < handed->second) {
                        ++passed;
                        continue;
                    }
                }
            }
            TQLog("adding item from section %d row %d as item # %d", section_, row_,
                  static_cast<int>(allValues_.size()));
            handOver(std::move(item), position_ - 1);
        }
        // A walk over pages does not meet a row renamed behind its place
        // meanwhile: the rows of the result written since it was made that
        // the walk has not handed over come last.
        if (!reachedLimit && passedEnd && eachOnce && results.didReceiveLastPage()) {
            if (auto written = results.rowsWrittenSinceMade()) {
                for (auto& item : *written)
                    if (item && !handed_.count(identityOf(*item))) handOver(std::move(item), std::nullopt);
            }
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

void TQMSearchResultsCollector::handOver(ItemPtr item, std::optional<std::size_t> position) {
    std::string identity = identityOf(*item);
    ++handed_[identity];
    if (position) lastHanded_ = std::make_pair(*position, std::move(identity));
    allValues_.push_back(std::move(item));
}

void TQMSearchResultsCollector::readAgainFromTheFirstRow() {
    position_ = 0;
    rereading_ = true;
    passedAgain_.clear();
    arrivals_.clear();
    departed_.clear();
}

bool TQMSearchResultsCollector::rereadingFromStart() const {
    return rereading_ && position_ == 0;
}

void TQMSearchResultsCollector::applyRowChanges(const std::vector<TQMSearchResults::RowChange>& changes) {
    for (const auto& change : changes) {
        if (change.row < 0) continue;
        const auto row = static_cast<std::size_t>(change.row);
        // A change at or past the place moves no row the walk has read.
        if (row >= position_) continue;
        const std::string identity = change.item ? identityOf(*change.item) : std::string();
        if (change.inserted) {
            for (auto& at : arrivals_)
                if (at >= row) ++at;
            // A row that left from before the place and comes back before it
            // (it moved) was handed over already.
            auto left = departed_.find(identity);
            if (left != departed_.end() && left->second > 0)
                --left->second;
            else
                arrivals_.push_back(row);
            ++position_;
            if (lastHanded_ && lastHanded_->first >= row) ++lastHanded_->first;
            continue;
        }
        // A row that came and went before it was handed over is not handed;
        // one handed over that leaves may come back (it moves).
        if (std::find(arrivals_.begin(), arrivals_.end(), row) != arrivals_.end())
            std::erase(arrivals_, row);
        else if (!identity.empty())
            ++departed_[identity];
        for (auto& at : arrivals_)
            if (at > row) --at;
        --position_;
        if (lastHanded_) {
            if (lastHanded_->first == row)
                lastHanded_.reset();
            else if (lastHanded_->first > row)
                --lastHanded_->first;
        }
    }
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
