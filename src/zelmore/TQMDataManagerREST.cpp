/*
 * Sends form requests to the sync server's API under the current login. The export call fills a
 * form, takes its address from apiUrlWithCommand and hands both to createHTTPRequestForURL. That
 * method first settles whether the request may go out at all; a missing address or a refused token
 * ends there with an error to the completion. Otherwise the reply text is parsed as JSON and
 * passed on.
 */
#include "core/CredentialPolicy.h"
#include "zelmore/TQMDataManagerREST.h"

#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMItem.h"
#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Text.h"
#include "net/HttpRequest.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/TZCSyncController.h"

namespace tq {
namespace {

// The signed-in user's "userId": the last "User" item whose "userId" is the
// user name the controller holds.
std::string signedInUserIdForJobName() {
    // With no user name, or no "User" item that matches it, the answer is empty and a job name
    // built from it starts with an underscore.
    const auto name = TZCSyncController::sharedInstance().zelmoreUserName();
    if (!name) return {};
    std::string userId;
    for (const auto& value : TQMDataManager::sharedInstance()->allItemsOfType("User")) {
        const auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        const fnd::Value id = item->valueForKey("userId");
        if (id.isString() && id.string() == *name) userId = id.string();
    }
    return userId;
}

}  // namespace

std::optional<std::string> TQMDataManagerREST::tzApiUrl() {
    const auto base = TZCSyncController::sharedInstance().urlBase();
    if (!base) return std::nullopt;
    return *base + "/tz/api";
}

// The two parts are joined as they are, so the command brings its own leading slash:
// "/batch/export" becomes "<urlBase>/tz/api/batch/export".
std::optional<std::string> TQMDataManagerREST::apiUrlWithCommand(const std::string& command) {
    const auto api = tzApiUrl();
    if (!api) return std::nullopt;
    return *api + command;
}

void TQMDataManagerREST::createHTTPRequestForURL(const std::optional<std::string>& url, const std::string& method,
                                                 const fnd::Dictionary& postParams, unsigned timeoutSeconds,
                                                 Completion completion) {
    // Early errors are also delivered through this queue, not from inside the call, so a
    // completion sees the same kind of thread whether or not a request was made.
    const auto queue = fnd::DispatchQueue::global();
    if (!url) {
        if (completion)
            queue->async([completion] {
                completion(fnd::Value(), std::string(), makeZelmoreError(kTZCUnreachableMessage, kTZCErrorUnreachable));
            });
        return;
    }
    const auto token = TZCSyncController::sharedInstance().loginToken();
    // The address is checked only when there is a token to send. With a missing or empty token the
    // request goes out without an Authorization header.
    if (token && !token->empty() && !credentialsMayGoTo(*url)) {
        if (completion)
            queue->async([completion, url] { completion(fnd::Value(), *url, credentialsRefusedError()); });
        return;
    }
    auto request = net::HttpRequest::create(*url, method);
    if (token && !token->empty()) request->setHeader("Authorization", "Bearer " + *token);
    request->setTimeoutSeconds(timeoutSeconds);
    if (fnd::text::equalsIgnoringAsciiCase(method, "POST"))
        for (const auto& [key, value] : postParams) request->addFormField(key, value.stringValue());
    request->setExecutor(queue);
    // The handlers run after this call has returned, when the caller's url may be gone, so they
    // capture a copy of their own.
    const std::string requestUrl = *url;
    request->onFinished([completion, requestUrl](const net::HttpResponse& response) {
        if (!completion) return;
        completion(TQMJsonSerialization::parseJsonString(fnd::Value(response.text())), requestUrl, std::nullopt);
    });
    request->onFailed([completion, requestUrl](const fnd::Error& error) {
        if (completion) completion(fnd::Value(), requestUrl, error);
    });
    // Started last, once the executor and both handlers are in place, so that no outcome can
    // arrive before there is something to receive it.
    request->startAsync();
}

std::string TQMDataManagerREST::generateJobNameForCommand(const std::string& command) {
    return signedInUserIdForJobName() + "_" + fnd::Date::now().description() + "_" + command;
}

void TQMDataManagerREST::requestExportAndEmailForItemType(const std::optional<std::string>& itemType,
                                                          const std::optional<std::string>& sqlQuery,
                                                          const std::optional<std::string>& email,
                                                          const std::string& format, Completion completion) {
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::string& kCommand = *new std::string("/batch/export");
    fnd::Dictionary form;
    // The command goes in with its slashes, so the name ends in "_/batch/export".
    form.insert_or_assign("jobName", fnd::Value(generateJobNameForCommand(kCommand)));
    // An absent option leaves its key out of the form instead of sending an empty value.
    if (itemType) form.insert_or_assign("itemType", fnd::Value(*itemType));
    if (sqlQuery) form.insert_or_assign("sqlQuery", fnd::Value(*sqlQuery));
    if (email) form.insert_or_assign("notificationEmail", fnd::Value(*email));
    // Letter case does not matter: "CSV" gives "text/plain". A format other than these two sends
    // no "contentType" at all.
    if (fnd::text::equalsIgnoringAsciiCase(format, "csv"))
        form.insert_or_assign("contentType", fnd::Value("text/plain"));
    else if (fnd::text::equalsIgnoringAsciiCase(format, "json"))
        form.insert_or_assign("contentType", fnd::Value("application/json"));
    form.insert_or_assign("rowHeader", fnd::Value("true"));
    // Without an active server the address is empty, and the completion then gets the unreachable
    // error from the call below.
    createHTTPRequestForURL(apiUrlWithCommand(kCommand), "POST", form, kExportTimeoutSeconds,
                            std::move(completion));
}

}  // namespace tq
