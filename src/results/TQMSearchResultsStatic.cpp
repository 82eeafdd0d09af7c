#include "results/TQMSearchResultsStatic.h"

#include <unordered_set>

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Calendar.h"
#include "store/TQMDataManager.h"

namespace tq::results {

namespace {

std::string headerClientId(const TQMItem& item) { return item.header() ? item.header()->clientId() : std::string(); }
std::string headerId(const TQMItem& item) { return item.header() ? item.header()->id() : std::string(); }

}  // namespace

TQMSearchResultsStatic::TQMSearchResultsStatic() : sectionDateFormatter_(std::make_unique<fnd::DateFormatter>()) {
    sectionDateFormatter_->setPattern("EEEE, MMMM d, yyyy");
}

TQMSearchResultsStatic::TQMSearchResultsStatic(const Items& items, TQMSchemaFieldPtr segmentedBy,
                                               std::shared_ptr<TQMDataManager> dataManager)
    : TQMSearchResultsStatic() {
    mergeResults(items, std::move(segmentedBy), std::move(dataManager));
}

std::shared_ptr<TQMSearchResultsStatic> TQMSearchResultsStatic::singleSection(const std::optional<Items>& items) {
    auto results = std::make_shared<TQMSearchResultsStatic>();
    results->sectionKeys_.emplace_back(std::string());
    if (items) results->resultMap_[fnd::Value(std::string())] = *items;
    return results;
}

std::shared_ptr<TQMSearchResultsStatic> TQMSearchResultsStatic::readFailed() {
    auto results = std::make_shared<TQMSearchResultsStatic>();
    results->setReadFailed();
    return results;
}

void TQMSearchResultsStatic::setReadFailed() {
    failedToRead_ = true;
    deliverFetchError(readFailure("rows"));
}

std::string TQMSearchResultsStatic::description() const {
    fnd::Dictionary map;
    for (const auto& key : sectionKeys_) {
        auto rows = resultMap_.find(key);
        if (rows == resultMap_.end()) continue;
        fnd::Array list;
        for (const auto& item : rows->second) list.emplace_back(item);
        map[key.description()] = fnd::Value(std::move(list));
    }
    return fnd::Value(std::move(map)).description();
}

std::string TQMSearchResultsStatic::formatDate(fnd::Date date) const { return sectionDateFormatter_->format(date); }

// ---- shape

std::int64_t TQMSearchResultsStatic::numberOfSections() const { return static_cast<std::int64_t>(sectionKeys_.size()); }

std::int64_t TQMSearchResultsStatic::count() const {
    std::int64_t total = 0;
    for (std::int64_t s = 0; s < numberOfSections(); ++s) total += numberOfRowsInSection(s);
    return total;
}

bool TQMSearchResultsStatic::isEmpty() const { return resultMap_.empty(); }

const Items* TQMSearchResultsStatic::rowsOfSection(std::int64_t section) const {
    if (section < 0 || section >= numberOfSections()) return nullptr;
    auto rows = resultMap_.find(sectionKeys_[static_cast<std::size_t>(section)]);
    return rows == resultMap_.end() ? nullptr : &rows->second;
}

std::int64_t TQMSearchResultsStatic::numberOfRowsInSection(std::int64_t section) const {
    if (resultMap_.empty()) return 0;
    const Items* rows = rowsOfSection(section);
    return rows ? static_cast<std::int64_t>(rows->size()) : 0;
}

std::optional<std::string> TQMSearchResultsStatic::titleForHeaderInSection(std::int64_t section) const {
    if (section < 0 || section >= numberOfSections()) return std::nullopt;
    const fnd::Value& key = sectionKeys_[static_cast<std::size_t>(section)];
    if (key.isNilOrNull()) return std::string();
    if (key.isString()) return key.string();
    if (key.isNumber()) return key.stringValue();
    if (key.isDate()) return formatDate(key.date());
    if (auto dimension = key.objectAs<TQMDimension>()) return dimension->stringValue();
    return std::nullopt;
}

// ---- rows

ItemPtr TQMSearchResultsStatic::objectForRowAtIndexPath(const fnd::IndexPath& path) {
    if (resultMap_.empty() || sectionKeys_.empty()) return nullptr;
    auto section = static_cast<std::int64_t>(path.section());
    if (path.section() >= sectionKeys_.size()) section = 0;
    const Items* rows = rowsOfSection(section);
    if (rows && !rows->empty()) {
        std::size_t row = path.row() < rows->size() ? static_cast<std::size_t>(path.row()) : 0;
        return (*rows)[row];
    }
    const Items* first = rowsOfSection(0);
    return first && !first->empty() ? first->front() : nullptr;
}

std::optional<Items> TQMSearchResultsStatic::itemsInSection(std::int64_t section) const {
    if (resultMap_.empty() || sectionKeys_.empty()) return std::nullopt;
    const Items* rows = rowsOfSection(section);
    if (!rows) return std::nullopt;
    return *rows;
}

Items TQMSearchResultsStatic::items() const {
    Items out;
    for (std::int64_t s = 0; s < numberOfSections(); ++s) {
        if (const Items* rows = rowsOfSection(s)) out.insert(out.end(), rows->begin(), rows->end());
    }
    return out;
}

std::optional<fnd::IndexPath> TQMSearchResultsStatic::indexForItem(const TQMItem& item) const {
    return indexForItem(item, "h_clientId", "h_clientId");
}

std::optional<fnd::IndexPath> TQMSearchResultsStatic::indexForItem(const TQMItem& item, const std::string& fromField,
                                                                   const std::string& toField) const {
    fnd::Value wanted = item.valueForKey(fromField);
    // A missing value never equals anything.
    if (wanted.isNil()) return std::nullopt;
    for (std::int64_t s = 0; s < numberOfSections(); ++s) {
        const Items* rows = rowsOfSection(s);
        if (!rows) continue;
        for (std::size_t r = 0; r < rows->size(); ++r) {
            if ((*rows)[r]->valueForKey(toField) == wanted) return fnd::IndexPath{static_cast<std::uint64_t>(s), r};
        }
    }
    return std::nullopt;
}

std::optional<fnd::Array> TQMSearchResultsStatic::distinctValuesForField(const std::string& key) const {
    if (failedToRead_) return std::nullopt;
    fnd::Array out;
    std::unordered_set<fnd::Value, ValueHash> seen;
    for (const auto& item : items()) {
        fnd::Value v = item->valueForComplexKey(key);
        if (v.isNil()) continue;
        if (seen.insert(v).second) out.push_back(v);
    }
    return out;
}

bool TQMSearchResultsStatic::containsExactItem(const TQMItem& item) const {
    if (!item.header()) return false;
    std::string clientId = item.header()->clientId();
    std::string revision = item.header()->valueForKey("revisionId").stringValue();
    for (const auto& row : items()) {
        if (row->header() && row->header()->clientId() == clientId &&
            row->header()->valueForKey("revisionId").stringValue() == revision)
            return true;
    }
    return false;
}

std::shared_ptr<TQMSearchResultsStatic> TQMSearchResultsStatic::fromStoreResults(
    const tq::TQMSearchResultsStatic& holder, std::shared_ptr<TQMDataManager> dataManager) {
    Items items;
    for (const auto& value : holder.allItems()) {
        if (auto item = value.objectAs<TQMItem>()) items.push_back(item);
    }
    auto results = std::make_shared<TQMSearchResultsStatic>();
    using Sectioning = tq::TQMSearchResultsStatic::Sectioning;
    if (holder.sectioning() == Sectioning::ByType) {
        results->mergeResultSegmentedByType(items);
        return results;
    }
    TQMSchemaFieldPtr field;
    if (holder.sectioning() == Sectioning::ByField && !items.empty() && items.front()->itemSchema()) {
        field = items.front()->itemSchema()->fieldsByName()->find(*holder.segmentedBy());
    }
    results->mergeResults(items, field, std::move(dataManager));
    return results;
}

// ---- adding rows

fnd::Value TQMSearchResultsStatic::keyForItem(const TQMItem& item) const {
    if (!segmentKey_) return fnd::Value::null();
    fnd::Value v = item.valueForKey(segmentKey_->name());
    if (segmentKey_->dataType() == "date" && v.isDate()) v = fnd::Value(fnd::Calendar::current().startOfDay(v.date()));
    if (v.isNil()) return fnd::Value::null();
    return v;
}

void TQMSearchResultsStatic::insertKey(const fnd::Value& key) {
    if (!segmentKey_) {
        sectionKeys_.push_back(key);
        return;
    }
    // After any equal keys, so sections keep the field's sort order.
    auto compare = segmentKey_->comparatorForType();
    std::size_t lo = 0, hi = sectionKeys_.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (compare(key, sectionKeys_[mid]) < 0) hi = mid;
        else lo = mid + 1;
    }
    sectionKeys_.insert(sectionKeys_.begin() + static_cast<std::ptrdiff_t>(lo), key);
}

void TQMSearchResultsStatic::mergeResults(const Items& items, TQMSchemaFieldPtr segmentedBy,
                                          std::shared_ptr<TQMDataManager> dataManager) {
    dataManager_ = std::move(dataManager);
    segmentKey_ = std::move(segmentedBy);
    for (const auto& item : items) {
        if (!item) continue;
        if (!uniqueIds_.insert(item->primaryString()).second) continue;
        fnd::Value key = keyForItem(*item);
        auto rows = resultMap_.find(key);
        if (rows == resultMap_.end()) {
            bool listed = false;
            for (const auto& k : sectionKeys_) listed = listed || k == key;
            if (!listed) insertKey(key);
            rows = resultMap_.emplace(key, Items()).first;
        }
        rows->second.push_back(item);
    }
}

void TQMSearchResultsStatic::mergeWith(const TQMSearchResults& other, std::shared_ptr<TQMDataManager> dataManager) {
    mergeResults(other.items(), segmentKey_, std::move(dataManager));
}

void TQMSearchResultsStatic::mergeResultSegmentedByType(const Items& items) {
    for (const auto& item : items) {
        if (!item) continue;
        std::string clientId = headerClientId(*item);
        std::string id = headerId(*item);
        if ((!clientId.empty() && uniqueIds_.count(clientId)) || (!id.empty() && uniqueIds_.count(id))) continue;
        uniqueIds_.insert(clientId.empty() ? id : clientId);
        fnd::Value key(item->header() ? item->header()->type() : std::string());
        auto rows = resultMap_.find(key);
        if (rows == resultMap_.end()) {
            sectionKeys_.push_back(key);
            rows = resultMap_.emplace(key, Items()).first;
        }
        rows->second.push_back(item);
    }
}

// ---- changing rows

void TQMSearchResultsStatic::removeObjectAtIndexPath(const fnd::IndexPath& path) {
    if (path.section() >= sectionKeys_.size()) return;
    auto rows = resultMap_.find(sectionKeys_[static_cast<std::size_t>(path.section())]);
    if (rows == resultMap_.end() || path.row() >= rows->second.size()) return;
    ItemPtr removed = rows->second[static_cast<std::size_t>(path.row())];
    rows->second.erase(rows->second.begin() + static_cast<std::ptrdiff_t>(path.row()));
    std::string clientId = headerClientId(*removed);
    uniqueIds_.erase(clientId.empty() ? headerId(*removed) : clientId);
    // The merge recorded the primary string: forget it too, so the row can
    // come back and a new item with the same primary values is not refused.
    uniqueIds_.erase(removed->primaryString());
}

std::optional<fnd::IndexPath> TQMSearchResultsStatic::updateItem(const TQMItem& item) {
    std::string clientId = headerClientId(item);
    std::string id = headerId(item);
    for (std::int64_t s = 0; s < numberOfSections(); ++s) {
        const Items* rows = rowsOfSection(s);
        if (!rows) continue;
        for (std::size_t r = 0; r < rows->size(); ++r) {
            const ItemPtr& row = (*rows)[r];
            std::string rowClientId = headerClientId(*row);
            std::string rowId = headerId(*row);
            bool match = (!clientId.empty() && rowClientId == clientId) || (!id.empty() && rowId == id);
            if (!match) continue;
            if (item.header()) row->setHeader(std::make_shared<TQMItemHeader>(*item.header()));
            row->setDataDict(item.dataDict());
            return fnd::IndexPath{static_cast<std::uint64_t>(s), r};
        }
    }
    return std::nullopt;
}

std::vector<fnd::IndexPath> TQMSearchResultsStatic::updateItems(const Items& items) {
    std::vector<fnd::IndexPath> out;
    for (const auto& item : items) {
        if (!item) continue;
        if (auto path = updateItem(*item)) out.push_back(*path);
    }
    return out;
}

bool TQMSearchResultsStatic::updateResultsWithItems(const Items& items) {
    Items fresh;
    for (const auto& x : items) {
        if (!x) continue;
        auto path = indexForItem(*x);
        if (!path) {
            fresh.push_back(x);
            continue;
        }
        const fnd::Value& old = sectionKeys_[static_cast<std::size_t>(path->section())];
        fnd::Value key;
        if (segmentKey_) {
            fnd::Value v = x->valueForKey(segmentKey_->name());
            if (!segmentKey_->dimensionType().empty() && !v.isNilOrNull() && dataManager_) {
                auto display = dataManager_->dimensionValueForCategory("", segmentKey_->dimensionType(), v.stringValue());
                key = display ? fnd::Value(*display) : fnd::Value();
            } else {
                key = v;
            }
        }
        if (key.isNilOrNull()) key = fnd::Value(std::string("none"));
        TQMSchemaFieldPtr ownField =
            segmentKey_ && x->itemSchema() ? x->itemSchema()->schemaFieldForField(segmentKey_->name()) : nullptr;
        if (ownField && ownField->dataType() == "date") {
            std::string text = key.isDate() ? formatDate(key.date()) : std::string();
            if (!text.empty()) key = fnd::Value(text);
            else if (segmentKey_) key = fnd::Value(std::string("Unknown"));
        }
        if (!key.isString()) continue;
        if (old.isString() && old.string() == key.string()) {
            auto& rows = resultMap_[old];
            rows[static_cast<std::size_t>(path->row())] = x;
        } else {
            return false;
        }
    }
    if (!fresh.empty()) mergeResults(fresh, segmentKey_, dataManager_);
    return true;
}

}  // namespace tq::results
