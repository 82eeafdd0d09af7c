/*
 * Posts the stored user name to the server as a form and turns the outcome into one of three
 * answers for the login host. Success and failure both end in switchUserAnswered, with the login
 * generation so that an answer of an ended login can be told apart. Without a login host, the
 * outcome is only logged.
 */
#include "zelmore/TZCSwitchUserRESTHandler.h"

#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace tq {
namespace {

void switchUserSyncLog(const std::string& line) {
    TZCSyncEventLogger::sharedInstance().logMessage(line);
}

}  // namespace

void TZCSwitchUserRESTHandler::createRequest(net::HttpRequest& request) {
    request.setUrl(urlBase() + "/tz/api/sync/3.1/switchUser");
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    // Read when the request is built, so the name must be stored before; with none stored, the
    // field goes out empty.
    request.addFormField("userId", TZCSyncController::sharedInstance().zelmoreUserName().value_or(""));
    switchUserSyncLog("Switch User {request " + std::to_string(callNumber()) + "}");
}

// The body is not read: reaching this method is what counts as acceptance.
void TZCSwitchUserRESTHandler::processRESTResponse(const fnd::Data&) {
    switchUserSyncLog("Switch User {success " + std::to_string(callNumber()) + "}");
    if (auto loginHost = TZCLoginRequestHost::shared())
        loginHost->switchUserAnswered(SwitchUserAnswer::Accepted, "", loginGeneration());
}

void TZCSwitchUserRESTHandler::requestFailedWithError(const std::optional<fnd::Error>& error) {
    // Later errors don't replace the first, which becomes the message.
    if (error && !firstError_) firstError_ = error;
}

void TZCSwitchUserRESTHandler::requestFailedAsync(int status,
                                                  const std::optional<fnd::Error>& transportError) {
    switchUserSyncLog("Switch User {failed " + std::to_string(callNumber()) + "}");
    TZCRestStateHandler::requestFailedAsync(status, transportError);
    // Read after the base call, so an error recorded during it counts too.
    const std::optional<fnd::Error> error = firstError_ ? firstError_ : transportError;
    const std::string message = error ? error->localizedDescription() : std::string("Unknown connection error");
    // Only an answer of the server that says no is a refusal: without one
    // (a cut connection, a server error, an answer that cannot be read) the
    // switch may have been made.
    const bool refused = status >= 400 && status < 500;
    // For example, 403 gives Refused, 503 Unknown.
    if (auto loginHost = TZCLoginRequestHost::shared())
        loginHost->switchUserAnswered(refused ? SwitchUserAnswer::Refused : SwitchUserAnswer::Unknown,
                                      message, loginGeneration());
}

}  // namespace tq
