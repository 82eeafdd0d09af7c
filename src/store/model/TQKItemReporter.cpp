/*
 * Writes report items about other items and about UX metric records, each built as a stored
 * ItemReporting definition directs. reportItem and reportUXMetrics hand the work to the store's
 * executeAsynch, and the queued block finds the definition, fills a new item of its reportType
 * field by field and writes it. Without a matching definition nothing is written. Definitions once
 * found are kept in memory under mutex_, which is released before the store is queried, so two
 * threads may look up the same one at once.
 */
#include "store/model/TQKItemReporter.h"

#include "core/TQCLog.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Format.h"
#include "statements/TQKMatchField.h"
#include "statements/TQMFilter.h"
#include "statements/TQMItemLanguageParsingExtensions.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"
#include "store/model/LocationServices.h"

namespace tq {

namespace {
constexpr unsigned kReporterEquals = 8;

// The elements of a list field as items; dictionaries are left out.
std::vector<TQMItemPtr> reporterItems(const fnd::Value& list) {
    std::vector<TQMItemPtr> out;
    if (!list.isArray()) return out;
    for (const auto& v : list.array())
        if (auto item = v.objectAs<TQMItem>()) out.push_back(std::move(item));
    return out;
}

// The criteria matcher takes TQKMatchField objects, while a definition's list may hold plain
// items. Those are wrapped in a new TQKMatchField with the same schema, header and data; elements
// already of the type are passed on as they are, and the order is kept.
std::vector<std::shared_ptr<TQKMatchField>> reporterMatchFields(const fnd::Value& list) {
    std::vector<std::shared_ptr<TQKMatchField>> out;
    for (const auto& item : reporterItems(list)) {
        if (auto typed = std::dynamic_pointer_cast<TQKMatchField>(item)) {
            out.push_back(std::move(typed));
            continue;
        }
        auto typed = std::make_shared<TQKMatchField>(item->itemSchema());
        typed->setHeader(item->header());
        typed->setDataDict(item->dataDict());
        out.push_back(std::move(typed));
    }
    return out;
}

// Present, and not a false Boolean or number.
bool reporterGeoLocates(const fnd::Value& value) {
    if (value.isNilOrNull()) return false;
    if (value.isBoolean() || value.isInteger() || value.isDouble()) return value.boolValue();
    // Text counts as yes whatever it says, "" and "0" included; only a Boolean or a number can say
    // no.
    return true;
}

// Puts a backslash before each "~" and each backslash, so that values joined by a bare "~" can't
// run together: "a~b" and "c" give a\~b~c, while "a" and "b~c" give a~b\~c. Without escaping both
// would read a~b~c.
std::string escapedReportValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '~') out += '\\';
        out += c;
    }
    return out;
}
}  // namespace

std::shared_ptr<TQKItemReporter> TQKItemReporter::sharedInstance() {
    static std::once_flag once;
    // Never destroyed: the dispatch pool's threads outlive main().
    static auto& reporter = *new std::shared_ptr<TQKItemReporter>();
    std::call_once(once, [] { reporter = std::make_shared<TQKItemReporter>(); });
    return reporter;
}

TQKItemReporter::TQKItemReporter(std::shared_ptr<TQMDataManager> store) : store_(std::move(store)) {}

// With no store given to the constructor, the data manager is looked up on each call and not kept,
// so a reporter made early follows whichever instance is current.
std::shared_ptr<TQMDataManager> TQKItemReporter::store() const {
    if (store_) return store_;
    return TQMDataManager::installedOrSharedInstance();
}

// Counts the look-ups in definitionFor that the cache could not answer, those that found nothing
// included. The UX metric definition's query is not counted.
std::size_t TQKItemReporter::definitionQueries() const {
    std::lock_guard lock(mutex_);
    return definitionQueries_;
}

// The id depends on the values and their order alone: "12" and "a~b" give report-12~a\~b every
// time.
std::string TQKItemReporter::reportClientId(const std::vector<std::string>& primaryValues) {
    std::string id = "report-";
    for (std::size_t i = 0; i < primaryValues.size(); ++i) {
        if (i) id += "~";
        id += escapedReportValue(primaryValues[i]);
    }
    return id;
}

void TQKItemReporter::reportItem(const TQMItemPtr& item, const std::string& action) {
    if (!item) return;
    // The queued block holds the reporter and the item until it has run. The reporter must
    // therefore be owned by a shared_ptr, or shared_from_this throws. The item is not copied, so
    // the report shows what it holds when the block runs.
    auto self = shared_from_this();
    store()->executeAsynch([self, item, action] { self->reportNow(item, action); });
}

void TQKItemReporter::reportItems(const fnd::Array& items, const std::string& action) {
    for (const auto& value : items)
        if (auto item = value.objectAs<TQMItem>()) reportItem(item, action);
}

TQMItemPtr TQKItemReporter::definitionFor(const std::string& key, const std::string& type, const std::string& action) {
    {
        std::lock_guard lock(mutex_);
        auto it = cachedConfigItems_.find(key);
        if (it != cachedConfigItems_.end()) return it->second;
        ++definitionQueries_;
    }
    auto filter = TQMQueryFilter::queryFilter();
    filter->addClausesForFilters({TQMFilter::initWithField("action", fnd::Value(action), kReporterEquals),
                                  TQMFilter::initWithField("itemType", fnd::Value(type), kReporterEquals)});
    const fnd::Array found = store()->allItemsOfType("ItemReporting", filter);
    // Finding nothing is not cached, so a definition stored later is picked up by the next report.
    // When several match, the first one returned is used.
    if (found.empty()) return nullptr;
    auto definition = found.front().objectAs<TQMItem>();
    std::lock_guard lock(mutex_);
    cachedConfigItems_[key] = definition;
    return definition;
}

void TQKItemReporter::reportNow(const TQMItemPtr& item, const std::string& action) {
    const auto schema = item->itemSchema();
    if (!schema) return;
    const std::string type = schema->inhereitedType();
    // The action is part of the cache key, since one item type may have a different definition for
    // each action.
    auto definition = definitionFor(fnd::formatPrintf("%@|%@", {fnd::Value(type), fnd::Value(action)}), type, action);
    if (!definition) return;
    if (!TQMItemLanguageParsingExtensions::matchesCriteriaForMatchFields(
            *item, reporterMatchFields(definition->valueForKey("criteriaFields"))))
        return;
    auto data = store();
    const std::string reportType = definition->valueForKey("reportType").stringValue();
    auto report = data->itemInstanceForTypeName(reportType);
    if (!report) return;
    auto primaryFilter = TQMFilter::andFilter();
    std::vector<std::string> primaryValues;
    for (const auto& field : reporterItems(definition->valueForKey("reportFields"))) {
        const std::string name = field->valueForKey("field").stringValue();
        const fnd::Value statement = field->valueForKey("statement");
        const fnd::Value key = field->valueForKey("key");
        fnd::Value value;
        // A non-empty statement wins over a key. With neither, the value stays nil and is still
        // set on the report, and still joins the filter if the field is primary.
        if (statement.isString() && !statement.string().empty()) {
            value = TQMStatementEvaluator::valueForStatement(item, statement.string());
        } else if (key.isString() && !key.string().empty()) {
            value = item->valueForKey(key.string());
        }
        report->setValueForKey(name, value);
        if (field->valueForKey("isPrimary").boolValue()) {
            primaryFilter->add(TQMFilter::initWithField(name, value, kReporterEquals));
            primaryValues.push_back(value.stringValue());
        }
    }
    // A report counts as sent when a stored one of its type has the same primary values. With no
    // primary field, or with sendDuplicates on, the look-up is skipped and the report keeps the
    // client id it was created with.
    if (!primaryValues.empty() && !definition->valueForKey("sendDuplicates").boolValue()) {
        // Set before the look-up, so two runs that both find nothing sent still write under one
        // client id.
        report->header()->setClientId(reportClientId(primaryValues));
        const auto sent =
            data->allItemsOfTypeOrFailure(reportType, TQMQueryFilter::withFilter(primaryFilter), {}, nullptr, false);
        // A failed look-up is no "none": the report would be written again.
        if (!sent) {
            TQLog("The reports of %@ could not be read; no report is written", reportType);
            return;
        }
        if (!sent->empty()) return;
    }
    const auto reportSchema = report->itemSchema();
    // Coordinates are an extra: with no location service, or no position reported yet, the report
    // is written without them. They are set after the duplicate look-up, so where the device is
    // plays no part in it, and they replace values the report fields gave the same two keys.
    if (reporterGeoLocates(definition->valueForKey("geoLocate")) && reportSchema &&
        reportSchema->containsCoordinateField()) {
        if (const auto location = LocationServices::shared()) {
            if (const auto where = location->currentLocation()) {
                report->setValueForKey("latitude", fnd::Value(where->first));
                report->setValueForKey("longitude", fnd::Value(where->second));
            }
        }
    }
    data->transactCreateOrUpdateWithItem(report);
}

void TQKItemReporter::reportUXMetrics(const fnd::Array& records) {
    auto self = shared_from_this();
    // The whole batch runs as one block, in the order of the records, unlike reportItems, which
    // queues a block per item.
    store()->executeAsynch([self, records] {
        for (const auto& record : records)
            if (record.isDictionary()) self->reportItemForUXMetric(record.dictionary());
    });
}

void TQKItemReporter::reportItemForUXMetric(const fnd::Dictionary& record) {
    auto data = store();
    TQMItemPtr definition;
    {
        std::lock_guard lock(mutex_);
        definition = uxMetricConfig_;
    }
    if (!definition) {
        auto filter = TQMQueryFilter::withFilter(TQMFilter::initWithField("action", fnd::Value("uxMetric"), kReporterEquals));
        const fnd::Array found = data->allItemsOfType("ItemReporting", filter);
        if (found.empty()) return;
        definition = found.front().objectAs<TQMItem>();
        std::lock_guard lock(mutex_);
        // If another thread stored a definition during the query, that one stays cached, and this
        // call goes on with the one it found itself.
        if (!uxMetricConfig_) uxMetricConfig_ = definition;
    }
    if (!definition) return;
    auto report = data->itemInstanceForTypeName(definition->valueForKey("reportType").stringValue());
    if (!report) return;
    for (const auto& field : reporterItems(definition->valueForKey("reportFields"))) {
        // The store's own item of the scratch type when it has a schema,
        // else an item without one carrying that header type.
        auto scratch = data->itemInstanceForTypeName("UXMetricReport");
        if (!scratch) {
            scratch = std::make_shared<TQMItem>(nullptr);
            scratch->header()->setType("UXMetricReport");
        }
        // Statements are evaluated against an item, so the record's entries are copied onto a
        // scratch one. Each field gets a new scratch item, so nothing an evaluation might leave on
        // it reaches the next field.
        for (const auto& [key, value] : record) scratch->setValueForKey(key, value);
        // Only the statement is read here; a field's key and isPrimary, which reportNow honours,
        // have no effect on metric reports.
        report->setValueForKey(field->valueForKey("field").stringValue(),
                               TQMStatementEvaluator::valueForStatement(scratch, field->valueForKey("statement").stringValue()));
    }
    // No duplicate look-up is made, so two equal records give two reports.
    data->persistItem(report);
}

}  // namespace tq
