/*
 * Sends SQL statements to the server and turns the answers into rows, items or paged result lists.
 * A read of items builds its statement from the type's schema and a copy of the filter,
 * executeRDSQuery decides what counts as an answer, and postSql makes the HTTP post. Reads of a
 * single item are list reads with the first item taken. The two paged searches only compose the
 * select text and hand it to TQMSearchResultsRDSPaginated. The functions are static, and the one
 * thing kept between calls is the serial queue that delivers outcomes.
 */
#include "core/CredentialPolicy.h"
#include "results/TQMDataManagerRDS.h"

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "net/HttpRequest.h"
#include "results/TQMSearchResultsRDSPaginated.h"
#include "statements/TQMFilter.h"
#include "statements/TQMFunction.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCSyncController.h"

namespace tq::results {

namespace {

// The queue is made on the first call and kept from then on. It is serial, so callbacks of
// different requests do not overlap, and one that blocks holds up the others.
std::shared_ptr<fnd::DispatchQueue> rdsCallbackQueue() {
    static const auto queue = fnd::DispatchQueue::serial("tq.results.rds");
    return queue;
}

fnd::Error rdsMessageError(const std::string& message) {
    return fnd::Error("", 0, fnd::Dictionary{{"message", fnd::Value(message)}});
}

}  // namespace

std::optional<std::string> TQMDataManagerRDS::tzSqlUrl() {
    const auto base = TZCSyncController::sharedInstance().urlBase();
    if (!base) return std::nullopt;
    return *base + "/tz/api/data/sqlQuery";
}

// The two refusals before the send reach onFailure through the callback queue, not from inside
// this call, so handlers run on the same queue whether or not a request was made.
void TQMDataManagerRDS::postSql(const Manager& manager, const std::string& sql, const std::string& itemType,
                                bool faultBlocks, ReplyHandler onReply, FailureHandler onFailure) {
    const auto url = tzSqlUrl();
    if (!url) {
        rdsCallbackQueue()->async([onFailure] {
            if (onFailure) onFailure(rdsMessageError("No server address"));
        });
        return;
    }
    auto& sync = TZCSyncController::sharedInstance();
    // Read once: the token checked is the token sent, whatever a login on
    // another thread does meanwhile.
    const std::string token = sync.loginToken().value_or("");
    if (!token.empty() && !credentialsMayGoTo(*url)) {
        rdsCallbackQueue()->async([onFailure] {
            if (onFailure) onFailure(credentialsRefusedError());
        });
        return;
    }
    auto request = net::HttpRequest::create(*url, "POST");
    request->setHeader("Authorization", "Bearer " + token);
    request->setTimeoutSeconds(kTimeoutSeconds);
    request->addFormField("query", sql);
    request->addFormField("community", sync.communityName().value_or(""));
    // The item fields go along only for a typed request that wants blocks. The short form of
    // executeRDSQuery passes an empty type and false, so its post carries just the query and the
    // community.
    if (!itemType.empty() && faultBlocks) {
        const auto schema = manager ? manager->itemSchemaByNameForItemType(itemType) : nullptr;
        request->addFormField("itemType", itemType);
        request->addFormField("itemCategory", schema ? schema->category() : std::string());
        request->addFormField("faultBlocks", "true");
    }
    request->setExecutor(rdsCallbackQueue());
    request->onFinished([onReply](const net::HttpResponse& response) {
        // The HTTP status is not looked at, the body decides. Text that is not JSON gives a nil
        // value, which is how parsed becomes false.
        fnd::Value body = TQMJsonSerialization::parseJsonData(response.body);
        const bool parsed = !body.isNil();
        if (onReply) onReply(std::move(body), parsed);
    });
    request->onFailed([onFailure](const fnd::Error& error) {
        if (onFailure) onFailure(error);
    });
    request->startAsync();
}

void TQMDataManagerRDS::executeRDSQuery(const Manager& manager, const std::string& sql, RowsCallback callback) {
    executeRDSQuery(manager, sql, std::string(), false, std::move(callback));
}

void TQMDataManagerRDS::executeRDSQuery(const Manager& manager, const std::string& sql, const std::string& itemType,
                                        bool faultBlocks, RowsCallback callback) {
    // allItemsFromRDSofType passes an empty text when the store could build no statement, so that
    // case ends here as an error without a post.
    if (sql.empty()) {
        rdsCallbackQueue()->async([callback] {
            if (callback) callback(std::nullopt, false, rdsMessageError("No SQL statement"));
        });
        return;
    }
    postSql(
        manager, sql, itemType, faultBlocks,
        [callback, sql](const fnd::Value& body, bool parsed) {
            if (body.isArray()) {
                if (callback) callback(body.array(), true, std::nullopt);
                return;
            }
            TQLog("Error Requesting Page: %@", body);
            // The statement goes into the message for diagnosis, and the server's own body goes
            // under "response". Where that body was not JSON, null takes its place.
            fnd::Dictionary info{
                {"message", fnd::Value(fnd::formatPrintf("Error Requesting Page: %@ for query: %@", {body, fnd::Value(sql)}))},
                {"response", parsed ? body : fnd::Value::null()}};
            if (callback) callback(std::nullopt, false, fnd::Error("", 0, std::move(info)));
        },
        [callback](const fnd::Error& error) {
            if (callback) callback(std::nullopt, false, error);
        });
}

void TQMDataManagerRDS::allItemsFromRDSofType(const Manager& manager, const std::string& type,
                                              const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                              const std::vector<std::string>& sortBy, bool faultBlocks,
                                              ItemsCallback callback) {
    // A schema found here also proves that manager is not null, so the plain dereferences further
    // down hold, in the callback too.
    const auto schema = manager ? manager->itemSchemaByNameForItemType(type) : nullptr;
    if (!schema) {
        rdsCallbackQueue()->async([callback, type] {
            if (callback) callback({}, false, rdsMessageError("No schema for item type " + type));
        });
        return;
    }
    // The caller's filter may still be rendered locally: the server dialect
    // goes on a copy.
    std::shared_ptr<TQMQueryFilter> filter = queryFilter ? queryFilter->copy() : nullptr;
    if (filter) TQMFunction::setDialect(1, filter);
    const std::string sql = manager->queryForAllItemsOfType(type, filter, sortBy, false).value_or("");
    executeRDSQuery(manager, sql, type, faultBlocks,
                    [manager, schema, callback](const std::optional<fnd::Array>& rows, bool ok,
                                                const std::optional<fnd::Error>& error) {
                        if (!ok) {
                            if (callback) callback({}, false, error);
                            return;
                        }
                        const fnd::Array all = rows.value_or(fnd::Array{});
                        TQLog("All Items from RDS Completed with %lu result(s)", static_cast<unsigned long>(all.size()));
                        Items items;
                        items.reserve(all.size());
                        for (const auto& row : all) {
                            // The item is made from the row itself: a blank new
                            // item would first be given an id, dates, defaults and
                            // generated keys (a sequence number each) that the
                            // row's values then replace.
                            if (!row.isDictionary() || row.dictionary().empty()) continue;
                            auto item = manager->itemInstanceForItemSchema(schema, row.dictionary(), true, true);
                            if (!item) continue;
                            item->setItemSource(1);
                            item->header()->setCategory(schema->category());
                            items.push_back(std::move(item));
                        }
                        if (callback) callback(items, true, std::nullopt);
                    });
}

// Adapts a list callback to a single item. An empty list with ok true gives a null item with ok
// true, meaning nothing was found; a failure has ok false and an error.
TQMDataManagerRDS::ItemsCallback TQMDataManagerRDS::firstItemOf(ItemCallback callback) {
    return [callback](const Items& items, bool ok, const std::optional<fnd::Error>& error) {
        if (callback) callback(items.empty() ? nullptr : items.front(), ok, error);
    };
}

void TQMDataManagerRDS::itemFromRDSofType(const Manager& manager, const std::string& type,
                                          const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                          const std::vector<std::string>& sortBy, bool faultBlocks,
                                          ItemCallback callback) {
    allItemsFromRDSofType(manager, type, queryFilter, sortBy, faultBlocks, firstItemOf(std::move(callback)));
}

// Looks the id up under each name it may be stored by, joined with OR. A type with a primary field
// and both main item fields gets five filters: two on the header ids, one on the primary field and
// two on the main item fields.
void TQMDataManagerRDS::itemFromRDSofType(const Manager& manager, const std::string& type, const std::string& id,
                                          bool faultBlocks, ItemCallback callback) {
    const auto schema = manager ? manager->itemSchemaByNameForItemType(type) : nullptr;
    std::vector<TQMFilter::Ptr> filters{TQMFilter::initWithField("h_clientId", fnd::Value(id), 8),
                                        TQMFilter::initWithField("h_id", fnd::Value(id), 8)};
    if (schema) {
        if (auto primary = schema->primaryFieldName(); primary && !primary->empty())
            filters.push_back(TQMFilter::initWithField(*primary, fnd::Value(id), 8));
        const auto fields = schema->fieldsByName();
        // Added only when the type has the field, because a statement naming an unknown column
        // fails as a whole and would lose the other matches too.
        for (const char* name : {"mainItemClientId", "mainItemId"})
            if (fields && fields->contains(name)) filters.push_back(TQMFilter::initWithField(name, fnd::Value(id), 8));
    }
    // Several items can match, one by its own id and others by their main item's id. The order by
    // h_clientId makes the pick repeatable; it does not prefer a match on the item's own id.
    itemFromRDSofType(manager, type, TQMQueryFilter::queryFilterOrFilters(filters), {"h_clientId"}, faultBlocks,
                      std::move(callback));
}

std::shared_ptr<TQMSearchResultsRDSPaginated> TQMDataManagerRDS::searchItemsFromRDSOfType(
    const Manager& manager, const std::string& type, const std::shared_ptr<TQMQueryFilter>& queryFilter,
    const std::optional<std::string>& orderedBy, bool faultBlocks) {
    const auto schema = manager ? manager->itemSchemaByNameForItemType(type) : nullptr;
    if (!schema) return nullptr;
    return TQMSearchResultsRDSPaginated::create(manager, "from " + schema->tableName() + " t", std::string("t"), false,
                                                orderedBy, true, type, queryFilter, faultBlocks, false);
}

std::shared_ptr<TQMSearchResultsRDSPaginated> TQMDataManagerRDS::itemsFromRDSWithRelationNamed(
    const Manager& manager, const std::string& relationName, const ItemPtr& item,
    const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::optional<std::string>& orderBy, bool orderDesc,
    bool faultBlocks) {
    if (!manager) return nullptr;
    std::vector<std::string> paths;
    // Splits without trimming and keeps empty parts: "a,b" gives "a" and "b", "a," gives "a" and
    // "", and an empty name gives one empty path.
    for (std::size_t from = 0;;) {
        const auto comma = relationName.find(',', from);
        paths.push_back(relationName.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    const std::string order = orderBy.value_or("");
    if (paths.size() == 1) {
        // Built without the filter, which goes to the result list in the create call below
        // instead.
        auto query = manager->queryForItemsWithSingleRelationNamed(paths[0], item, {}, nullptr, "", false, "", order,
                                                                   orderDesc, 1, true);
        if (!query) return nullptr;
        return TQMSearchResultsRDSPaginated::create(manager, query->sql, query->resultTable, true, orderBy, !orderDesc,
                                                    query->resultType, queryFilter, faultBlocks, false);
    }
    std::string unions, resultType;
    for (const auto& path : paths) {
        // Each branch filters itself; the union as a whole is not filtered again.
        auto filter = queryFilter ? queryFilter->copy() : nullptr;
        if (filter) TQMFunction::setDialect(1, filter);
        auto query = manager->queryForItemsWithSingleRelationNamed(path, item, {}, filter, "", false, "", order,
                                                                   orderDesc, 1, true);
        if (!query) continue;
        // Two paths give "select A.* ... UNION select B.* ...". UNION drops equal rows, so an item
        // reached by both paths comes once. SQL wants the same number of columns in each branch,
        // so the paths must end in tables of like shape.
        unions += (unions.empty() ? "" : " UNION ") + ("select " + query->resultTable + ".* " + query->sql);
        // The last path that gave a query sets the item type of the whole list.
        resultType = query->resultType;
    }
    if (unions.empty()) return nullptr;
    // The branches' own table names are not visible outside the brackets, so the list refers to
    // the union as f.
    return TQMSearchResultsRDSPaginated::create(manager, "from (" + unions + ") f", std::string("f"), false, orderBy,
                                                !orderDesc, resultType, nullptr, faultBlocks, false);
}

void TQMDataManagerRDS::install() {
    TQMDataManager::setRemoteItemReader([](TQMDataManager& store, const std::string& type, const std::string& id,
                                           bool faultBlocks, TQMDataManager::RemoteItemHandler callback) {
        // shared_from_this needs a store already owned by a shared pointer and throws otherwise.
        // The pointer passed on keeps the store alive until the reply has been turned into items.
        itemFromRDSofType(store.shared_from_this(), type, id, faultBlocks,
                          [callback](const ItemPtr& item, bool ok, const std::optional<fnd::Error>&) {
                              // The error is dropped, so the store learns only whether the read
                              // worked. A null item with ok true means nothing was found.
                              if (callback) callback(item, ok);
                          });
    });
}

}  // namespace tq::results
