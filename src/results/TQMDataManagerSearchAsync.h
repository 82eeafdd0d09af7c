#pragma once
// The data manager's background searches and online requests: the bridge
// between data functions, screens and the server's query endpoints. Every
// operation takes the data manager it works for (normally the shared one).
//
// - Background searches run the store's synchronous searches on its
//   background queue and hand the result to the completion on the queue
//   that made the call.
// - Function items of type "QueryAPI" and "RTFunction" become online and
//   real-time result sets; "PostRedirectGet" posts a form and answers the
//   address the server's redirect leads to, without following it.
// - Document downloads land in cacheDirectory() under an escaped name, so a
//   name from server data can never leave that folder; an answer outside 2xx
//   counts as a failed attempt (the file is removed), and failed attempts are
//   retried 0.5 s apart on the online queue, 11 attempts in all. Their
//   completion always runs once, on the main queue. A download belongs to
//   the login it was asked for under (TZCLoginFence): once that login has
//   ended no attempt goes out, and a document that arrives is removed and
//   the completion gets none.
// - Requests to the sync server and its configured endpoints carry the login
//   token; the external service carries Basic credentials. Certificates are
//   always checked, and neither token nor credentials reach a log.
//
// The by-item download blocks its caller until its first attempt has ended:
// call it off the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMSchemaField.h"
#include "datamodel/TQMSearchResultsProtocol.h"
#include "foundation/Error.h"
#include "foundation/Value.h"

namespace tq {
class TQMContext;
class TQMDataManager;
class TQMQueryFilter;
}  // namespace tq

namespace tq::results {

class TQMSearchResultsOnline;
class TQMSearchResultsRTFunction;
class TQMSearchResultsSQLitePaginated;

class TQMDataManagerSearchAsync {
  public:
    using Manager = std::shared_ptr<TQMDataManager>;
    using Fields = std::vector<std::shared_ptr<TQMSchemaField>>;
    using SearchCompletion = std::function<void(const std::shared_ptr<TQMSearchResultsProtocol>& results)>;
    // (error text or none, the address or none, the function's "externalBrowser")
    using RedirectCompletion = std::function<void(const std::optional<std::string>& error,
                                                  const std::optional<std::string>& url, bool externalBrowser)>;
    // (the transport error or none, the first element of the reply or nil)
    using QueryCompletion = std::function<void(const std::optional<fnd::Error>& error, const fnd::Value& element)>;
    using DeltaCompletion = std::function<void(const std::shared_ptr<TQMSearchResultsOnline>& results)>;
    // (the downloaded file or none, the request's URL)
    using DownloadCompletion = std::function<void(const std::optional<std::string>& path, const std::string& url)>;
    // (the reply: parsed JSON or text, nil on failure; the request's error on
    // failure; the request's URL, none on failure)
    using ServiceCompletion = std::function<void(const fnd::Value& reply, const std::optional<fnd::Error>& error,
                                                 const std::optional<std::string>& url)>;

    static constexpr double kRedirectTimeoutSeconds = 10;
    static constexpr double kQueryTimeoutSeconds = 60;
    static constexpr double kDownloadTimeoutSeconds = 60;
    static constexpr double kServiceTimeoutSeconds = 30;
    static constexpr int kDownloadMaxRetries = 10;  // 11 attempts in all
    static constexpr double kDownloadRetryDelaySeconds = 0.5;
    // The downloads' own folder: the media cache keeps "downloadedFiles" and
    // empties it, and its names (media ids) may equal a document's name.
    static constexpr const char* kDownloadFolder = "downloadedDocuments";

    // ---- Background searches.
    static void searchItemsOfType(const Manager& manager, const std::string& type,
                                  const std::shared_ptr<TQMQueryFilter>& queryFilter, const Fields& segmentedBy,
                                  const std::string& orderedBy, bool faultBlocks, SearchCompletion completion);
    static void searchItemsWithSelectCore(const Manager& manager, const std::string& selectCore,
                                          const std::optional<std::string>& tableAlias, bool containsWhere,
                                          const Fields& segmentedBy, const std::string& orderedBy,
                                          const std::string& type, bool faultBlocks, SearchCompletion completion);
    static void searchItemsWithSelectCore(const Manager& manager, const std::string& selectCore,
                                          const std::optional<std::string>& tableAlias, bool containsWhere,
                                          const Fields& segmentedBy, const std::string& orderedBy,
                                          const std::string& type, bool faultBlocks, const std::string& itemWhere,
                                          SearchCompletion completion);

    // ---- Function items. The function text is resolved against the context
    // and parsed; "postParams"[0] is the body, "functionId" the server
    // function, "orderCol" the order when the caller gives none,
    // "maxResults" the row limit.
    static std::shared_ptr<TQMSearchResultsOnline> onlineQueryFromFunctionItem(
        const Manager& manager, const TQMItemPtr& function, const std::shared_ptr<TQMQueryFilter>& queryFilter,
        const std::shared_ptr<TQMContext>& context);
    static std::shared_ptr<TQMSearchResultsOnline> onlineQueryFromFunctionItem(
        const Manager& manager, const TQMItemPtr& function, const std::shared_ptr<TQMQueryFilter>& queryFilter,
        const std::optional<std::string>& orderBy, bool ascending, const std::shared_ptr<TQMContext>& context);
    static std::shared_ptr<TQMSearchResultsRTFunction> onlineQueryForRTFunctionItem(
        const Manager& manager, const TQMItemPtr& function, const std::optional<std::string>& orderBy,
        bool ascending, bool faultBlocks, const std::shared_ptr<TQMContext>& context);
    // Posts "postParams" as form values to "url" (method "requestMethod",
    // "POST" by default; only the exact "POST" sends values, content type and
    // token, the token only where credentialsMayGoTo allows) and answers the "Location" of a 302 or 303, resolved against
    // the request's URL. Any other answer calls back with the error text
    // "The server answered <status> without a redirect". "debug" answers the
    // URL at once. The completion runs once, on the HTTP client's thread.
    static void onlinePostRedirectGetForFunctionItem(const Manager& manager, const TQMItemPtr& function,
                                                     const std::shared_ptr<TQMContext>& context,
                                                     RedirectCompletion completion);

    // ---- Plain online requests.
    // One data query with no retries. An empty or non-array reply, or one
    // whose first element says "NoCachedData", calls nothing.
    static void performOnlineQueryUrlParams(const Manager& manager, const fnd::Dictionary& urlParams,
                                            const std::optional<fnd::Dictionary>& postParams,
                                            QueryCompletion completion);
    // The "DeltaHistory" function over the item's client id and the fields;
    // the result set is handed back at once on the calling thread, its rows
    // arrive through its delegate. Without item or fields nothing happens.
    static void onlineRequestForDeltaHistoryForItem(const Manager& manager, const TQMItemPtr& item,
                                                    const std::vector<std::string>& fields,
                                                    const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                    DeltaCompletion completion);

    // ---- Documents. The cart needs a "cartId", the item a primary string,
    // and the "quoteShare"/"quotePreview" endpoint must be set; otherwise
    // nothing happens and the completion is never called.
    static void onlineRequestForCartShare(const Manager& manager, const fnd::Value& cart,
                                          DownloadCompletion completion);
    static void onlineRequestForCartPreview(const Manager& manager, const fnd::Value& cart,
                                            DownloadCompletion completion);
    static void onlineRequestForDeviceItemPreview(const Manager& manager, const TQMItemPtr& item,
                                                  DownloadCompletion completion);
    // Asynchronous download of one attempt and its retries.
    static void createHTTPRequestForPreviewURL(const Manager& manager, const std::string& url,
                                               const std::string& itemId, const std::string& extension,
                                               std::int32_t retryCount, DownloadCompletion completion);
    // Posts "cartJson=<the item's JSON>"; the first attempt runs on the
    // calling thread and returns when it has ended.
    static void createHTTPRequestForItemPreviewURL(const Manager& manager, const std::string& url,
                                                   const TQMItemPtr& item, const std::string& extension,
                                                   std::int32_t retryCount, DownloadCompletion completion);

    // ---- The external service: a JSON post with Basic credentials
    // ("username", "password" of the credentials dictionary).
    static void onlineRequestForExternalService(const Manager& manager, const std::string& address,
                                                const fnd::Value& credentials, const fnd::Value& postParams,
                                                bool shouldParseResponse, ServiceCompletion completion);
    static void createHTTPRequestForExternalURL(const Manager& manager, const std::string& url,
                                                const fnd::Value& postParams, const std::string& userName,
                                                const std::string& password, bool shouldParseResponse,
                                                ServiceCompletion completion);

    // ---- Small services.
    // "<caches>/downloadedDocuments", created when missing.
    static std::string cacheDirectory();
    // Base64 of "<user>:<password>", one line.
    static std::string getEncodedAuthorizationStringForUsername(const std::string& userName,
                                                                const std::string& password);
    // The file name a document name is stored under: "%" → "%25", "/" →
    // "%2F", NUL → "%00", a leading "." → "%2E"; every other name unchanged.
    static std::string downloadFileName(const std::string& name);

    // ---- Local paged searches.
    // `sections` false: the caller keeps the rows in one section (it collects
    // them), so the result sends no section query (see TQMSearchResultsPaginated).
    static std::shared_ptr<TQMSearchResultsSQLitePaginated> searchItemsFromSQLiteOfType(
        const Manager& manager, const std::string& type, const std::shared_ptr<TQMQueryFilter>& queryFilter,
        const std::string& orderedBy, bool faultBlocks, bool sections = true);
    // Relation paths separated by ","; several become a UNION under "f",
    // the filter inside each branch. None when no path gives a query.
    static std::shared_ptr<TQMSearchResultsSQLitePaginated> itemsFromSQLiteWithRelationNamed(
        const Manager& manager, const std::string& relationNames, const TQMItemPtr& item,
        const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::string& orderBy, bool orderDesc,
        bool faultBlocks, bool sections = true);
};

}  // namespace tq::results
