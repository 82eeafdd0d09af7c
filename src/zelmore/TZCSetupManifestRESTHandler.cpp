/*
 * Turns the server's answer about a manifest set-up into the login host's next step. The request
 * goes to a path ending in name(), and the answer's state decides: an in-progress state sets the
 * next status time, a registered one hands over the item count. A failure sets the same status
 * time, lets the base class handle it and then clears the requested flag.
 */
#include "zelmore/TZCSetupManifestRESTHandler.h"

#include <string_view>
#include "foundation/Clock.h"
#include "foundation/Json.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace tq {
namespace {

void setupManifestSyncLog(const std::string& line) { TZCSyncEventLogger::sharedInstance().logMessage(line); }

// Sets a point in time, now plus the delay; without a shared login host nothing is scheduled.
void askForStatusLater() {
    if (auto loginHost = TZCLoginRequestHost::shared())
        loginHost->setTimeToGetLoginStatus(
            fnd::Date(fnd::Clock::current().now().timeIntervalSince1970() + TZCSetupManifestRESTHandler::kStatusDelaySeconds));
}

}  // namespace

void TZCSetupManifestRESTHandler::createRequest(net::HttpRequest& request) {
    request.setUrl(urlBase() + "/tz/api/sync/3.1/" + name());
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    setupManifestSyncLog(name() + " {request " + std::to_string(callNumber()) + "}");
}

void TZCSetupManifestRESTHandler::processRESTResponse(const fnd::Data& data) {
    const fnd::Value reply =
        fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    const std::string state = reply["state"].stringValue();
    if (state == "ManifestSetupInProgress" || state == "ManifestSwitchInProgress") {
        askForStatusLater();
    } else if (state == "Registered") {
        // A missing or null count is reported as 1, while a count of 250 is passed on as 250.
        const fnd::Value& count = reply["itemCount"];
        if (auto loginHost = TZCLoginRequestHost::shared())
            loginHost->manifestReadyWithCount(count.isNilOrNull() ? 1 : static_cast<std::int32_t>(count.intValue()));
    }
    setupManifestSyncLog(name() + " {success " + std::to_string(callNumber()) + "} state:" + state);
}

void TZCSetupManifestRESTHandler::requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) {
    setupManifestSyncLog(name() + " {failed " + std::to_string(callNumber()) + "}");
    askForStatusLater();
    TZCRestStateHandler::requestFailedAsync(status, transportError);
    onFailure();
}

// An override that does not call this one leaves the requested flag as it was.
void TZCSetupManifestRESTHandler::onFailure() {
    if (auto loginHost = TZCLoginRequestHost::shared()) loginHost->setManifestSetupRequested(false);
}

}  // namespace tq
