/*
 * Collects items into one ordered list while dropping repeats, and tracks how that list is to be
 * sectioned. Construction and mergeWith share one append path keyed by primary string; the merge
 * by type keys on ids instead and also gathers the section types. Values that are not items are
 * skipped.
 */
#include "datamodel/TQMSearchResultsStatic.h"

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"

namespace tq {

TQMSearchResultsStatic::TQMSearchResultsStatic(const fnd::Array& results, std::optional<std::string> segmentedBy)
    : segmentedBy_(std::move(segmentedBy)) {
    appendByPrimaryString(results);
}

TQMSearchResultsStatic::Sectioning TQMSearchResultsStatic::sectioning() const {
    // Once a merge by type has taken place, it outranks any field name given at construction.
    if (byType_) return Sectioning::ByType;
    return segmentedBy_ && !segmentedBy_->empty() ? Sectioning::ByField : Sectioning::None;
}

void TQMSearchResultsStatic::appendByPrimaryString(const fnd::Array& items) {
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        if (!primaryStrings_.insert(item->primaryString()).second) continue;
        results_.push_back(value);
    }
}

void TQMSearchResultsStatic::mergeWith(const TQMSearchResultsProtocol& other) {
    appendByPrimaryString(other.allItems());
}

void TQMSearchResultsStatic::mergeResultSegmentedByType(const fnd::Array& items) {
    // An empty merge leaves the sectioning as it was.
    if (items.empty()) return;
    byType_ = true;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item || !item->header()) continue;
        const auto& header = *item->header();
        const std::string clientId = header.clientId();
        const std::string id = header.id();
        // A match on either id is enough to skip. Empty ids are not looked up, so items with
        // neither are all kept.
        if ((!clientId.empty() && uniqueIds_.count(clientId)) || (!id.empty() && uniqueIds_.count(id))) continue;
        uniqueIds_.insert(clientId.empty() ? id : clientId);
        const std::string type = header.type();
        bool known = false;
        for (const auto& key : typeKeys_) known = known || key == type;
        if (!known) typeKeys_.push_back(type);
        // Recorded so that a later mergeWith skips this item too.
        primaryStrings_.insert(item->primaryString());
        results_.push_back(value);
    }
}

bool TQMSearchResultsStatic::containsExactItem(const TQMItem& item) const {
    if (!item.header()) return false;
    const std::string clientId = item.header()->clientId();
    const std::string revision = item.header()->valueForKey("revisionId").stringValue();
    for (const auto& value : results_) {
        auto row = value.objectAs<TQMItem>();
        if (row && row->header() && row->header()->clientId() == clientId &&
            row->header()->valueForKey("revisionId").stringValue() == revision)
            return true;
    }
    return false;
}

}  // namespace tq
