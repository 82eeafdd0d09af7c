#include "zelmore/TZCLoginAsUsersRESTHandler.h"

#include <string_view>
#include "foundation/Json.h"
#include "foundation/PercentEncoding.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace tq {
namespace {

void loginAsUsersSyncLog(const std::string& line) { TZCSyncEventLogger::sharedInstance().logMessage(line); }

}  // namespace

bool TZCLoginAsUsersRESTHandler::setParameter(const std::string& key, const fnd::Value& value) {
    if (key == "community") {
        community_ = value.stringValue();
        return true;
    }
    return TZCRestStateHandler::setParameter(key, value);
}

void TZCLoginAsUsersRESTHandler::createRequest(net::HttpRequest& request) {
    // The community is one query value: everything but the unreserved
    // characters is escaped, so "A&B" cannot add a parameter.
    const std::string community = fnd::percentEscape(community_, "!*'();:@&+$,/?%#[]=");
    request.setUrl(urlBase() + "/tz/api/oauth2/loginAsUsers?community=" + community);
    loginAsUsersSyncLog("LoginAsUsers {request " + std::to_string(callNumber()) + "}");
}

void TZCLoginAsUsersRESTHandler::processRESTResponse(const fnd::Data& data) {
    const fnd::Value reply =
        fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    const fnd::Array users = reply.isArray() ? reply.array() : fnd::Array{};
    loginAsUsersSyncLog("LoginAsUsers {success " + std::to_string(callNumber()) + "} " + std::to_string(users.size()) +
            " users");
    // An answer that is not a list counts as no list.
    if (auto loginHost = TZCLoginRequestHost::shared())
        loginHost->loginAsUserListReceived(reply.isArray() ? std::optional<fnd::Array>(users) : std::nullopt);
}

void TZCLoginAsUsersRESTHandler::requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) {
    loginAsUsersSyncLog("LoginAsUsers {failed " + std::to_string(callNumber()) + "}");
    TZCRestStateHandler::requestFailedAsync(status, transportError);
    if (auto loginHost = TZCLoginRequestHost::shared()) loginHost->loginAsUserListReceived(std::nullopt);
}

}  // namespace tq
