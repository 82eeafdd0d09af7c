#include "zelmore/TZCTokenRESTHandler.h"

#include <string_view>

#include "core/TQCLog.h"
#include "foundation/Json.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace tq {
namespace {

void syncLog(const std::string& line) { TZCSyncEventLogger::sharedInstance().logMessage(line); }

fnd::Value parseJson(const fnd::Data& data) {
    return fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace

bool TZCTokenRESTHandler::setParameter(const std::string& key, const fnd::Value& value) {
    if (key == "grantType") {
        grantType_ = value.isString() ? std::optional<std::string>(value.string()) : std::nullopt;
        return true;
    }
    return TZCRestStateHandler::setParameter(key, value);
}

bool TZCTokenRESTHandler::takeWhatItSends() {
    if (!grantType_) grantType_ = "password";
    auto& controller = TZCSyncController::sharedInstance();
    if (*grantType_ == "password") {
        // A user logged in as someone else always authenticates as himself,
        // and a password goes only under the name it was typed for.
        login_ = controller.passwordLogin();
        return login_.has_value();
    }
    if (*grantType_ == "authorization_code") {
        code_ = controller.persistedStringForKey("zelmoreAuthorizationCode").value_or("");
        return !code_.empty();
    }
    return true;
}

void TZCTokenRESTHandler::withheld() {
    // The credentials went (a logout, another name in force) since the step
    // that asked for this request: the next step asks for new ones.
    if (auto loginHost = TZCLoginRequestHost::shared()) loginHost->actOnState();
}

void TZCTokenRESTHandler::createRequest(net::HttpRequest& request) {
    auto loginHost = TZCLoginRequestHost::shared();
    request.setUrl(urlBase() + "/tz/api/oauth2/token");
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.addFormField("client_id", kClientId);
    request.addFormField("client_secret", "");
    request.addFormField("scope", loginHost ? loginHost->stringFromAuthScope() : std::string());
    request.addFormField("grant_type", *grantType_);
    if (*grantType_ == "password" && login_) {
        request.addFormField("username", login_->first);
        request.addFormField("password", login_->second);
    } else if (*grantType_ == "authorization_code") {
        request.addFormField("code", code_);
    }
    // Collected here rather than from the finished response, because the
    // failure path needs the body and status line of a refusal as well.
    auto self = std::static_pointer_cast<TZCTokenRESTHandler>(shared_from_this());
    request.onResponseHeaders([self](const net::HttpResponse& head) { self->statusLine_ = head.statusLine; });
    request.onData([self](const fnd::Data& chunk) { self->body_.insert(self->body_.end(), chunk.begin(), chunk.end()); });
    syncLog("Token {request " + std::to_string(callNumber()) + "}");
}

void TZCTokenRESTHandler::processRESTResponse(const fnd::Data&) {
    // The framework tested an empty body, because this handler takes the
    // bytes itself; test the real one the same way.
    if (!isValidData(body_)) {
        failWithDescription(kTZCContentErrorMessage, kTZCErrorContent);
        requestFailedAsync(200, std::nullopt);
        return;
    }
    const fnd::Value reply = parseJson(body_);
    const fnd::Value& token = reply["access_token"];
    if (auto loginHost = TZCLoginRequestHost::shared())
        loginHost->authenticationSuccessToken(
            token.isString() ? std::optional<std::string>(token.string()) : std::nullopt, loginGeneration());
    syncLog("Token {success " + std::to_string(callNumber()) + "}");
}

void TZCTokenRESTHandler::requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) {
    std::string error = std::to_string(status);
    std::string message = statusLine_;
    if (!body_.empty() && body_.front() == '{') {
        const fnd::Value reply = parseJson(body_);
        error = reply["error"].stringValue();
        message = reply["error_description"].stringValue();
    }
    // A request that reached no server has no answer of its own: the prompt
    // and the log say why it failed all the same.
    if (message.empty()) message = transportErrorText(transportError);
    if (message.empty())
        message = status > 0 ? "The server answered " + std::to_string(status) : "No server answered";
    TQLogWithFlag(kTQCLogFlagWarning, "The login failed: %@", message);
    // The request carries credentials (a password or a code), not the
    // token: its 401 refuses those of this login. They are cleared before
    // the prompt asks for new ones, so nothing typed into it is cleared
    // after. A refusal of an earlier login's request clears nothing and
    // asks nobody: the login is checked and ended in one step, and the
    // prompt is for the login the logout began (dropped when another began
    // since); with no logout (credentials typed meanwhile) it is dropped.
    std::uint64_t refused = loginGeneration();
    if (status == 401 && TZCLoginFence::isCurrent(refused))
        if (auto h = host())
            if (const auto began = h->logoutOfLogin(
                    transportError ? std::optional<std::string>(transportError->localizedDescription()) : std::nullopt,
                    refused))
                refused = began;
    if (auto loginHost = TZCLoginRequestHost::shared()) loginHost->authenticationError(error, message, refused);
    syncLog("Token {failed " + std::to_string(callNumber()) + "}");
    TZCRestStateHandler::requestFailedAsync(status, transportError);
}

}  // namespace tq
