/*
 * Sends the login host's authScope entries as form fields and reports the outcome to that host: a
 * success marks the token scope as sent and acts on the state at once, a failure marks it unsent
 * and leaves acting to the next tick.
 */
#include "zelmore/TZCSetPropertiesRESTHandler.h"

#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace tq {
namespace {

void setPropertiesSyncLog(const std::string& line) { TZCSyncEventLogger::sharedInstance().logMessage(line); }

}  // namespace

void TZCSetPropertiesRESTHandler::createRequest(net::HttpRequest& request) {
    request.setUrl(urlBase() + "/tz/api/oauth2/setProperties");
    // Replaces the JSON type, which setUpRestRequest sets before it calls this.
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    if (auto loginHost = TZCLoginRequestHost::shared()) {
        for (const auto& [key, value] : loginHost->authScope()) request.addFormField(key, value.stringValue());
    }
    setPropertiesSyncLog("Set Properties {request " + std::to_string(callNumber()) + "}");
}

void TZCSetPropertiesRESTHandler::processRESTResponse(const fnd::Data&) {
    setPropertiesSyncLog("Set Properties {success " + std::to_string(callNumber()) + "}");
    if (auto loginHost = TZCLoginRequestHost::shared()) {
        loginHost->setTokenScopeIsSent(true);
        loginHost->actOnState();
    }
}

void TZCSetPropertiesRESTHandler::requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) {
    setPropertiesSyncLog("Set Properties {failed " + std::to_string(callNumber()) + "}");
    // The base goes first: its 401 log-out, if due, comes before the host is told to act again.
    TZCRestStateHandler::requestFailedAsync(status, transportError);
    if (auto loginHost = TZCLoginRequestHost::shared()) {
        loginHost->setTokenScopeIsSent(false);
        loginHost->actOnStateAtNextTick();
    }
}

}  // namespace tq
