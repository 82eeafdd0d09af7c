/*
 * Fills the slots of the shared function-runner registry with lambdas, so that code knowing only
 * the registry can read rows and build results. The model and HTTP classes are registered first,
 * then the slots are set within one update. A lambda that passes a store on asks for it when it
 * runs, not at registration. Direct reads return arrays or wrap them in a static result, while the
 * other kinds hand the request to the factory of their result class. The asynchronous reads share
 * a heap-held box between the background work and the completion that builds the result.
 */
#include "results/TQMFunctionRunner.h"

#include "datamodel/TQMItemSchema.h"
#include "results/TQMDataManagerSearchAsync.h"
#include "results/TQKFilteredItemModel.h"
#include "results/TQMSearchResultsDynamic.h"
#include "results/TQMSearchResultsFilteredItemModel.h"
#include "results/TQMSearchResultsHTTP.h"
#include "results/TQMSearchResultsOnline.h"
#include "results/TQMSearchResultsRTFunction.h"
#include "results/TQMSearchResultsRDSPaginated.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq::results {

namespace {
// Requests carry plain strings while the factories take optionals, so an empty string is passed on
// as "not given": "" becomes nullopt, "name" stays "name".
std::optional<std::string> runnerOptional(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Keeps the order but drops values that hold no TQMItem, so five values of which two are not items
// give three rows. Indexes into the input therefore need not match rows of the result.
Items runnerItems(const fnd::Array& values) {
    Items items;
    items.reserve(values.size());
    for (const auto& value : values)
        if (auto item = value.objectAs<TQMItem>()) items.push_back(std::move(item));
    return items;
}

std::shared_ptr<TQMSearchResultsProtocol> runnerStatic(const fnd::Array& values,
                                                       const std::shared_ptr<TQMDataManager>& store) {
    return std::make_shared<TQMSearchResultsStatic>(runnerItems(values), nullptr, store);
}

// The rows read, or a result that reports the failed read.
std::shared_ptr<TQMSearchResultsProtocol> runnerRead(const std::optional<fnd::Array>& values,
                                                     const std::shared_ptr<TQMDataManager>& store) {
    // Only nullopt counts as a failed read. An empty array is a read that found nothing and goes
    // on to become a static result without rows.
    if (!values) return TQMSearchResultsStatic::readFailed();
    return runnerStatic(*values, store);
}
}  // namespace

void registerFunctionRunner() {
    TQKFilteredItemModel::registerClasses();
    TQMSearchResultsFilteredItemModel::registerClasses();
    TQMSearchResultsHTTP::registerClasses();
    TQMFunctionRunnerRegistry::shared().update([](TQMFunctionRunnerRegistry::Slots& slots) {
        // Runs on the caller's thread. An item type without a schema gives an empty array, not
        // nullopt, so callers see it as "no rows" and not as a failed read.
        slots.fetchSqlNow = [](const std::string& sql, const std::string& itemType,
                               bool faultBlocks) -> std::optional<fnd::Array> {
            // Looked up per call: a store captured at registration would stay in use even after
            // another one had been installed.
            auto store = TQMDataManager::installedOrSharedInstance();
            auto schema = store->itemSchemaByNameForItemType(itemType);
            return schema ? store->fetchItemsFromSqlQueryOrFailure(sql, schema, nullptr, faultBlocks)
                          : fnd::Array{};
        };
        // Copied out because slots is a reference belonging to the update, while the lambda below
        // runs long after it. The copy also means that replacing fetchSqlNow later does not change
        // what fetchSql runs.
        auto fetchNow = slots.fetchSqlNow;
        slots.fetchSql = [fetchNow](const std::string& sql, const std::string& itemType, bool faultBlocks,
                                    TQMFunctionRunnerRegistry::ResultsBlock block) {
            auto store = TQMDataManager::installedOrSharedInstance();
            // Both lambdas capture by value, so they share this pointer and not the rows
            // themselves. The work writes through it and the completion reads through it, which
            // needs the completion to run after the work. It starts as nullopt, the state of a
            // failed read.
            auto items = std::make_shared<std::optional<fnd::Array>>();
            store->executeAsynch([=] { *items = fetchNow(sql, itemType, faultBlocks); },
                                 [=] {
                                     // The result object is built here in the completion, not in
                                     // the background work. Without a block the read still runs
                                     // and its rows are dropped.
                                     if (block) block(runnerRead(*items, store));
                                 });
        };
        // Passes the same arguments as the asynchronous slot below. Change both together, or the
        // two ways of reading will give different rows.
        slots.allItemsOfType = [](const std::string& type, const std::shared_ptr<TQMQueryFilter>& filter,
                                  bool faultBlocks) {
            return TQMDataManager::installedOrSharedInstance()->allItemsOfType(type, filter, {}, nullptr, faultBlocks, true);
        };
        slots.allItemsOfTypeAsync = [](const std::string& type, const std::shared_ptr<TQMQueryFilter>& filter,
                                       bool faultBlocks, TQMFunctionRunnerRegistry::ResultsBlock block) {
            auto store = TQMDataManager::installedOrSharedInstance();
            // A plain array, unlike the optional in fetchSql: the block gets a static result in
            // each case, one without rows if nothing was read.
            auto items = std::make_shared<fnd::Array>();
            store->executeAsynch(
                [=] { *items = store->allItemsOfType(type, filter, {}, nullptr, faultBlocks, true); },
                [=] {
                    if (block) block(runnerStatic(*items, store));
                });
        };
        // No completion is passed, so the work has to bring its own outcome back. It may outlive
        // this call and must own or share whatever it uses.
        slots.runInBackground = [](std::function<void()> work) { TQMDataManager::installedOrSharedInstance()->executeAsynch(std::move(work)); };
        slots.definitionFromJson = [](const fnd::Value& json) {
            return TQMDataManager::installedOrSharedInstance()->getDefinitionFromJsonString(json, "");
        };
        // Wraps rows the caller already has; nothing is read. As in runnerItems, values that are
        // not items are left out.
        slots.staticResult = [](const fnd::Array& items) { return runnerStatic(items, TQMDataManager::installedOrSharedInstance()); };
        // The same result runnerRead gives for a failed read, for callers that did the reading
        // themselves.
        slots.readFailedResult = []() -> std::shared_ptr<TQMSearchResultsProtocol> {
            return TQMSearchResultsStatic::readFailed();
        };
        slots.dynamicSql = [](const TQMFunctionRunnerRegistry::DynamicSqlRequest& request)
            -> std::shared_ptr<TQMSearchResultsProtocol> {
            std::optional<std::string> alias;
            // Same rule as runnerOptional: an empty alias is passed as none.
            if (!request.tableAlias.empty()) alias = request.tableAlias;
            return TQMSearchResultsDynamic::create(request.selectCore, alias, request.containsWhere,
                                                   request.segmentedBy, request.orderedBy, request.type,
                                                   request.faultBlocks, TQMDataManager::installedOrSharedInstance(), std::string(),
                                                   request.queryFilter);
        };
        // Takes the same request type as rdsPaginated, so a caller can fill one request and choose
        // the kind afterwards. No store is passed here. The page size is cast to int and so has to
        // fit one.
        slots.sqlitePaginated = [](const TQMFunctionRunnerRegistry::PaginatedRequest& r)
            -> std::shared_ptr<TQMSearchResultsProtocol> {
            return TQMSearchResultsSQLitePaginated::create(
                r.selectCore, runnerOptional(r.tableAlias), r.containsWhere, runnerOptional(r.orderBy), r.ascending,
                r.type, r.queryFilter, r.faultBlocks, static_cast<int>(r.pageSize), r.storedProcedure,
                runnerOptional(r.segmentQuery), r.sections);
        };
        // Apart from the leading store the arguments match those of sqlitePaginated; a new request
        // field has to be added to both calls.
        slots.rdsPaginated = [](const TQMFunctionRunnerRegistry::PaginatedRequest& r)
            -> std::shared_ptr<TQMSearchResultsProtocol> {
            return TQMSearchResultsRDSPaginated::create(
                TQMDataManager::installedOrSharedInstance(), r.selectCore, runnerOptional(r.tableAlias), r.containsWhere, runnerOptional(r.orderBy),
                r.ascending, r.type, r.queryFilter, r.faultBlocks, static_cast<int>(r.pageSize), r.storedProcedure,
                runnerOptional(r.segmentQuery), r.sections);
        };
        slots.queryApi = [](const std::shared_ptr<TQMItem>& function, const std::shared_ptr<TQMQueryFilter>& filter,
                            const std::shared_ptr<TQMContext>& context) -> std::shared_ptr<TQMSearchResultsProtocol> {
            return TQMDataManagerSearchAsync::onlineQueryFromFunctionItem(TQMDataManager::installedOrSharedInstance(), function, filter, context);
        };
        slots.realTime = [](const std::shared_ptr<TQMItem>& function, const std::string& orderBy, bool ascending,
                            bool faultBlocks,
                            const std::shared_ptr<TQMContext>& context) -> std::shared_ptr<TQMSearchResultsProtocol> {
            return TQMDataManagerSearchAsync::onlineQueryForRTFunctionItem(TQMDataManager::installedOrSharedInstance(), function,
                                                                           runnerOptional(orderBy), ascending,
                                                                           faultBlocks, context);
        };
        // An empty sort field means none is given; the row limit is passed on unchanged.
        slots.filteredItemModel = [](const std::shared_ptr<TQMItem>& function, const std::string& sortField,
                                     bool ascending, long rowLimit) -> std::shared_ptr<TQMSearchResultsProtocol> {
            return TQMSearchResultsFilteredItemModel::initWithFunction(function, runnerOptional(sortField), ascending,
                                                                       rowLimit);
        };
        slots.httpQuery = [](const std::string& url) -> std::shared_ptr<TQMSearchResultsProtocol> {
            return TQMSearchResultsHTTP::initWithUrl(url, SearchResultsHTTPMethod::get, std::nullopt, std::nullopt);
        };
        // Adapts the two optionals of the online call to the plain values of the slot's block.
        slots.postRedirectGet = [](const std::shared_ptr<TQMItem>& function, const std::shared_ptr<TQMContext>& context,
                                   std::function<void(const fnd::Value&, const std::string&, bool)> block) {
            TQMDataManagerSearchAsync::onlinePostRedirectGetForFunctionItem(
                TQMDataManager::installedOrSharedInstance(), function, context,
                [block](const std::optional<std::string>& error, const std::optional<std::string>& url,
                        bool external) {
                    // Tested only when the answer arrives, so the request is made even if nobody
                    // waits for it.
                    if (!block) return;
                    // No error becomes a nil value and a missing url becomes "". Success with url
                    // "u" arrives as (nil, "u", external), a failure without url as (message, "",
                    // external). Callers should test the first argument, since an empty url alone
                    // does not tell an error.
                    block(error ? fnd::Value(*error) : fnd::Value(), url.value_or(std::string()), external);
                });
        };
    });
}

}  // namespace tq::results
