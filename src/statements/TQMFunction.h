#pragma once
// A data function: an item of type "Function" naming a query. Its function
// type (a member under "/Function/functionType") decides where rows come
// from: SQL on the local database, keyset pages, a server query interface,
// an HTTP address, a filtered item model, a dynamic sectioned select or a
// context item's list field. Grids, pickers and reports run functions through
// the static members and get a result set in a block.
//
// Parameters are statements whose values fill the "%?" placeholders of the
// SQL text in order. Values are written so that they cannot change what the
// SQL does: inside a quoted literal their quotes are doubled, outside one a
// plain number stays bare and anything else becomes a string literal.
//
// Store reads and result kinds go through TQMFunctionRunnerRegistry; a type
// whose result kind is not installed calls no block and logs.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMSearchResultsProtocol.h"
#include "foundation/Error.h"
#include "foundation/Value.h"
#include "statements/TQMFilter.h"

namespace tq {

class TQMContext;
class TQMDefinition;
class TQMQueryFilter;

class TQMFunction : public TQMItem {
  public:
    using TQMItem::TQMItem;
    TQMFunction() : TQMItem(nullptr) {}
    static constexpr const char* kType = "Function";
    using Results = std::shared_ptr<TQMSearchResultsProtocol>;
    using ResultsBlock = std::function<void(const Results& results)>;

    // Registers "TQMFunction" (superclass "TQMItem") with the class registry.
    static void registerClasses();
    std::string className() const override { return "TQMFunction"; }

    // The dispatcher. Returns at once; the block gets the result as the
    // function type says (see the .cpp for the queue of each type).
    static void allItemsFromFunctionItem(const TQMItemPtr& function, long rowLimit, const std::string& orderBy,
                                         bool ascending, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                         bool faultBlocks, ResultsBlock block,
                                         const std::shared_ptr<TQMContext>& context, bool sections = true);
    static void allItemsFromFunctionItem(const TQMItemPtr& function, long rowLimit,
                                         const std::shared_ptr<TQMQueryFilter>& queryFilter, bool faultBlocks,
                                         ResultsBlock block, const std::shared_ptr<TQMContext>& context);
    // The same, overridable by hosts that find runners through the class
    // registry (lookupWithPrefixes("Function", ...)).
    // `sections` false: the caller keeps a paged result's rows in one section
    // and reads them through up to rowLimit (it collects them), so the result
    // sends no section query and its pages hold rowLimit rows.
    virtual void runFunctionItem(const TQMItemPtr& function, long rowLimit, const std::string& orderBy,
                                 bool ascending, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                 bool faultBlocks, ResultsBlock block, const std::shared_ptr<TQMContext>& context,
                                 bool sections = true);
    // Looks the function up by id on the store's background queue and runs
    // it with no row limit; the completion gets none when there is no such
    // function.
    static void allItemsfromFunctionId(const std::string& functionId,
                                       const std::shared_ptr<TQMQueryFilter>& queryFilter, bool faultBlocks,
                                       const std::shared_ptr<TQMContext>& context, ResultsBlock completion);
    // ---- Virtual functions: a list path of a REST service, described by
    // the service description at the "swaggerURL" setting, run as an
    // HTTPQuery function made in memory (1000 rows, never stored). The
    // completion runs on the description request's own background queue
    // with the runner's result set, and is never called on a failure. The
    // description is asked for, and the data URL run, only where the token
    // may go (credentialsMayGoTo).
    // A path beginning with "swagger://" (case-sensitive) runs the rest as a
    // service path; any other path is ignored.
    static void allItemsFromVirtualFunctionPath(const std::string& path, ResultsBlock completion);
    // The service path may leave out its leading "/".
    static void allItemsFromSwaggerPath(const std::string& servicePath, ResultsBlock completion);
    static constexpr const char* kSwaggerPrefix = "swagger://";
    static constexpr const char* kDefaultSwaggerURL = "http://localhost/swagger.json";

    // SQL path for any function, parameters resolved against an item; the
    // synchronous form answers a static result (empty for an empty text).
    // A statement that fails answers, on both paths, a result without rows
    // that reports the failure to its delegate (handleFetchErrorFromResults).
    static void allItemsFromFunctionItemWithItem(const TQMItemPtr& function, long rowLimit,
                                                 const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                 bool faultBlocks, ResultsBlock block, const TQMItemPtr& item,
                                                 const std::string& sortBy = std::string());
    static Results allItemsFromFunctionItem(const TQMItemPtr& function, long rowLimit,
                                            const std::shared_ptr<TQMQueryFilter>& queryFilter, bool faultBlocks,
                                            const TQMItemPtr& item, const std::string& sortBy,
                                            const std::shared_ptr<TQMContext>& context);

    // Parameter values. A "User." parameter gives the signed-in user's value
    // of that field; without a user or with the value missing or blank it
    // gives its own text, which narrows a read to nothing instead of to
    // every row.
    static fnd::Array resolveParameters(const fnd::Value& parameters, const TQMItemPtr& defaultItem,
                                        const TQMItemPtr& functionItem, const std::shared_ptr<TQMContext>& context);
    static fnd::Array resolveParameters(const fnd::Value& parameters, const TQMItemPtr& functionItem,
                                        const std::shared_ptr<TQMContext>& context);
    static fnd::Array resolveParametersWithItem(const fnd::Value& parameters, const TQMItemPtr& functionItem,
                                                const TQMItemPtr& item);
    // The text with its "%?" filled from this function's parameters resolved
    // against the context (default item: the context path's current item).
    std::string resolveParamsInStatement(const std::string& text, const std::shared_ptr<TQMContext>& context);
    // Writes values into the "%?" of a text, in order, each escaped for where
    // it lands (outside quotes a number or a quoted text, a negative number
    // set apart from a minus before it; inside a quoted text or name with
    // its closing mark doubled; inside a comment the "%?" stays and takes
    // its value with it); stops when either runs out.
    static std::string fillPlaceholders(const std::string& text, const fnd::Array& values);
    // The same for a function's JSON text (a server function's request): a
    // value inside a JSON string is written as that string's escaped text,
    // one elsewhere as a JSON number, null, array or string, so no value
    // ends a string, adds a key or makes the text unreadable.
    static std::string fillJsonPlaceholders(const std::string& text, const fnd::Array& values);
    std::string resolveParamsInJson(const std::string& text, const std::shared_ptr<TQMContext>& context);

    // The SQL text of an SQL function; "" without text or item type. A
    // sortBy ("order by <terms>") replaces the text's own order only when its
    // terms are column names (isCheckedSortTerms); any other is logged and
    // left out. The text's own trailing ORDER BY and LIMIT are those at its
    // top level (not a subquery's). A statement a filter cannot join (a
    // group, having, window or compound select at its top level: the
    // condition would change that clause or narrow the last select only)
    // gives none, logged: its read fails and runs no statement; so does a
    // text of several statements. A trailing comment or ';' is cut, so what
    // is added after the text is not lost in it.
    static std::optional<std::string> sqlForFunction(const TQMItemPtr& function, long rowLimit,
                                                     const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                     const fnd::Array& parameters, const std::string& sortBy);
    // MD5 (32 lower-case hex digits) of the SQL text; none for an empty text.
    static std::optional<std::string> functionHash(const TQMItemPtr& function, long rowLimit,
                                                   const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                   const std::shared_ptr<TQMContext>& context);

    // Online and paginated functions.
    //
    // A function's rows as plain data: online functions post their query
    // (see performOnlineDataFunction); any other runs through the dispatcher
    // (at most 15000 rows, no order, no context) and the completion gets the
    // data dictionary of each item, in order.
    using DataCompletion = std::function<void(const std::optional<fnd::Error>& error, const fnd::Value& data)>;
    static void performDataFunction(const TQMItemPtr& function, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                    DataCompletion completion);
    // Posts the function's "query" (placeholders "%F1", "%F2", ... filled with
    // its parameter texts) with the sync login token and community to the
    // address of its "endPoint". The completion runs on the main queue with
    // the parsed reply, or an error: "Connection" 0 when offline, "OnlineQuery"
    // -1 without an address, "OnlineQuery" <status> for a non-2xx answer (the
    // parsed body under "reply"), "OnlineQuery" 0 for a body that is not
    // JSON, or the HTTP client's error (a time-out after 180 idle seconds).
    // The query filter is not used.
    static void performOnlineDataFunction(const TQMItemPtr& function,
                                          const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                          DataCompletion completion);
    static bool isOnlineFunction(const TQMItem& function);
    // The query with every "%F<i>" replaced by the i-th text (counted from 1),
    // highest position first so that "%F1" leaves "%F10" alone.
    static std::string onlineQueryText(const std::string& query, const fnd::Array& parameters);

    // A keyset-paginated result over the local database (SQLiteQuery) or the
    // server's relational store (RDSQuery). Without an order field, the
    // function's "orderedBy" (descending when "orderedDesc"). None when the
    // result kind is not installed. Built synchronously; the completion forms
    // call their completion before returning (an error of domain "TQMFunction",
    // code 1, when there is no result kind). Page size 0 is the result's default.
    // `sections` false: one section, no section query (see runFunctionItem).
    using PaginatedCompletion = std::function<void(const std::optional<fnd::Error>& error, const Results& results)>;
    static Results performPaginatedFunction(const TQMItemPtr& function, long pageSize, const std::string& orderBy,
                                            bool ascending, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                            const std::shared_ptr<TQMContext>& context, bool sections = true);
    static void performPaginatedFunction(const TQMItemPtr& function, long pageSize, const std::string& orderBy,
                                         bool ascending, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                         const std::shared_ptr<TQMContext>& context, PaginatedCompletion completion,
                                         bool sections = true);
    static void performPaginatedFunction(const TQMItemPtr& function, const std::string& orderBy, bool ascending,
                                         const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                         const std::shared_ptr<TQMContext>& context, PaginatedCompletion completion);
    static void performPaginatedFunction(const TQMItemPtr& function, const std::string& orderBy, bool ascending,
                                         const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                         PaginatedCompletion completion);

    // Functions by id.
    static std::shared_ptr<TQMQueryFilter> queryFilterForFunctionIds(const std::vector<std::string>& ids);
    static fnd::Array functionsForFunctionIds(const std::vector<std::string>& ids);
    static void functionsForFunctionIds(const std::vector<std::string>& ids, ResultsBlock block);

    // SQL dialect of filters (0 local, 1 server relational store), sub-filters too.
    static void setDialect(unsigned dialect, const std::vector<TQMFilter::Ptr>& filters);
    static void setDialect(unsigned dialect, const std::shared_ptr<TQMQueryFilter>& queryFilter);

    // A copy of a Function item as a TQMFunction: parameters are resolved
    // on a copy, whatever class the store made the item.
    static std::shared_ptr<TQMFunction> functionCopy(const TQMItemPtr& function);

    // The function type name matched (first of the known names, in order),
    // "" when none matches.
    static std::string functionTypeOf(const TQMItem& function);

    // Accessors of the function text (a JSON object for non-SQL types).
    std::string itemType() const { return valueForKey("itemType").stringValue(); }
    std::string functionText() const { return valueForKey("function").stringValue(); }
    fnd::Value stringFromFunctionJsonNamed(const std::string& name) const;
    std::string selectCore() const { return stringFromFunctionJsonNamed("selectCore").stringValue(); }
    std::string tableAlias() const { return stringFromFunctionJsonNamed("tableAlias").stringValue(); }
    fnd::Value segmentedBy() const { return stringFromFunctionJsonNamed("segmentedBy"); }
    std::string orderedBy() const { return stringFromFunctionJsonNamed("orderedBy").stringValue(); }
    bool containsWhere() const { return stringFromFunctionJsonNamed("containsWhere").boolValue(); }
    bool orderedDesc() const { return stringFromFunctionJsonNamed("orderedDesc").boolValue(); }
    bool requiresOnlineData() const;
    bool isStoredProcedure() const;
    std::shared_ptr<TQMDefinition> clientConfigDefinition() const;
    std::string toSql() const { return std::string(); }
};

}  // namespace tq
