// The Office 365 connection of the information popover:
//
//   POST /tz/api/oauth2/authorizationCodeForToken   bearer token (401 otherwise);
//        {"authorization_code": code}: single use, bound to the session's
//        effective user, live 60 s, redeemed by the token request's
//        "authorization_code" grant
//   GET  /ext/cloudConnect?code=&redirect_uri=      the connection page naming
//        the code's user; 400 for an unknown, used or expired code
//   POST /auth/password                             the account page; records
//        the body it was posted
//
// Answers without a code and server errors are fault rules on these paths.
#include "foundation/Json.h"
#include "syncserver/FormFields.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

std::string cloudConnectEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

HttpResponse cloudConnectHtml(int status, const std::string& body) {
    HttpResponse response;
    response.status = status;
    response.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    response.body = "<html><body>" + body + "</body></html>";
    return response;
}

}  // namespace

HttpResponse SyncService::authorizationCodeForToken(const SessionRecord& session) {
    const std::string code = newToken();
    authorizationCodes_[code] = AuthorizationCode{session, now(), false};
    fnd::Value body = fnd::Dictionary{};
    body.set("authorization_code", code);
    return HttpResponse::json(200, fnd::Json::write(body).value_or("{}"));
}

std::optional<SessionRecord> SyncService::redeemAuthorizationCode(const std::string& code) {
    auto it = authorizationCodes_.find(code);
    if (it == authorizationCodes_.end() || it->second.used ||
        now() - it->second.issued > kAuthorizationCodeLifetime)
        return std::nullopt;
    it->second.used = true;
    return it->second.session;
}

HttpResponse SyncService::cloudConnectPage(const HttpRequest& request) {
    const NameValues query = parseFormFields(request.query);
    const std::string code = fieldValue(query, "code").value_or("");
    const auto it = authorizationCodes_.find(code);
    if (it == authorizationCodes_.end() || it->second.used ||
        now() - it->second.issued > kAuthorizationCodeLifetime)
        return cloudConnectHtml(400, "<p>Unknown or expired authorization code</p>");
    return cloudConnectHtml(200, "<p>Connect Office 365 for " + cloudConnectEscaped(it->second.session.effectiveUser) +
                                     "</p><p>code " + cloudConnectEscaped(code) + "</p><p>redirect " +
                                     cloudConnectEscaped(fieldValue(query, "redirect_uri").value_or("")) + "</p>");
}

HttpResponse SyncService::passwordPage(const HttpRequest& request) {
    passwordPageBodies_.push_back(request.body);
    return cloudConnectHtml(200, "<p>Manage your account</p>");
}

std::vector<std::string> SyncService::passwordPageBodies() {
    std::lock_guard lock(mutex_);
    return passwordPageBodies_;
}

bool SyncService::authorizationCodeLive(const std::string& code) {
    std::lock_guard lock(mutex_);
    const auto it = authorizationCodes_.find(code);
    return it != authorizationCodes_.end() && !it->second.used &&
           now() - it->second.issued <= kAuthorizationCodeLifetime;
}

}  // namespace syncserver
