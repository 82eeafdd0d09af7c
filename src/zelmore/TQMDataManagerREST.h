#pragma once
// The data manager's authorised requests to the sync server: the API base
// "<urlBase>/tz/api", a generic request with the bearer login token and form
// values, and the batch export job that has the server run a query and
// e-mail the result. The number sequences send their block requests here.
//
// Rules a caller keeps:
// - Every operation returns at once; the callback runs on a global queue.
// - A completed request reports its body parsed as JSON (nil when it is not
//   JSON) and no error, whatever its HTTP status; only a transport failure,
//   or no server to send to, passes an error.
// - Certificates are always checked.
#include <functional>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace tq {

class TQMDataManagerREST {
  public:
    using Completion = std::function<void(const fnd::Value& reply, const std::string& url,
                                          const std::optional<fnd::Error>& error)>;

    static constexpr unsigned kExportTimeoutSeconds = 120;

    // "<urlBase>/tz/api"; none without an active server.
    static std::optional<std::string> tzApiUrl();
    // The API base followed by the command path ("/batch/export").
    static std::optional<std::string> apiUrlWithCommand(const std::string& command);
    // Form values go out url-encoded, and only with "POST" (in any letter
    // case). Without a URL nothing is sent and the callback gets the
    // "unreachable" error. A nil callback is allowed.
    static void createHTTPRequestForURL(const std::optional<std::string>& url, const std::string& method,
                                        const fnd::Dictionary& postParams, unsigned timeoutSeconds,
                                        Completion completion);
    // "<userId>_<date>_<command>", the user being the signed-in user's item.
    static std::string generateJobNameForCommand(const std::string& command);
    // POSTs the export job to "/batch/export" (120 seconds).
    static void requestExportAndEmailForItemType(const std::optional<std::string>& itemType,
                                                 const std::optional<std::string>& sqlQuery,
                                                 const std::optional<std::string>& email,
                                                 const std::string& format, Completion completion);
};

}  // namespace tq
