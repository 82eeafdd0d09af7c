/*
 * Passes each fetch to the matching search class and turns a null answer into an empty result set
 * with a log line, so the fetches here do not hand null to the picker. The type and relation
 * searches look up the data manager anew on each call, so they follow a change of the installed
 * one. The sources object itself is a shared instance behind a mutex, created on first use and
 * replaceable.
 */
#include "controls/ItemPickerSources.h"

#include <mutex>

#include "core/TQCLog.h"
#include "datamodel/StoreServices.h"
#include "results/TQMDataManagerRDS.h"
#include "results/TQMDataManagerSearchAsync.h"
#include "results/TQMSearchResultsRDSPaginated.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMFunction.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

std::mutex& pickerSourcesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ItemPickerSources>& installedPickerSources() {
    // The pointer is on the heap and not deleted, so the installed sources are not released during
    // static destruction.
    static auto* sources = new std::shared_ptr<ItemPickerSources>();
    return *sources;
}

}  // namespace

std::shared_ptr<ItemPickerSources> ItemPickerSources::shared() {
    std::lock_guard lock(pickerSourcesMutex());
    auto& sources = installedPickerSources();
    // Created under the lock, so threads that ask at the same time get the same object. This also
    // brings the defaults back after setShared() was given null.
    if (!sources) sources = std::make_shared<ItemPickerSources>();
    return sources;
}

void ItemPickerSources::setShared(std::shared_ptr<ItemPickerSources> sources) {
    std::lock_guard lock(pickerSourcesMutex());
    // Callers that already hold the previous sources keep them alive. If nobody does, they are
    // destroyed on this line with the mutex held, so a source's destructor must not call shared()
    // or setShared().
    installedPickerSources() = std::move(sources);
}

ItemPickerSources::Results ItemPickerSources::emptyResults(const std::string& source, const std::string& why) {
    // The log line is the only sign of a failed fetch: to the caller the result looks like a
    // search that found nothing.
    TQLogWithFlag(kTQCLogFlagError, "Item picker source %@: %@", source, why);
    return results::TQMSearchResultsStatic::singleSection(results::Items{});
}

ItemPickerSources::Results ItemPickerSources::searchItemsFromSQLiteOfType(
    const std::string& type, const Filter& queryFilter, const std::optional<std::string>& orderedBy,
    bool faultBlocks) {
    // The on-device search takes a plain string, so a missing order is passed as "".
    auto found = results::TQMDataManagerSearchAsync::searchItemsFromSQLiteOfType(
        TQMDataManager::installedOrSharedInstance(), type, queryFilter, orderedBy.value_or(""), faultBlocks);
    if (!found) return emptyResults("searchItemsFromSQLiteOfType", "no schema for type \"" + type + "\"");
    return found;
}

ItemPickerSources::Results ItemPickerSources::itemsFromSQLiteWithRelationNamed(
    const std::string& relationName, const std::shared_ptr<TQMItem>& item, const Filter& queryFilter,
    const std::optional<std::string>& orderBy, bool orderDesc, bool faultBlocks) {
    // Answered before any search is started, with its own reason in the log, apart from the case
    // below where no query could be made.
    if (!item) return emptyResults("itemsFromSQLiteWithRelationNamed", "no item");
    auto found = results::TQMDataManagerSearchAsync::itemsFromSQLiteWithRelationNamed(
        TQMDataManager::installedOrSharedInstance(), relationName, item, queryFilter, orderBy.value_or(""), orderDesc,
        faultBlocks);
    if (!found) return emptyResults("itemsFromSQLiteWithRelationNamed", "no query for \"" + relationName + "\"");
    return found;
}

ItemPickerSources::Results ItemPickerSources::searchItemsFromRDSOfType(const std::string& type,
                                                                        const Filter& queryFilter,
                                                                        const std::optional<std::string>& orderedBy,
                                                                        bool faultBlocks) {
    // The order goes on as an optional here, so the server search can tell a missing order from an
    // empty one, unlike the on-device fetches.
    auto found = results::TQMDataManagerRDS::searchItemsFromRDSOfType(TQMDataManager::installedOrSharedInstance(), type, queryFilter, orderedBy,
                                                                      faultBlocks);
    if (!found) return emptyResults("searchItemsFromRDSOfType", "no result for type \"" + type + "\"");
    return found;
}

ItemPickerSources::Results ItemPickerSources::itemsFromRDSWithRelationNamed(
    const std::string& relationName, const std::shared_ptr<TQMItem>& item, const Filter& queryFilter,
    const std::optional<std::string>& orderBy, bool orderDesc, bool faultBlocks) {
    auto found = results::TQMDataManagerRDS::itemsFromRDSWithRelationNamed(TQMDataManager::installedOrSharedInstance(), relationName, item,
                                                                           queryFilter, orderBy, orderDesc,
                                                                           faultBlocks);
    // The relation name goes into the log line, which tells failures of different relations apart.
    if (!found) return emptyResults("itemsFromRDSWithRelationNamed", "no result for \"" + relationName + "\"");
    return found;
}

ItemPickerSources::Results ItemPickerSources::performPaginatedFunction(const std::shared_ptr<TQMItem>& function,
                                                                       long pageSize, const std::string& orderBy,
                                                                       bool ascending, const Filter& queryFilter) {
    // The cast gives null both when the function answers nothing and when its answer is not a
    // TQMSearchResults, so the two cases share the empty result below.
    auto found = std::dynamic_pointer_cast<results::TQMSearchResults>(
        TQMFunction::performPaginatedFunction(function, pageSize, orderBy, ascending, queryFilter, nullptr));
    if (!found) return emptyResults("performPaginatedFunction", "the function gave no paged result");
    return found;
}

}  // namespace tq
