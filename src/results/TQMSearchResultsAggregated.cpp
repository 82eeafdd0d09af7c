/*
 * Shows several result sets as one list by handing each read to the members, which it owns jointly
 * with whoever else holds them. A read for one section finds its member through member() and asks
 * it as section 0; a read over the whole list walks the members in order and skips null ones.
 * Reports travel the other way: setup() hooks the aggregate to its members, and what they report
 * goes out through the base's own reporting. Titles have their own mutex, while the member list
 * has none, so it must change on the thread that reads it.
 */
#include "results/TQMSearchResultsAggregated.h"

#include <algorithm>

namespace tq::results {

std::shared_ptr<TQMSearchResultsAggregated> TQMSearchResultsAggregated::create(
    Members members, std::vector<std::string> sectionTitles) {
    auto aggregate =
        std::make_shared<TQMSearchResultsAggregated>(std::move(members), std::move(sectionTitles));
    // Cannot move into the constructor: weak_from_this() is empty until make_shared has handed the
    // object to its shared pointer.
    aggregate->setup();
    return aggregate;
}

std::shared_ptr<TQMSearchResultsAggregated> TQMSearchResultsAggregated::initWithResults(
    std::shared_ptr<TQMSearchResults> results, TQMSchemaFieldPtr, std::shared_ptr<TQMDataManager>) {
    Members members;
    // A null result leaves an aggregate without sections, which is empty and complete at once.
    if (results) members.push_back(std::move(results));
    return create(std::move(members));
}

TQMSearchResultsAggregated::TQMSearchResultsAggregated(Members members,
                                                       std::vector<std::string> sectionTitles)
    : searchResults_(std::move(members)), sectionTitles_(std::move(sectionTitles)) {}

void TQMSearchResultsAggregated::setup() {
    // The base supplies weak_from_this(), so the cast is needed to get back the type that is also
    // a delegate. An object no shared pointer holds stops here and hears nothing from its members.
    // The members keep only a weak pointer to their delegate, so owning them makes no cycle.
    auto self = std::dynamic_pointer_cast<TQMSearchResultsAggregated>(weak_from_this().lock());
    if (!self) return;
    std::shared_ptr<TQMSearchResultsDelegate> asDelegate = self;
    bool earlyRows = false;
    // A member's kept failure reaches handleFetchError from inside setDelegate.
    for (const auto& member : searchResults_) {
        if (!member) continue;
        // Listening comes before reading the flag: a report landing between the two steps is heard
        // here, where the opposite order would lose it.
        member->setDelegate(asDelegate);
        earlyRows = earlyRows || member->hasReportedRows();
    }
    // Members start fetching before the aggregate exists: rows they reported
    // before it listened are reported now, or a reader would wait for them.
    if (earlyRows) reportNewRows();
}

bool TQMSearchResultsAggregated::didReceiveLastPage() const {
    for (const auto& member : searchResults_) {
        // A null member counts as complete, and so does an aggregate with no members.
        if (member && !member->didReceiveLastPage()) return false;
    }
    return true;
}

bool TQMSearchResultsAggregated::missingRowLeftTheStore(const fnd::IndexPath& path) const {
    const TQMSearchResults* m = member(static_cast<std::int64_t>(path.section()));
    return m && m->didReceiveLastPage() && m->missingRowLeftTheStore(fnd::IndexPath{0, path.row()});
}

std::shared_ptr<fnd::DispatchQueue> TQMSearchResultsAggregated::readQueue() const {
    for (const auto& member : searchResults_) {
        if (!member) continue;
        // A member without a queue can be read on any thread, so it does not settle the answer and
        // the search goes on.
        if (auto queue = member->readQueue()) return queue;
    }
    return nullptr;
}

bool TQMSearchResultsAggregated::recordsRowChanges() const {
    return std::any_of(searchResults_.begin(), searchResults_.end(),
                       [](const auto& member) { return member && member->recordsRowChanges(); });
}

// Each member's mark, after the number of its entries.
TQMSearchResults::RowChangeMark TQMSearchResultsAggregated::rowChangeMark() const {
    RowChangeMark mark;
    for (const auto& member : searchResults_) {
        // A null member still writes its length, 0, which keeps one entry per member. Marks of
        // {7}, none and {3, 9} become {1, 7, 0, 2, 3, 9}; the lengths let rowChangesSince() cut
        // the list apart again, even when a member is itself an aggregate with a mark of several
        // numbers.
        const RowChangeMark own = member ? member->rowChangeMark() : RowChangeMark{};
        mark.push_back(own.size());
        mark.insert(mark.end(), own.begin(), own.end());
    }
    return mark;
}

std::optional<std::vector<TQMSearchResults::RowChange>> TQMSearchResultsAggregated::rowChangesSince(
    const RowChangeMark& mark) const {
    if (!recordsRowChanges()) return std::nullopt;
    std::vector<RowChange> changes;
    std::size_t at = 0;
    std::int64_t offset = 0;
    // A member's changes move no row of another member, so each member's
    // are placed after the rows the members before it hold once all theirs
    // are made.
    for (std::size_t i = 0; i < searchResults_.size(); ++i) {
        if (at >= mark.size()) return std::nullopt;  // a member added since the mark
        const auto size = static_cast<std::size_t>(mark[at]);
        // A length that runs past the end of the mark gives none instead of a read out of bounds.
        if (at + 1 + size > mark.size()) return std::nullopt;
        const RowChangeMark own(mark.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                mark.begin() + static_cast<std::ptrdiff_t>(at + 1 + size));
        // Moves on for members without a record too, or the next member would be given the wrong
        // slice.
        at += 1 + size;
        const auto& member = searchResults_[i];
        if (member && member->recordsRowChanges()) {
            auto since = member->rowChangesSince(own);
            // One gap voids the whole answer, since a partial list would leave the reader at a
            // wrong place.
            if (!since) return std::nullopt;
            // If the first member now holds 5 rows, a change at row 2 of the second is given as
            // row 7.
            for (const auto& change : *since) changes.push_back(RowChange{change.row + offset, change.inserted, change.item});
        }
        // Members that record nothing still take up places, so their rows count here as well.
        offset += numberOfRowsInSection(static_cast<std::int64_t>(i));
    }
    return changes;
}

std::vector<std::string> TQMSearchResultsAggregated::sectionTitles() const {
    std::lock_guard lock(titlesMutex_);
    return sectionTitles_;
}

void TQMSearchResultsAggregated::addSearchResult(std::shared_ptr<TQMSearchResults> results,
                                                 const std::string& sectionTitle) {
    searchResults_.push_back(std::move(results));
    std::lock_guard lock(titlesMutex_);
    sectionTitles_.push_back(sectionTitle);
}

void TQMSearchResultsAggregated::removeSearchResultsAtIndexes(const fnd::IndexSet& indexes) {
    Members members;
    for (std::size_t i = 0; i < searchResults_.size(); ++i) {
        // Filling a new list keeps i an original position throughout; erasing in place would shift
        // the later ones. The titles below are filtered by the same indexes, so the pairs that
        // remain stay matched.
        if (!indexes.contains(i)) members.push_back(searchResults_[i]);
    }
    searchResults_ = std::move(members);
    std::lock_guard lock(titlesMutex_);
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < sectionTitles_.size(); ++i) {
        if (!indexes.contains(i)) titles.push_back(sectionTitles_[i]);
    }
    sectionTitles_ = std::move(titles);
}

void TQMSearchResultsAggregated::mergeWith(const TQMSearchResults& other, std::shared_ptr<TQMDataManager>) {
    // Shares the other result instead of copying its rows, so its later changes show here. The
    // const is cast away because members are stored as changeable, for removals.
    auto held = std::const_pointer_cast<TQMSearchResults>(other.weak_from_this().lock());
    if (!held) return;  // only a shared result can become a member
    searchResults_.push_back(std::move(held));
}

TQMSearchResults* TQMSearchResultsAggregated::member(std::int64_t section) const {
    // The range is checked while the number is still signed: a negative section cast to size_t
    // would become a huge index. Callers get null for a bad section and for a null member alike.
    if (section < 0 || section >= numberOfSections()) return nullptr;
    return searchResults_[static_cast<std::size_t>(section)].get();
}

// ---- shape

std::int64_t TQMSearchResultsAggregated::numberOfSections() const {
    return static_cast<std::int64_t>(searchResults_.size());
}

std::int64_t TQMSearchResultsAggregated::count() const {
    std::int64_t total = 0;
    for (std::int64_t s = 0; s < numberOfSections(); ++s) total += numberOfRowsInSection(s);
    return total;
}

bool TQMSearchResultsAggregated::isEmpty() const {
    for (const auto& m : searchResults_) {
        if (m && !m->isEmpty()) return false;
    }
    return true;
}

std::int64_t TQMSearchResultsAggregated::numberOfRowsInSection(std::int64_t section) const {
    TQMSearchResults* m = member(section);
    if (!m) return 0;
    std::int64_t rows = 0;
    // A member with sections of 3 and 2 rows shows as one section of 5.
    for (std::int64_t s = 0; s < m->numberOfSections(); ++s) rows += m->numberOfRowsInSection(s);
    return rows;
}

std::optional<std::string> TQMSearchResultsAggregated::titleForHeaderInSection(std::int64_t section) const {
    std::lock_guard lock(titlesMutex_);
    // Checked against the titles, not the members: with two titles, section 2 has none even if a
    // member stands there.
    if (section < 0 || static_cast<std::size_t>(section) >= sectionTitles_.size()) return std::nullopt;
    return sectionTitles_[static_cast<std::size_t>(section)];
}

// ---- rows

ItemPtr TQMSearchResultsAggregated::objectForRowAtIndexPath(const fnd::IndexPath& path) {
    TQMSearchResults* m = member(static_cast<std::int64_t>(path.section()));
    return m ? m->objectForRowAtIndexPath(fnd::IndexPath{0, path.row()}) : nullptr;
}

std::optional<Items> TQMSearchResultsAggregated::itemsInSection(std::int64_t section) const {
    TQMSearchResults* m = member(section);
    // None means there is no member; a member without rows gives an empty list.
    if (!m) return std::nullopt;
    return m->items();
}

Items TQMSearchResultsAggregated::items() const {
    Items out;
    for (const auto& m : searchResults_) {
        if (!m) continue;
        // Held in a local because items() returns a new vector on each call, and both iterators
        // must come from the same one.
        Items part = m->items();
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::optional<fnd::IndexPath> TQMSearchResultsAggregated::indexForItem(const TQMItem& item) const {
    for (std::size_t s = 0; s < searchResults_.size(); ++s) {
        if (!searchResults_[s]) continue;
        // An item held by two members is found in the earlier one.
        if (auto path = searchResults_[s]->indexForItem(item)) return fnd::IndexPath{s, path->row()};
    }
    return std::nullopt;
}

std::optional<fnd::IndexPath> TQMSearchResultsAggregated::indexForItem(const TQMItem& item,
                                                                       const std::string& fromField,
                                                                       const std::string& toField) const {
    for (std::size_t s = 0; s < searchResults_.size(); ++s) {
        if (!searchResults_[s]) continue;
        if (auto path = searchResults_[s]->indexForItem(item, fromField, toField)) {
            return fnd::IndexPath{s, path->row()};
        }
    }
    return std::nullopt;
}

std::optional<fnd::Array> TQMSearchResultsAggregated::distinctValuesForField(const std::string& key) const {
    fnd::Array out;
    for (const auto& m : searchResults_) {
        // A null member adds an empty array, so that entry i still belongs to member i.
        auto values = m ? m->distinctValuesForField(key) : std::optional<fnd::Array>(fnd::Array{});
        if (!values) return std::nullopt;
        // Values are not merged across members: {1, 2} and {2} stay two arrays, with the 2 in
        // both.
        out.emplace_back(std::move(*values));
    }
    return out;
}

bool TQMSearchResultsAggregated::containsExactItem(const TQMItem& item) const {
    for (const auto& m : searchResults_) {
        if (m && m->containsExactItem(item)) return true;
    }
    return false;
}

void TQMSearchResultsAggregated::removeObjectAtIndexPath(const fnd::IndexPath& path) {
    if (TQMSearchResults* m = member(static_cast<std::int64_t>(path.section()))) {
        m->removeObjectAtIndexPath(fnd::IndexPath{0, path.row()});
    }
}

std::int64_t TQMSearchResultsAggregated::sectionForSectionIndexTitle(const std::string& title,
                                                                     std::int64_t) const {
    std::lock_guard lock(titlesMutex_);
    for (std::size_t i = 0; i < sectionTitles_.size(); ++i) {
        // The match is exact, and of two equal titles the first wins.
        if (sectionTitles_[i] == title) return static_cast<std::int64_t>(i);
    }
    // No section carries that title: the first keeps the index bar harmless.
    return 0;
}

// ---- the members' delegate

void TQMSearchResultsAggregated::searchResultsDidAddNewRows(TQMSearchResults&) {
    // The delegate learns that rows came, not which member they came from.
    reportNewRows();
}

void TQMSearchResultsAggregated::handleFetchError(const fnd::Error& error) {
    // With no delegate to take it, the base keeps the failure for a later one, unless new rows are
    // reported first.
    deliverFetchError(error);
}

}  // namespace tq::results
