#pragma once
// The data manager's server relational queries: one endpoint that runs a SQL
// statement (server dialect) over the server's relational copy of the
// community's items, and on it reads of one item, all items of a type, a
// paged search of a type and the items related to an item, synced or not.
//
// Requests are url-encoded form posts to "<urlBase>/tz/api/data/sqlQuery"
// with the sync controller's bearer token, a 120-second idle time-out and
// certificate checks on; callbacks run once, on a serial queue of their own.
// A JSON array is the answer whatever the HTTP status; any other body is an
// error reply (domain "", code 0, "message" and "response"). The caller's
// query filters are never changed: statements are rendered from copies.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"
#include "results/TQMSearchResults.h"

namespace tq {
class TQMDataManager;
class TQMQueryFilter;
}  // namespace tq

namespace tq::results {

class TQMSearchResultsRDSPaginated;

class TQMDataManagerRDS {
  public:
    using Manager = std::shared_ptr<TQMDataManager>;
    using RowsCallback =
        std::function<void(const std::optional<fnd::Array>& rows, bool ok, const std::optional<fnd::Error>& error)>;
    using ItemsCallback = std::function<void(const Items& items, bool ok, const std::optional<fnd::Error>& error)>;
    using ItemCallback = std::function<void(const ItemPtr& item, bool ok, const std::optional<fnd::Error>& error)>;
    // The raw outcome of one post: the parsed body, the handler's own to
    // take apart (parsed false when the body was not JSON), or the
    // transport's error.
    using ReplyHandler = std::function<void(fnd::Value body, bool parsed)>;
    using FailureHandler = std::function<void(const fnd::Error& error)>;

    static constexpr double kTimeoutSeconds = 120;

    // "<urlBase>/tz/api/data/sqlQuery"; none without a server.
    static std::optional<std::string> tzSqlUrl();

    static void executeRDSQuery(const Manager& manager, const std::string& sql, RowsCallback callback);
    static void executeRDSQuery(const Manager& manager, const std::string& sql, const std::string& itemType,
                                bool faultBlocks, RowsCallback callback);
    static void allItemsFromRDSofType(const Manager& manager, const std::string& type,
                                      const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                      const std::vector<std::string>& sortBy, bool faultBlocks,
                                      ItemsCallback callback);
    static void itemFromRDSofType(const Manager& manager, const std::string& type,
                                  const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                  const std::vector<std::string>& sortBy, bool faultBlocks, ItemCallback callback);
    // The id may be the client id, the server id, the primary value or a
    // main item's id.
    static void itemFromRDSofType(const Manager& manager, const std::string& type, const std::string& id,
                                  bool faultBlocks, ItemCallback callback);
    static std::shared_ptr<TQMSearchResultsRDSPaginated> searchItemsFromRDSOfType(
        const Manager& manager, const std::string& type, const std::shared_ptr<TQMQueryFilter>& queryFilter,
        const std::optional<std::string>& orderedBy, bool faultBlocks);
    // Several relation paths are separated by ","; their rows are joined in one union.
    static std::shared_ptr<TQMSearchResultsRDSPaginated> itemsFromRDSWithRelationNamed(
        const Manager& manager, const std::string& relationName, const ItemPtr& item,
        const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::optional<std::string>& orderBy,
        bool orderDesc, bool faultBlocks);

    // One post of a statement (the page requests of the paged server kind use it too).
    static void postSql(const Manager& manager, const std::string& sql, const std::string& itemType,
                        bool faultBlocks, ReplyHandler onReply, FailureHandler onFailure);

    // Lets the store's online lookups (a block saved under an online parent)
    // reach the server. Called when the results library starts.
    static void install();

  private:
    static ItemsCallback firstItemOf(ItemCallback callback);
};

}  // namespace tq::results
