#pragma once
// What running a data function needs from the libraries above the statement
// language: store reads and the result kinds. One typed slot per need, empty
// until the library that owns it fills it at start-up (the results library
// fills its slots in results::registerFunctionRunner()). A function type
// whose slot is empty is handled as a type without result kind.
//
// Slots are read as a snapshot under a lock, so filling them while functions
// run is safe; a snapshot keeps the slots it saw.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMSearchResultsProtocol.h"
#include "foundation/Value.h"

namespace tq {

class TQMDefinition;
class TQMQueryFilter;
class TQMSchemaField;
class TQMItem;
class TQMContext;

class TQMFunctionRunnerRegistry {
  public:
    using Results = std::shared_ptr<TQMSearchResultsProtocol>;
    using ResultsBlock = std::function<void(const Results& results)>;

    // A DynamicSql search: arguments of the store's sectioned search.
    struct DynamicSqlRequest {
        std::string selectCore;
        std::string tableAlias;
        bool containsWhere = false;
        std::vector<std::shared_ptr<TQMSchemaField>> segmentedBy;
        std::string orderedBy;
        std::string type;
        bool faultBlocks = false;
        std::shared_ptr<TQMQueryFilter> queryFilter;
    };
    // A paginated function (RDSQuery or SQLiteQuery): the arguments of the
    // paginated result kinds, placeholders already filled. The query filter's
    // dialect is already set (1 for the server store).
    struct PaginatedRequest {
        std::shared_ptr<TQMItem> function;
        std::string selectCore;
        std::string tableAlias;
        bool containsWhere = false;
        std::string orderBy;  // "" for no order field
        bool ascending = true;
        std::string type;  // the function's item type
        std::shared_ptr<TQMQueryFilter> queryFilter;
        std::shared_ptr<TQMContext> context;
        bool faultBlocks = true;
        long pageSize = 0;  // 0: the result's default
        bool storedProcedure = false;
        std::string segmentQuery;
        bool serverStore = false;  // RDSQuery
        bool sections = true;      // false: the caller keeps one section (no section query)
    };

    struct Slots {
        // Store reads. The asynchronous fetch runs on the store's background
        // queue and calls the block on the queue that made the call, with
        // readFailedResult's kind of result when the statement failed.
        std::function<void(const std::string& sql, const std::string& itemType, bool faultBlocks, ResultsBlock block)>
            fetchSql;
        // The rows of a statement, or none when it failed (could not be
        // prepared or stopped with an error): never an empty list for that.
        std::function<std::optional<fnd::Array>(const std::string& sql, const std::string& itemType,
                                                bool faultBlocks)>
            fetchSqlNow;
        std::function<fnd::Array(const std::string& type, const std::shared_ptr<TQMQueryFilter>& filter,
                                 bool faultBlocks)>
            allItemsOfType;
        std::function<void(const std::string& type, const std::shared_ptr<TQMQueryFilter>& filter, bool faultBlocks,
                           ResultsBlock block)>
            allItemsOfTypeAsync;
        // Runs work on the store's background queue.
        std::function<void(std::function<void()> work)> runInBackground;
        // A definition from a JSON text or dictionary (definition type 0).
        std::function<std::shared_ptr<TQMDefinition>(const fnd::Value& json)> definitionFromJson;
        // Result kinds.
        std::function<Results(const fnd::Array& items)> staticResult;
        // A result without rows that reports a failed read to its delegate
        // (handleFetchErrorFromResults): what a failed statement answers.
        std::function<Results()> readFailedResult;
        std::function<Results(const DynamicSqlRequest& request)> dynamicSql;
        std::function<Results(const std::string& url)> httpQuery;
        // rowLimit: the most rows the caller keeps (0: all); the model's
        // load reads no further.
        std::function<Results(const std::shared_ptr<TQMItem>& function, const std::string& sortField,
                              bool ascending, long rowLimit)>
            filteredItemModel;
        std::function<Results(const std::shared_ptr<TQMItem>& function, const std::string& orderBy, bool ascending,
                              bool faultBlocks, const std::shared_ptr<TQMContext>& context)>
            realTime;
        std::function<Results(const std::shared_ptr<TQMItem>& function, const std::shared_ptr<TQMQueryFilter>& filter,
                              const std::shared_ptr<TQMContext>& context)>
            queryApi;
        // Reports (error, address, external browser) through the block.
        std::function<void(const std::shared_ptr<TQMItem>& function, const std::shared_ptr<TQMContext>& context,
                           std::function<void(const fnd::Value& error, const std::string& url, bool external)>)>
            postRedirectGet;
        std::function<Results(const PaginatedRequest& request)> sqlitePaginated;
        std::function<Results(const PaginatedRequest& request)> rdsPaginated;
    };

    static TQMFunctionRunnerRegistry& shared();

    Slots snapshot() const;
    // Changes slots under the lock: registry.update([](Slots& s) { s.fetchSql = ...; }).
    void update(const std::function<void(Slots& slots)>& change);
    void resetForTesting();

  private:
    struct State;
    TQMFunctionRunnerRegistry();
    std::shared_ptr<State> state_;
};

}  // namespace tq
