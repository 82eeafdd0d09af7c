#include "results/TQMSearchResultsPaginated.h"

#include <algorithm>
#include <cstdlib>

#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "foundation/DispatchQueue.h"
#include "statements/TQMFilter.h"
#include "statements/TQMFunction.h"
#include "statements/TQMQueryFilter.h"
#include "statements/functions/TQMDateFunctions.h"

namespace tq::results {

namespace {

constexpr unsigned kPagedGreaterThan = 0;
constexpr unsigned kPagedLessThan = 2;
constexpr unsigned kPagedEquals = 8;
constexpr unsigned kPagedIsNull = 10;
constexpr unsigned kPagedIsNotNull = 11;

std::string pagedReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string pagedDoubleQuotes(const std::string& text) {
    return pagedReplaceAll(text, "'", "''");
}

// The text a stored-procedure template gets for a key: numbers in shortest
// decimal, dates as GMT text, nothing as "".
std::string pagedTemplateText(const fnd::Value& value) {
    if (value.isNilOrNull()) return std::string();
    if (value.isDate()) return TQMSearchResultsPaginated::stringValueForValue(value).stringValue();
    if (value.isString() || value.isNumber()) return value.stringValue();
    return TQMFilter::stringValueFor(value);
}

fnd::Array pagedRowsOf(const Items& items) {
    fnd::Array rows;
    rows.reserve(items.size());
    for (const auto& item : items) rows.emplace_back(item);
    return rows;
}

// The section of a row whose order value is this, as the local segment
// query's upper(substr(value, 1, 1)) names it: the first character, an ASCII
// letter upper-cased (the store's upper() and NOCASE fold ASCII alone).
std::string letterSectionOf(const fnd::Value& value) {
    if (value.isNilOrNull()) return kSpecialNullSection;
    const std::string text = value.stringValue();
    if (text.empty()) return text;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    std::string first = text.substr(0, length);
    if (length == 1 && lead >= 'a' && lead <= 'z') first[0] = static_cast<char>(lead - 'a' + 'A');
    return first;
}

}  // namespace

// ---- Construction.

void TQMSearchResultsPaginated::start(const Config& config) {
    {
        Lock lock(mutex_);
        segmentQuery_ = config.segmentQuery;
        dialect_ = config.dialect;
        idField_ = config.idField.empty() ? std::string("h_clientId") : config.idField;
        faultBlocks_ = config.faultBlocks;
        itemType_ = config.type;
        selectCore_ = config.selectCore;
        ascending_ = config.ascending;
        if (config.tableAlias && !config.tableAlias->empty()) rawAlias_ = config.tableAlias;
        alias_ = rawAlias_ ? *rawAlias_ + "." : std::string();
        schema_ = schemaForType(itemType_);
        storedProcedure_ = config.isStoredProcedure;
        updateSelectCoreWithQueryFilter(config.queryFilter, config.containsWhere);
        pageSize_ = config.pageSize > 0 ? config.pageSize : kDefaultPageSize;
        orderCol_ = config.orderedBy && !config.orderedBy->empty() ? *config.orderedBy : idField_;
        // The sort field is written into every page's statement: only a
        // column name is; anything else orders by the id instead.
        if (!isCheckedColumnName(orderCol_)) {
            TQLog("Refused to sort %@ by %@: not a column name", itemType_, orderCol_);
            orderCol_ = idField_;
        }
        // A filter that could not be joined leaves no statement of the rows.
        if (!filterRefused_)
            fullSql_ = populateCommunityName("SELECT " + alias_ + "* " + selectCore_ + " " +
                                             buildOrderByClauseNext(true, alias_).value_or("") + " limit 5000");
        if (!config.sections) keepOneSection();
    }
    if (config.sections) requestSegmentData();
    fetchPage(TQMPageData::stubForSection(0, 0), true, false, 0);
}

void TQMSearchResultsPaginated::updateSelectCoreWithQueryFilter(
    const std::shared_ptr<TQMQueryFilter>& queryFilter, bool containsWhere) {
    // The core's own condition, as it stands: a declaration may be wrong. A
    // stored procedure's name is no statement.
    if (!storedProcedure_) {
        auto own = selectCoreWithItsWhereChecked(selectCore_, containsWhere, "paged results");
        selectCore_ = std::move(own.core);
        containsWhere = own.hasWhere;
        takesConditions_ = own.takesConditions;
    }
    bool added = false;
    if (queryFilter && !queryFilter->isEmpty()) {
        // The caller's filter may be rendered locally later: work on a copy.
        auto filter = queryFilter->copy();
        TQMFunction::setDialect(dialect_, filter);
        filter->setTableName(rawAlias_.value_or(""));
        const std::string condition = filter->toSql(schema_);
        if (!condition.empty() && !takesConditions_) {
            // The filtered rows cannot be selected: every read fails (fetchPage, requestSegmentData).
            filterRefused_ = true;
        } else if (!condition.empty()) {
            added = true;
            if (!storedProcedure_)
                selectCore_ += std::string(" ") + (containsWhere ? "AND" : "WHERE") + " " + condition;
        }
    }
    where_ = containsWhere || added ? "AND" : "WHERE";
}

// ---- Hooks: the engine's own behaviour.

Items TQMSearchResultsPaginated::dataToItems(const fnd::Array& rows) {
    Items items;
    items.reserve(rows.size());
    for (const auto& row : rows)
        if (auto item = row.objectAs<TQMItem>()) items.push_back(std::move(item));
    return items;
}

void TQMSearchResultsPaginated::executeQuery(const std::string&, const TQMPageData::Ptr&, bool) {}

std::optional<std::string> TQMSearchResultsPaginated::buildOrderByClauseNext(bool, const std::string&) const {
    return std::nullopt;
}

std::optional<std::string> TQMSearchResultsPaginated::segmentOrderBy() const {
    return std::nullopt;
}

void TQMSearchResultsPaginated::executeAuxQueryAsync(const std::string&, AuxCallback callback) {
    if (callback) callback(std::nullopt, false, std::nullopt);
}

TQMItemSchemaPtr TQMSearchResultsPaginated::schemaForType(const std::string&) const {
    return nullptr;
}

// ---- Sections.

void TQMSearchResultsPaginated::requestSegmentData() {
    std::string sql;
    {
        Lock lock(mutex_);
        const auto field = schema_ ? schema_->schemaFieldForField(orderCol_) : nullptr;
        std::string expression = "'-'";
        std::string group;
        if (field && field->fieldType() == kFieldString) {
            const std::string column = rawAlias_ ? *rawAlias_ + "." + orderCol_ : orderCol_;
            expression =
                dialect_ == 1 ? "upper(left(" + column + ", 1))" : "upper(substr(" + column + ", 1,1))";
            group = "group by " + expression;
        }
        sql = "select count(*) as count, " + expression + " as section " + selectCore_ + " " + group +
              " order by 2 " + segmentOrderBy().value_or("");
        if (segmentQuery_ && !segmentQuery_->empty()) sql = *segmentQuery_;
        sql = populateCommunityName(sql);
        segmentSql_ = sql;
        letterSections_ = !group.empty() && !(segmentQuery_ && !segmentQuery_->empty()) && dialect_ == 0 &&
                          !storedProcedure_;
        sectionsByIndex_.reset();
        sectionTitles_.clear();
        if (storedProcedure_ && !(segmentQuery_ && !segmentQuery_->empty())) {
            TQLog("Can't compute real sections, so creating a default section instead");
            keepOneSection();
            return;
        }
        segmentState_->setRequested(true);
    }
    if (filterRefused_) {
        TQLogWithFlag(kTQCLogFlagError, "paged results: %@", std::string(kCoreTakesNoConditionReason));
        segmentReturned(std::nullopt, false, readFailure("sections"));
        return;
    }
    TQLog("requesting segment data");
    std::weak_ptr<TQMSearchResultsPaginated> weak =
        std::static_pointer_cast<TQMSearchResultsPaginated>(shared_from_this());
    executeAuxQueryAsync(
        sql, [weak](const std::optional<fnd::Array>& rows, bool ok, const std::optional<fnd::Error>& error) {
            if (auto self = weak.lock()) self->segmentReturned(rows, ok, error);
        });
}

void TQMSearchResultsPaginated::keepOneSection() {
    auto section = std::make_shared<TQMSectionData>();
    section->setSectionName("-");
    section->unknownSize = true;
    sectionsByIndex_ = std::vector<TQMSectionData::Ptr>{section};
    sectionTitles_ = {"-"};
}

void TQMSearchResultsPaginated::segmentReturned(const std::optional<fnd::Array>& rows, bool ok,
                                                const std::optional<fnd::Error>& error) {
    if (!ok) {
        // The sections stay absent; a later row access asks again after the back-off.
        {
            Lock lock(mutex_);
            segmentState_->setRequested(false);
            segmentState_->recordFailure();
        }
        reportFetchError(error.value_or(fnd::Error("", 0)));
        return;
    }
    {
        Lock lock(mutex_);
        segmentState_->setRequested(false);
        segmentState_->recordSuccess();
        std::vector<TQMSectionData::Ptr> sections;
        sectionTitles_.clear();
        int index = 0, start = 0;
        for (const auto& row : rows.value_or(fnd::Array{})) {
            const int n = static_cast<int>(row["count"].integerValue());
            if (n == 0) continue;
            const fnd::Value& value = row["section"];
            const bool isNull = value.isNilOrNull();
            auto section = std::make_shared<TQMSectionData>();
            section->setSectionName(isNull ? std::string(kSpecialNullSection) : value.stringValue());
            section->sectionIndex = index;
            section->startAbsoluteRow = start;
            section->endAbsoluteRow = start + n - 1;
            section->numRowsInSection = n;
            section->numPagesInSection = (n + pageSize_ - 1) / pageSize_;
            sections.push_back(section);
            sectionTitles_.push_back(isNull ? std::string("[]") : value.stringValue());
            start += n;
            ++index;
        }
        sectionsByIndex_ = std::move(sections);
        TQLog("got some segment data for %lu sections", static_cast<unsigned long>(sectionsByIndex_->size()));
        // A first page that arrived before the sections is spread over them;
        // over first-letter sections it keeps only what agrees with the
        // counts (see populateFirstPageOverLetters).
        auto first = results_.find(pageNameForSection(0, 0));
        if (first != results_.end() && first->second->responded()) {
            const auto page = first->second;
            const std::size_t rowsIn = page->rowCount();
            const bool full = rowsIn >= static_cast<std::size_t>(pageSize_);
            if (letterSections_)
                populateFirstPageOverLetters(page, dataToItems(page->data().value_or(fnd::Array{})));
            else if (rowsIn >= 1 && !full)
                populatePage(page, dataToItems(page->data().value_or(fnd::Array{})), true);
        }
    }
    TQLog("request segment data is going to call fireDataUpdated");
    fireDataUpdated();
}

TQMSectionData::Ptr TQMSearchResultsPaginated::sectionAt(int index) const {
    if (!sectionsByIndex_ || index < 0 || index >= static_cast<int>(sectionsByIndex_->size())) return nullptr;
    return (*sectionsByIndex_)[static_cast<std::size_t>(index)];
}

std::vector<TQMSectionData::Ptr> TQMSearchResultsPaginated::sections() const {
    Lock lock(mutex_);
    return sectionsByIndex_.value_or(std::vector<TQMSectionData::Ptr>{});
}

bool TQMSearchResultsPaginated::hasSections() const {
    Lock lock(mutex_);
    return sectionsByIndex_.has_value();
}

// ---- Shape.

std::int64_t TQMSearchResultsPaginated::numberOfSections() const {
    Lock lock(mutex_);
    return sectionsByIndex_ ? static_cast<std::int64_t>(sectionsByIndex_->size()) : 1;
}

std::int64_t TQMSearchResultsPaginated::numberOfRowsInSection(std::int64_t index) const {
    Lock lock(mutex_);
    if (!sectionsByIndex_) {
        auto first = results_.find(pageNameForSection(0, 0));
        if (first != results_.end() && first->second->responded())
            return static_cast<std::int64_t>(first->second->rowCount());
        return 1;
    }
    auto section = sectionAt(static_cast<int>(index));
    if (!section) return 0;
    if (!section->unknownSize) return section->numRowsInSection;
    if (!section->didReceiveLastPage)
        return static_cast<std::int64_t>(pageSize_) * (section->numPagesInSection + 1);
    auto last = results_.find(pageNameForSection(section->sectionIndex, section->numPagesInSection - 1));
    const std::int64_t lastRows =
        last != results_.end() ? static_cast<std::int64_t>(last->second->rowCount()) : 0;
    return lastRows + static_cast<std::int64_t>(pageSize_) * (section->numPagesInSection - 1);
}

std::int64_t TQMSearchResultsPaginated::count() const {
    Lock lock(mutex_);
    if (!sectionsByIndex_ || sectionsByIndex_->empty()) return 0;
    const auto& last = sectionsByIndex_->back();
    if (last->unknownSize) return numberOfRowsInSection(0);
    return last->endAbsoluteRow + 1;
}

std::optional<std::string> TQMSearchResultsPaginated::titleForHeaderInSection(std::int64_t index) const {
    Lock lock(mutex_);
    auto section = sectionAt(static_cast<int>(index));
    if (!section) return std::string();
    const std::string name = section->sectionName();
    return name == kSpecialNullSection ? std::string() : name;
}

std::optional<std::vector<std::string>> TQMSearchResultsPaginated::sectionIndexTitles() const {
    Lock lock(mutex_);
    return sectionTitles_;
}

std::int64_t TQMSearchResultsPaginated::sectionForSectionIndexTitle(const std::string&,
                                                                    std::int64_t index) const {
    return index;
}

bool TQMSearchResultsPaginated::didReceiveLastPage() const {
    Lock lock(mutex_);
    if (!sectionsByIndex_) return false;
    if (sectionsByIndex_->empty()) return true;
    const auto& last = sectionsByIndex_->back();
    if (last->unknownSize) return last->didReceiveLastPage;
    // A section found empty (its rows renamed or deleted since the count)
    // has no page: the last section with rows has the last page.
    for (auto it = sectionsByIndex_->rbegin(); it != sectionsByIndex_->rend(); ++it) {
        const auto& section = *it;
        if (section->numRowsInSection == 0) continue;
        auto page = results_.find(
            pageNameForSection(section->sectionIndex, std::max(0, section->numPagesInSection - 1)));
        return page != results_.end() && page->second->responded();
    }
    return true;
}

std::optional<std::string> TQMSearchResultsPaginated::toSql() const {
    Lock lock(mutex_);
    if (fullSql_.empty()) return std::nullopt;
    return fullSql_;
}

std::string TQMSearchResultsPaginated::selectCore() const {
    Lock lock(mutex_);
    return selectCore_;
}

void TQMSearchResultsPaginated::setSearchResultsDidAddNewRows(DidAddNewRowsBlock block) {
    Lock lock(mutex_);
    didAddNewRows_ = std::move(block);
}

TQMPageData::Ptr TQMSearchResultsPaginated::pageNamed(const std::string& name) const {
    Lock lock(mutex_);
    auto it = results_.find(name);
    return it == results_.end() ? nullptr : it->second;
}

std::size_t TQMSearchResultsPaginated::pageCount() const {
    Lock lock(mutex_);
    return results_.size();
}

// ---- Rows.

std::int64_t TQMSearchResultsPaginated::absoluteRowForIndexPath(const fnd::IndexPath& path) const {
    Lock lock(mutex_);
    const auto row = static_cast<std::int64_t>(path.row());
    if (path.section() == 0) return row;
    auto section = sectionAt(static_cast<int>(path.section()));
    return section ? section->startAbsoluteRow + row : row;
}

TQMPageData::Ptr TQMSearchResultsPaginated::entryOrNew(int section, int page) const {
    auto it = results_.find(pageNameForSection(section, page));
    return it != results_.end() ? it->second : TQMPageData::stubForSection(section, page);
}

ItemPtr TQMSearchResultsPaginated::itemForRowAtIndexPath(const fnd::IndexPath& path) {
    struct Fetch {
        TQMPageData::Ptr page;
        bool forward = true, jump = false;
    };
    std::optional<Fetch> fetch;
    bool retrySegment = false;
    ItemPtr item;
    {
        Lock lock(mutex_);
        const std::int64_t absolute = absoluteRowForIndexPath(path);
        const int section = static_cast<int>(path.section());
        const int row = static_cast<int>(path.row());
        const int pageNo = row / pageSize_;
        const int rowInPage = row - pageNo * pageSize_;
        // The page is looked up once: a list asks for every row.
        const auto known = results_.find(pageNameForSection(section, pageNo));
        const auto target =
            known != results_.end() ? known->second : TQMPageData::stubForSection(section, pageNo);
        if (lastIndexPath_ && lastLastIndexPath_) {
            const std::int64_t lastAbsolute = absoluteRowForIndexPath(*lastIndexPath_);
            const std::int64_t d = absolute - lastAbsolute;
            const std::int64_t d0 = lastAbsolute - absoluteRowForIndexPath(*lastLastIndexPath_);
            if (std::llabs(d) > pageSize_ / 2) {
                fetch = Fetch{entryOrNew(section, 0), true, true};
            } else if (d >= 1 && d0 >= 1) {
                if (auto p = shouldFetchMoreData(target, rowInPage, true)) fetch = Fetch{p, true, false};
            } else if (d < 0 && d0 < 0) {
                if (auto p = shouldFetchMoreData(target, rowInPage, false)) fetch = Fetch{p, false, false};
            }
        }
        // A page whose fetch failed is sent again by the next access that
        // wants it once its back-off has passed, whichever way the list moves.
        if (!fetch && known != results_.end() && known->second->failures() > 0 &&
            !known->second->requested() && known->second->backoffElapsed())
            fetch = Fetch{known->second, known->second->lastForward(), false};
        // A row whose page nobody has asked for sends that page's fetch,
        // whatever was read before it: the read-ahead above waits for two
        // steps one way, and a reader that meets such a row sooner (a
        // collector whose place moved to another section's page when the
        // sections came) would otherwise wait for a page never sent.
        if (!fetch && known == results_.end() && section < numberOfSections() &&
            row < numberOfRowsInSection(section))
            fetch = Fetch{target, true, false};
        if (!sectionsByIndex_ && segmentState_->failures() > 0 && !segmentState_->requested() &&
            segmentState_->backoffElapsed())
            retrySegment = true;
        if (!lastIndexPath_ || !(*lastIndexPath_ == path)) {
            lastLastIndexPath_ = lastIndexPath_;
            lastIndexPath_ = path;
        }
        if (known != results_.end() && known->second->responded()) {
            if (static_cast<std::size_t>(rowInPage) < known->second->rowCount()) {
                item = known->second->rowAt(static_cast<std::size_t>(rowInPage)).objectAs<TQMItem>();
            } else {
                TQLog("the row in the page does not exist! %d", rowInPage);
            }
        } else {
            if (known == results_.end() || !known->second->requested())
                TQLog("page %@ was not requested!", target->pageName());
            TQLog("page %@ has not responded", target->pageName());
        }
    }
    if (retrySegment) requestSegmentData();
    if (fetch) dispatchFetch(fetch->page, fetch->forward, fetch->jump);
    return item;
}

void TQMSearchResultsPaginated::dispatchFetch(const TQMPageData::Ptr& page, bool forward, bool jump) {
    // A list reads on while the fetch waits for its thread, and each row read
    // would send the same fetch again: one waiting fetch per page and kind
    // is enough (the next read after it has run may send it again).
    const PendingFetch key{page->section(), page->pageInSection(), forward, jump};
    {
        Lock lock(mutex_);
        if (std::find(pendingFetches_.begin(), pendingFetches_.end(), key) != pendingFetches_.end()) return;
        pendingFetches_.push_back(key);
    }
    auto self = std::static_pointer_cast<TQMSearchResultsPaginated>(shared_from_this());
    dispatchFetchWork([self, page, forward, jump, key] {
        {
            Lock lock(self->mutex_);
            auto& pending = self->pendingFetches_;
            pending.erase(std::remove(pending.begin(), pending.end(), key), pending.end());
        }
        self->fetchPage(page, forward, jump, 5);
    });
}

void TQMSearchResultsPaginated::dispatchFetchWork(std::function<void()> work) {
    fnd::DispatchQueue::global()->async(std::move(work));
}

TQMPageData::Ptr TQMSearchResultsPaginated::shouldFetchMoreData(const TQMPageData::Ptr& page, int rowInPage,
                                                                bool forward) const {
    Lock lock(mutex_);
    auto section = sectionAt(page->section());
    if (!section) return nullptr;
    // `page` is the stored entry when there is one (a stub otherwise), so it
    // is not looked up again by name: a list asks for every row.
    if (!page->requested()) return page;
    const double base = std::min(pageSize_, section->numRowsInSection);
    TQMPageData::Ptr candidate;
    if (forward) {
        if (rowInPage < 0.1 * base) return nullptr;
        candidate = pageAfter(*page);
    } else {
        if (rowInPage > 0.9 * base) return nullptr;
        candidate = pageBefore(*page);
    }
    if (!candidate || candidate->requested()) return nullptr;
    return candidate;
}

TQMPageData::Ptr TQMSearchResultsPaginated::pageToReadOnTo(const TQMPageData& arrived, bool forward) const {
    Lock lock(mutex_);
    if (!arrived.responded() || !lastIndexPath_ || !lastLastIndexPath_) return nullptr;
    if (static_cast<int>(lastIndexPath_->section()) != arrived.section() ||
        static_cast<int>(lastIndexPath_->row()) / pageSize_ != arrived.pageInSection())
        return nullptr;
    // A step, as row access reads one: a jump is not a list reading on.
    const std::int64_t step =
        absoluteRowForIndexPath(*lastIndexPath_) - absoluteRowForIndexPath(*lastLastIndexPath_);
    if (std::llabs(step) > pageSize_ / 2 || (forward ? step < 1 : step > -1)) return nullptr;
    auto next = forward ? pageAfter(arrived) : pageBefore(arrived);
    if (!next || next->requested()) return nullptr;
    return next;
}

bool TQMSearchResultsPaginated::pastLastPage(const TQMPageData& page) const {
    auto section = sectionAt(page.section());
    return section && section->unknownSize && section->didReceiveLastPage &&
           page.pageInSection() >= section->numPagesInSection;
}

TQMPageData::Ptr TQMSearchResultsPaginated::pageAfter(const TQMPageData& page) const {
    Lock lock(mutex_);
    auto section = sectionAt(page.section());
    if (!section) return nullptr;
    if (section->unknownSize) {
        if (didReceiveLastPage()) return nullptr;
        return entryOrNew(page.section(), page.pageInSection() + 1);
    }
    if (page.pageInSection() >= section->numPagesInSection - 1) {
        if (!sectionAt(page.section() + 1)) return nullptr;
        return entryOrNew(page.section() + 1, 0);
    }
    return entryOrNew(page.section(), page.pageInSection() + 1);
}

TQMPageData::Ptr TQMSearchResultsPaginated::pageBefore(const TQMPageData& page) const {
    Lock lock(mutex_);
    if (page.pageInSection() > 0) return entryOrNew(page.section(), page.pageInSection() - 1);
    if (page.section() == 0) return nullptr;
    auto before = sectionAt(page.section() - 1);
    if (!before) return nullptr;
    return entryOrNew(page.section() - 1, std::max(0, before->numPagesInSection - 1));
}

void TQMSearchResultsPaginated::collectItems(ItemsBlock callback) {
    auto self = std::static_pointer_cast<TQMSearchResultsPaginated>(shared_from_this());
    std::weak_ptr<TQMSearchResultsPaginated> weak = self;
    // Held while the collector starts, so that a quick finish clears the
    // collector only after it has been kept.
    Lock lock(mutex_);
    collector_ = TQMSearchResultsCollector::collect(
        self, [weak, callback](TQMSearchResultsCollector& collector, const std::optional<Items>& items) {
            if (callback) callback(items);
            if (auto result = weak.lock()) {
                Lock inner(result->mutex_);
                if (result->collector_.get() == &collector) result->collector_.reset();
            }
        });
}

// ---- Page arrival.

void TQMSearchResultsPaginated::pageReturned(const TQMPageData::Ptr& page, const fnd::Value& reply,
                                             bool forward) {
    if (!reply.isNil() && !reply.isArray()) {
        TQLog("Error Requesting Page: %@", reply);
        {
            Lock lock(mutex_);
            page->setRequested(false);
            page->setLastForward(forward);
            page->recordFailure();
        }
        reportFetchError(fnd::Error("", 0, fnd::Dictionary{{"result", reply}}));
        return;
    }
    const fnd::Array& rows = reply.array();
    TQLog("received data for page %@ count %d", page->pageName(), static_cast<int>(rows.size()));
    Items items = dataToItems(rows);
    {
        Lock lock(mutex_);
        if (letterSections_) {
            // A section laid out anew or shortened meanwhile dropped this
            // page: its rows are no longer the page's.
            auto current = results_.find(page->pageName());
            if (current == results_.end() || current->second != page) {
                page->setRequested(false);
                return;
            }
        }
        populatePage(page, items, forward);
        page->setResponded(true);
        page->recordSuccess();
    }
    TQLog("Page return is going to call fireDataUpdated");
    fireDataUpdated();
}

void TQMSearchResultsPaginated::pageFailed(const TQMPageData::Ptr& page, bool forward,
                                           const fnd::Error& error) {
    {
        Lock lock(mutex_);
        page->setRequested(false);
        page->setLastForward(forward);
        page->recordFailure();
    }
    reportFetchError(error);
}

void TQMSearchResultsPaginated::populatePage(const TQMPageData::Ptr& page, const Items& items, bool forward,
                                             bool fillNeighbour) {
    Lock lock(mutex_);
    auto section = sectionAt(page->section());
    if (!section) {
        page->setData(pagedRowsOf(items));
        return;
    }
    if (section->unknownSize) {
        page->setData(pagedRowsOf(items));
        section->numPagesInSection = page->pageInSection() + 1;
        section->didReceiveLastPage = static_cast<int>(items.size()) != pageSize_;
        return;
    }
    if (letterSections_) {
        if (page->withinSection())
            populateLetterPage(page, *section, items, forward);
        else if (page->section() == 0 && page->pageInSection() == 0)
            populateFirstPageOverLetters(page, items);
        else  // read before the sections were known: read again, bounded to its section
            results_.erase(page->pageName());
        return;
    }
    const int room = section->numRowsInSection - pageSize_ * page->pageInSection();
    const int count = static_cast<int>(items.size());
    Items own, spill;
    if (count <= room) {
        page->setData(pagedRowsOf(items));
        return;
    } else if (forward) {
        const int keep = std::max(0, room);
        own.assign(items.begin(), items.begin() + keep);
        spill.assign(items.begin() + keep, items.end());
        page->setData(pagedRowsOf(own));
    } else {
        const int keep = std::max(0, room);
        own.assign(items.end() - keep, items.end());
        spill.assign(items.begin(), items.begin() + (count - keep));
        page->setData(pagedRowsOf(own));
    }
    if (!fillNeighbour) return;
    auto neighbour = forward ? pageAfter(*page) : pageBefore(*page);
    if (!neighbour || neighbour->responded()) return;
    auto neighbourSection = sectionAt(neighbour->section());
    const int neighbourRoom =
        neighbourSection ? neighbourSection->numRowsInSection - pageSize_ * neighbour->pageInSection() : 0;
    if (static_cast<int>(spill.size()) < neighbourRoom) return;
    TQLog("populating page %@ with %lu overflow items", neighbour->pageName(),
          static_cast<unsigned long>(spill.size()));
    neighbour->setRequested(true);
    neighbour->setResponded(true);
    populatePage(neighbour, spill, forward);
    results_[neighbour->pageName()] = neighbour;
}

void TQMSearchResultsPaginated::resizeSection(TQMSectionData& section, int rows) {
    TQLog("section %@ holds %d rows, not the %d counted", section.sectionName(), rows,
          section.numRowsInSection);
    section.numRowsInSection = rows;
    section.numPagesInSection = (rows + pageSize_ - 1) / pageSize_;
    int start = 0;
    for (const auto& each : sectionsByIndex_.value_or(std::vector<TQMSectionData::Ptr>{})) {
        each->startAbsoluteRow = start;
        each->endAbsoluteRow = start + each->numRowsInSection - 1;
        start += each->numRowsInSection;
    }
    std::erase_if(results_, [&](const auto& entry) {
        return entry.second->section() == section.sectionIndex &&
               entry.second->pageInSection() >= section.numPagesInSection;
    });
}

std::string TQMSearchResultsPaginated::sectionCondition(int s) const {
    auto section = sectionAt(s);
    if (!section) return "0";
    const std::string column = rawAlias_ ? *rawAlias_ + "." + orderCol_ : orderCol_;
    const std::string name = section->sectionName();
    if (name == kSpecialNullSection) return "(" + column + " IS NULL)";
    // The section's own character, as the segment query names it; the
    // bounds let the order column's index seek to the section and stop at
    // the next one (every row of a section sorts at or after its character
    // and before the next section's).
    std::string condition = "(" + column + " >= " + sqlStringLiteral(name) + " AND upper(substr(" + column +
                            ", 1,1)) = " + sqlStringLiteral(name);
    auto higher = sectionAt(ascending_ ? s + 1 : s - 1);
    if (higher && higher->sectionName() != kSpecialNullSection)
        condition += " AND " + column + " < " + sqlStringLiteral(higher->sectionName());
    return condition + ")";
}

void TQMSearchResultsPaginated::populateLetterPage(const TQMPageData::Ptr& page, TQMSectionData& section,
                                                   Items items, bool forward) {
    const int p = page->pageInSection();
    const auto pageSize = static_cast<std::size_t>(pageSize_);
    // The section's pages from `from` on, read from its end, do not follow
    // on from the rows read from its start: the section changed between the
    // reads. They are dropped and read again forward.
    auto dropFrom = [&](int from) {
        std::erase_if(results_, [&](const auto& entry) {
            return entry.second->section() == section.sectionIndex && entry.second->pageInSection() >= from;
        });
    };
    auto pageRow = [&](int k, bool last) -> ItemPtr {
        auto found = results_.find(pageNameForSection(section.sectionIndex, k));
        if (found == results_.end() || !found->second->responded() || found->second->rowCount() == 0)
            return nullptr;
        return found->second->rowAt(last ? found->second->rowCount() - 1 : 0).objectAs<TQMItem>();
    };
    auto sameRow = [&](const ItemPtr& a, const ItemPtr& b) {
        return a && b && a->valueForKey(idField_).stringValue() == b->valueForKey(idField_).stringValue();
    };
    if (forward) {
        // Asked for one row more than the page holds: whether the section goes on.
        const bool more = items.size() > pageSize;
        ItemPtr next = more ? items.back() : nullptr;
        if (more) items.resize(pageSize);
        page->setData(pagedRowsOf(items));
        const int through = pageSize_ * p + static_cast<int>(items.size());
        if (!more && through != section.numRowsInSection) {
            resizeSection(section, through);
        } else if (more) {
            if (section.numRowsInSection <= through) resizeSection(section, through + 1);
            if (auto after = pageRow(p + 1, false); after && !sameRow(after, next)) dropFrom(p + 1);
        }
        return;
    }
    // Backward: page 0 asked for every row before the page after it, a later
    // page for one row more than it holds.
    const bool more = p > 0 && items.size() > pageSize;
    if (!more) {
        // The section's first row is in: the section is these rows and
        // those of its pages after this one, read before (backward reads
        // come from the section's end, so those are all in).
        Items rows = items;
        bool complete = true;
        for (int k = p + 1; k < section.numPagesInSection; ++k) {
            auto after = results_.find(pageNameForSection(section.sectionIndex, k));
            if (after == results_.end() || !after->second->responded()) {
                complete = false;
                break;
            }
            for (const auto& row : after->second->data().value_or(fnd::Array{}))
                if (auto item = row.objectAs<TQMItem>()) rows.push_back(std::move(item));
        }
        if (complete) {
            layOutSection(section, rows);
            return;
        }
        // Not reached by a read from the section's end: the page keeps the
        // rows nearest the page after it, as a later page does.
    }
    const std::size_t room =
        static_cast<std::size_t>(std::clamp(section.numRowsInSection - pageSize_ * p, 0, pageSize_));
    const std::size_t keep = std::min(room, items.size());
    if (more && keep < items.size()) {
        auto before = pageRow(p - 1, true);
        if (before && !sameRow(before, items[items.size() - keep - 1])) {
            dropFrom(p);
            return;
        }
    }
    page->setData(pagedRowsOf(Items(items.end() - static_cast<std::ptrdiff_t>(keep), items.end())));
}

void TQMSearchResultsPaginated::populateFirstPageOverLetters(const TQMPageData::Ptr& page,
                                                             const Items& items) {
    const auto sections = sectionsByIndex_.value_or(std::vector<TQMSectionData::Ptr>{});
    if (sections.empty()) {
        page->setData(pagedRowsOf(items));
        return;
    }
    // Read before the counts, or after them: a section whose rows here do
    // not agree with its count changed between the reads, and is read again
    // bounded to it (its pages are dropped, so the next read of a row sends it).
    auto readAgain = [&](const TQMSectionData& section) {
        std::erase_if(results_,
                      [&](const auto& entry) { return entry.second->section() == section.sectionIndex; });
    };
    if (items.size() < static_cast<std::size_t>(pageSize_)) {
        // Every row of the result: each section's rows are here.
        for (const auto& section : sections) {
            Items rows;
            for (const auto& item : items)
                if (item && letterSectionOf(item->valueForKey(orderCol_)) == section->sectionName())
                    rows.push_back(item);
            if (static_cast<int>(rows.size()) == section->numRowsInSection)
                layOutSection(*section, rows);
            else
                readAgain(*section);
        }
        return;
    }
    // A full page: only the first section's leading rows are sure to be its
    // own; the later sections read their rows bounded to them.
    auto& first = *sections.front();
    std::size_t run = 0;
    while (run < items.size() && items[run] &&
           letterSectionOf(items[run]->valueForKey(orderCol_)) == first.sectionName())
        ++run;
    const bool agrees = run == items.size() ? first.numRowsInSection >= static_cast<int>(run)
                                            : first.numRowsInSection == static_cast<int>(run);
    if (!agrees || run == 0) {
        readAgain(first);
        return;
    }
    page->setData(pagedRowsOf(Items(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(run))));
    page->setWithinSection(true);
}

void TQMSearchResultsPaginated::layOutSection(TQMSectionData& section, const Items& rows) {
    if (static_cast<int>(rows.size()) != section.numRowsInSection)
        resizeSection(section, static_cast<int>(rows.size()));
    for (int k = 0; k < section.numPagesInSection; ++k) {
        auto& entry = results_[pageNameForSection(section.sectionIndex, k)];
        if (!entry) entry = TQMPageData::stubForSection(section.sectionIndex, k);
        const auto from = static_cast<std::size_t>(k) * static_cast<std::size_t>(pageSize_);
        const auto to = std::min(rows.size(), from + static_cast<std::size_t>(pageSize_));
        entry->setData(pagedRowsOf(Items(rows.begin() + static_cast<std::ptrdiff_t>(from),
                                         rows.begin() + static_cast<std::ptrdiff_t>(to))));
        entry->setWithinSection(true);
        entry->setRequested(true);
        entry->setResponded(true);
    }
}

void TQMSearchResultsPaginated::fireDataUpdated() {
    DidAddNewRowsBlock block;
    {
        Lock lock(mutex_);
        block = didAddNewRows_;
    }
    reportNewRows();
    if (block) block(*this);
}

void TQMSearchResultsPaginated::reportFetchError(const fnd::Error& error) {
    deliverFetchError(error);
}

// ---- Page queries.

fnd::Value TQMSearchResultsPaginated::stringValueForValue(const fnd::Value& value) {
    if (value.isDate()) return TQMDateFunctions::dateInGMTWithTime(value);
    return value;
}

std::shared_ptr<TQMFilter> TQMSearchResultsPaginated::stringOrderFilterForLastKey(const fnd::Value& key,
                                                                                  const std::string& field,
                                                                                  const fnd::Value& value,
                                                                                  const fnd::Value& lastId,
                                                                                  unsigned comparison) const {
    if (key.isNilOrNull()) {
        // After a row without an order value: the other rows without one by
        // id, then (where the read order puts them after) every row with one.
        auto sameNull = TQMFilter::andFilter({TQMFilter::initWithField(field, fnd::Value(), kPagedIsNull),
                                              TQMFilter::initWithField(idField_, lastId, comparison)});
        if (comparison == kPagedGreaterThan)
            return TQMFilter::orFilter(
                {sameNull, TQMFilter::initWithField(field, fnd::Value(), kPagedIsNotNull)});
        return TQMFilter::orFilter({sameNull});
    }
    std::shared_ptr<TQMFilter> beyond = TQMFilter::initWithField(field, value, comparison);
    if (comparison == kPagedLessThan)
        beyond = TQMFilter::orFilter({TQMFilter::initWithField(field, fnd::Value(), kPagedIsNull), beyond});
    auto tie = TQMFilter::andFilter({TQMFilter::initWithField(field, value, kPagedEquals),
                                     TQMFilter::initWithField(idField_, lastId, comparison)});
    return TQMFilter::orFilter({beyond, tie});
}

std::shared_ptr<TQMFilter> TQMSearchResultsPaginated::sortCompareFilterForLastKey(const fnd::Value& key,
                                                                                  unsigned comparison) const {
    auto filter = TQMFilter::initWithField(
        "(select sortOrder from _dimension_Dimension where path = " + orderCol_ + ")",
        fnd::Value("(select sortOrder from _dimension_Dimension where path = " +
                   sqlStringLiteral(TQMFilter::stringValueFor(key)) + ")"),
        comparison, false, true);
    filter->setValueIsColumn(true);
    filter->setDisableTableName(true);
    return filter;
}

std::optional<std::string> TQMSearchResultsPaginated::keysetCondition(
    const TQMPageData::Ptr& page, bool forward, int recurseLimit, std::string& source,
    std::string& templateKey, std::string& templateId, bool& emptyPage) {
    auto sourcePage = forward ? pageBefore(*page) : pageAfter(*page);
    if (!sourcePage) {
        TQLog("was asked to fetch page %@ but there is no source page", page->pageName());
        return std::nullopt;
    }
    if (!sourcePage->responded()) {
        TQLog("was asked to fetch page %@ but computed source page %@ is not yet responded", page->pageName(),
              sourcePage->pageName());
        if (recurseLimit >= 1 && !sourcePage->requested() && sourcePage->section() == page->section()) {
            TQLog("computed source page %@ has not been requested - will attempt that now...",
                  sourcePage->pageName());
            fetchPage(sourcePage, forward, false, recurseLimit - 1);
        }
        return std::nullopt;
    }
    // The key row alone is read: the source page's rows are not copied.
    const std::size_t sourceRows = sourcePage->rowCount();
    if (sourceRows == 0) {
        emptyPage = true;
        return std::nullopt;
    }
    auto keyRow = sourcePage->rowAt(forward ? sourceRows - 1 : 0).objectAs<TQMItem>();
    if (!keyRow) {
        emptyPage = true;
        return std::nullopt;
    }
    const fnd::Value lastId = keyRow->valueForKey(idField_);
    fnd::Value lastKey = keyRow->valueForKey(orderCol_);
    if (lastKey.isNull()) lastKey = fnd::Value();
    templateKey = pagedDoubleQuotes(pagedTemplateText(lastKey));
    templateId = pagedDoubleQuotes(pagedTemplateText(lastId));
    if (dialect_ == 0 && !lastKey.isNil()) lastKey = fnd::Value(TQMFilter::stringValueFor(lastKey));
    const unsigned comparison = ascending_ != forward ? kPagedLessThan : kPagedGreaterThan;
    fnd::Value value = stringValueForValue(lastKey);
    const auto field = schema_ ? schema_->schemaFieldForField(orderCol_) : nullptr;
    if (field && field->isNumeric() && value.isString()) value = fnd::Value(value.floatValue());
    std::shared_ptr<TQMFilter> filter;
    if (field && field->fieldType() == kFieldDimension && !lastKey.isNil()) {
        auto plain = stringOrderFilterForLastKey(lastKey, orderCol_, value, lastId, comparison);
        auto s = [&](unsigned code) { return sortCompareFilterForLastKey(lastKey, code); };
        auto isNull = TQMFilter::initWithField(
            "(select sortOrder from _dimension_Dimension where path = " + orderCol_ + ")", fnd::Value(),
            kPagedIsNull);
        isNull->setDisableTableName(true);
        filter = TQMFilter::orFilter(
            {TQMFilter::orFilter({s(comparison), TQMFilter::andFilter({s(kPagedEquals), plain})}),
             TQMFilter::andFilter(
                 {isNull, stringOrderFilterForLastKey(lastKey, orderCol_, value, lastId, comparison)})});
    } else {
        filter = stringOrderFilterForLastKey(lastKey, orderCol_, value, lastId, comparison);
    }
    filter->setDialect(dialect_);
    source = sourcePage->description();
    return " " + where_ + " " + filter->toSql(schema_, rawAlias_.value_or(""));
}

void TQMSearchResultsPaginated::fetchPage(const TQMPageData::Ptr& page, bool forward, bool jump,
                                          int recurseLimit) {
    if (!page) return;
    const int s = page->section(), p = page->pageInSection();
    std::string condition, source, templateKey, templateId;
    std::string query;
    bool within = false;
    // The page's statement would add a condition to a core that takes none.
    bool refused = false;
    {
        Lock lock(mutex_);
        // Row access may queue the fetch of the page after one still on its
        // way; by the time the fetch starts, that page may have been the last.
        // Decided under the lock that fills pages, so the section's end is
        // known for every page this fetch could continue from.
        if (pastLastPage(*page)) {
            TQLog("was asked to fetch page %@ past the last page of its section", page->pageName());
            return;
        }
        // Over first-letter sections that are known, every page is read
        // bounded to its own section (see the header): forward from the
        // section's first row or the page before it, backward from its last
        // row or the page after it.
        // The first page is sent once unbounded, when the result is made,
        // whether or not the sections are in by then: it shows the first rows
        // at once and, over a small result, the rows of every section.
        const bool initial = s == 0 && p == 0 && forward && !jump && !firstPageSent_;
        auto letterSection = letterSections_ && sectionsByIndex_ && !initial ? sectionAt(s) : nullptr;
        within = letterSection != nullptr;
        const bool keyed = within && (forward ? p > 0 && !jump : p < letterSection->numPagesInSection - 1);
        if (within && !keyed) {
            condition = " " + where_ + " " + sectionCondition(s);
            source = forward ? "first rows of the section" : "last rows of the section";
        } else if (s == 0 && p == 0 && forward) {
            source = "initial page";
            firstPageSent_ = true;
        } else if (!within && (jump || (forward && p == 0 && s > 0))) {
            const int index = ascending_ ? s : std::max(0, s - 1);
            auto section = sectionAt(index);
            if (!section) {
                TQLog("was asked to fetch page %@ from the start of section %d, which is not known",
                      page->pageName(), index);
                return;
            }
            std::string name = section->sectionName();
            if (name == kSpecialNullSection) name.clear();
            condition = " " + where_ + " (" + orderCol_ + (ascending_ ? " >= " : " <= ") +
                        sqlStringLiteral(name) +
                        (ascending_ ? std::string() : " OR " + orderCol_ + " IS NULL") + ")";
            source = "section starting with '" + name + "'";
        } else {
            bool emptyPage = false;
            auto built =
                keysetCondition(page, forward, recurseLimit, source, templateKey, templateId, emptyPage);
            if (emptyPage) {
                // The neighbour has no rows to continue from: so has this page.
                auto entry =
                    results_.emplace(page->pageName(), TQMPageData::pageWithPage(*page)).first->second;
                if (entry->requested() || entry->responded()) return;
                entry->setRequested(true);
                entry->setWithinSection(within);
                populatePage(entry, {}, forward);
                entry->setResponded(true);
                lock.unlock();
                fireDataUpdated();
                return;
            }
            if (!built) return;
            condition = *built;
            if (within) condition += " AND " + sectionCondition(s);
        }
        if (storedProcedure_) {
            std::string filled = selectCore_;
            filled = pagedReplaceAll(filled, "%MAXRESULTS", std::to_string(pageSize_));
            filled = pagedReplaceAll(filled, "%SORTFIELD", orderCol_);
            filled = pagedReplaceAll(filled, "%LASTKEY", templateKey);
            filled = pagedReplaceAll(filled, "%LASTID", templateId);
            filled = pagedReplaceAll(filled, "%ASC", ascending_ ? "TRUE" : "FALSE");
            query = "SELECT " + alias_ + "* " + filled + " LIMIT " + std::to_string(pageSize_);
        } else {
            // Within a section a page asks for one row more than it holds
            // (whether the section goes on), and page 0 read backward for
            // every row before the page after it (the section's first row).
            std::string limit = " LIMIT " + std::to_string(within ? pageSize_ + 1 : pageSize_);
            if (within && !forward && p == 0) limit.clear();
            query = "SELECT " + alias_ + "* " + selectCore_ + condition + " " +
                    buildOrderByClauseNext(forward, alias_).value_or("") + limit;
            if (!forward)
                query =
                    "select t.* from (" + query + ") t " + buildOrderByClauseNext(true, "t.").value_or("");
        }
        query = populateCommunityName(query);
        refused = filterRefused_ || (!storedProcedure_ && !condition.empty() && !takesConditions_);
    }
    TQMPageData::Ptr entry;
    {
        Lock lock(mutex_);
        entry = results_.emplace(page->pageName(), TQMPageData::pageWithPage(*page)).first->second;
        if (entry->requested()) return;
        if (!entry->backoffElapsed()) {
            TQLog("page %@ failed and waits before it is asked for again", entry->pageName());
            return;
        }
        TQLog("requesting data for page %@ with source info: %@", entry->pageName(), source);
        entry->setRequested(true);
        entry->setWithinSection(within);
    }
    if (refused) {
        TQLogWithFlag(kTQCLogFlagError, "paged results: %@", std::string(kCoreTakesNoConditionReason));
        pageFailed(entry, forward, readFailure("rows"));
        return;
    }
    executeQuery(query, entry, forward);
}

}  // namespace tq::results
