// Login and registration: heartbeat, token, token information, login-as
// users, device properties, manifest set-up and status, switch user.

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "syncserver/DeliveryPlan.h"
#include "syncserver/Digest.h"
#include "syncserver/FormFields.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

// A value that cannot be written as JSON is answered as an empty object, still with status 200.
HttpResponse jsonValue(const fnd::Value& value) {
    return HttpResponse::json(200, fnd::Json::write(value).value_or("{}"));
}

HttpResponse emptyObject() {
    return HttpResponse::json(200, "{}");
}

// A role grants login-as when its gadget list names a "LoginAs..." gadget,
// whether the list came as an array or as JSON text.
bool roleAllowsLoginAs(const fnd::Value& role) {
    const fnd::Value& gadgets = role["data"]["includeGadgets"];
    // The text is searched, not parsed. The quote in the pattern ties the match to the start of a
    // JSON string, so ["LoginAsUser"] matches.
    if (gadgets.isString()) return gadgets.string().find("\"LoginAs") != std::string::npos;
    for (const auto& gadget : gadgets.array()) {
        if (gadget.isString() && gadget.string().find("LoginAs") != std::string::npos) return true;
    }
    return false;
}

// Builds the id under which role items are looked up: community "acme" and role "Admin" give
// "Role-acme-Admin". tokenInfo and mayLogInAs both depend on this form.
std::string roleId(const std::string& community, const std::string& role) {
    return "Role-" + community + "-" + role;
}

}  // namespace

// The answer is an array holding a single object. The multiplication by 1000 comes before the
// cast, so any fraction of a second in now() survives as milliseconds.
HttpResponse SyncService::heartbeat(const HttpRequest&) {
    fnd::Value status = fnd::Dictionary{};
    status.set("status", "ok");
    status.set("server", "tq-syncserver");
    status.set("time", static_cast<long long>(now() * 1000));
    return jsonValue(fnd::Array{status});
}

// Opens a session in stages: check the client, establish the user by code or password, apply the
// scope, then store the session and hand out its token. *sessionOut is written only once the
// session is stored, so every refusal leaves it untouched.
HttpResponse SyncService::token(const HttpRequest& request, std::optional<std::int64_t>* sessionOut) {
    const NameValues form = parseFormFields(request.body);
    if (fieldValue(form, "client_id").value_or("") != settings_.clientId)
        return errorResponse(401, "invalid_client", "Unknown client");
    const std::string grant = fieldValue(form, "grant_type").value_or("");
    SessionRecord session;
    // A code brings its own user, effective user, community and device. The scope handled further
    // down may still replace the last three.
    if (grant == "authorization_code") {
        const auto issuedFor = redeemAuthorizationCode(fieldValue(form, "code").value_or(""));
        if (!issuedFor)
            return errorResponse(settings_.badPasswordStatus, "invalid_grant", "Unknown or expired authorization code");
        session.credentialedUser = issuedFor->credentialedUser;
        session.effectiveUser = issuedFor->effectiveUser;
        session.community = issuedFor->community;
        session.deviceId = issuedFor->deviceId;
    } else if (grant != "password") {
        return errorResponse(400, "unsupported_grant_type", "Unsupported grant type");
    }

    if (grant == "password") {
        const auto user = data_.user(fieldValue(form, "username").value_or(""));
        // An unknown name and a wrong password get the same answer, so the client cannot learn
        // which of the two was wrong.
        if (!user || !data_.checkPassword(user->userId, fieldValue(form, "password").value_or("")))
            return errorResponse(settings_.badPasswordStatus, "invalid_grant", "Bad user name or password");
        session.credentialedUser = user->userId;
        session.effectiveUser = user->userId;
    }
    session.issued = now();
    // Zero stands for a session without an expiry, and expires_in is then left out of the answer.
    // With a lifetime of 3600, a session issued at 1000 expires at 4600.
    session.expires =
        settings_.tokenLifetimeSeconds > 0 ? session.issued + settings_.tokenLifetimeSeconds : 0;
    // Every scope entry is kept as a session property, including values that the checks below do
    // not act on.
    for (const auto& [key, value] : parseScope(fieldValue(form, "scope").value_or(""))) {
        session.properties.set(key, value);
    }
    // A community the user does not belong to is ignored: the session then
    // has none until the device names one of his.
    const std::string community = session.properties["community"].stringValue();
    if (!community.empty() && isMember(session.credentialedUser, community)) session.community = community;
    if (!session.properties["deviceId"].stringValue().empty())
        session.deviceId = session.properties["deviceId"].stringValue();
    const std::string loginAs = session.properties["loginAsUserId"].stringValue();
    // This has to follow the choice of community, because both membership and the right to log in
    // as another are judged within it. When a condition fails the token is still issued, and the
    // effective user stays as the grant set it.
    if (!loginAs.empty() && !session.community.empty() && isMember(loginAs, session.community) &&
        mayLogInAs(session.credentialedUser, session.community)) {
        session.effectiveUser = data_.user(loginAs)->userId;
    }

    const std::string token = newToken();
    // The store receives the digest of the token; the token itself goes out in the answer below.
    // An id of 0 signals that the session was not stored.
    session.id = data_.addSession(sha256(token), session);
    if (session.id == 0) return errorResponse(500, "server_error", "Cannot create a session");
    *sessionOut = session.id;

    fnd::Value body = fnd::Dictionary{};
    body.set("access_token", token);
    body.set("token_type", "bearer");
    if (session.expires > 0) body.set("expires_in", static_cast<long long>(settings_.tokenLifetimeSeconds));
    return jsonValue(body);
}

// Describes the user who gave the credentials, not the effective one, so the answer stays about
// the same person while he is logged in as somebody else.
HttpResponse SyncService::tokenInfo(const SessionRecord& session) {
    const auto user = data_.user(session.credentialedUser);
    if (!user) return errorResponse(401, "invalid_token", "Unknown user");
    fnd::Value body = fnd::Dictionary{};
    fnd::Value rolesByCommunity = fnd::Dictionary{};
    fnd::Value communities = fnd::Array{};
    for (const auto& community : data_.communitiesOf(user->userId)) {
        fnd::Value roles = fnd::Array{};
        for (const auto& role : data_.rolesOf(user->userId, community)) {
            // A role without a stored item is left out. The community keeps its entry in
            // rolesByCommunity even when its list ends up empty.
            if (auto item = data_.item(community, "Role", roleId(community, role)))
                roles.append(std::move(*item));
        }
        rolesByCommunity.set(community, std::move(roles));
        auto item = data_.item(community, "Community", community);
        // A community without a stored item gets a minimal one, so that each community of the user
        // appears in the list. Its name is then simply its id.
        if (!item) {
            item = fnd::Value(fnd::Dictionary{});
            fnd::Value headers = fnd::Dictionary{};
            headers.set("type", "Community");
            headers.set("id", community);
            headers.set("clientId", community);
            headers.set("community", settings_.globalCommunity);
            fnd::Value data = fnd::Dictionary{};
            data.set("name", community);
            item->set("headers", std::move(headers));
            item->set("data", std::move(data));
        }
        communities.append(std::move(*item));
    }
    body.set("rolesByCommunity", std::move(rolesByCommunity));
    body.set("schemas", fnd::Array(data_.schemas(settings_.globalCommunity)));
    // The empty community makes userItem search all of the user's communities for a stored item.
    body.set("systemUser", userItem("SystemUser", *user, ""));
    body.set("communities", std::move(communities));
    return jsonValue(body);
}

// Membership is tested before the login-as right so that the two refusals carry different error
// codes. The community comes from the query, not from the session.
HttpResponse SyncService::loginAsUsers(const HttpRequest& request, const SessionRecord& session) {
    const std::string community = fieldValue(parseFormFields(request.query), "community").value_or("");
    if (community.empty() || !isMember(session.credentialedUser, community))
        return errorResponse(403, "forbidden_community", "Not a community of this user");
    if (!mayLogInAs(session.credentialedUser, community))
        return errorResponse(403, "forbidden", "This user may not log in as another user");
    fnd::Value users = fnd::Array{};
    for (const auto& member : data_.membersOf(community)) {
        if (fnd::text::equalsIgnoringAsciiCase(member.userId, session.credentialedUser)) continue;
        users.append(userItem("User", member, community));
    }
    return jsonValue(users);
}

// Works on its own copy of the session. All permission checks come before the first change, so a
// refused request leaves both the stored session and the deliveries as they were.
HttpResponse SyncService::setProperties(const HttpRequest& request, SessionRecord session) {
    const NameValues form = parseFormFields(request.body);
    if (const auto community = fieldValue(form, "community")) {
        if (!isMember(session.credentialedUser, *community))
            return errorResponse(403, "forbidden_community", "Not a community of this user");
    }
    const auto loginAs = fieldValue(form, "loginAsUserId");
    // The login-as check uses the community the session is about to have: the one in this form, or
    // the current one when the form names none.
    const std::string community = fieldValue(form, "community").value_or(session.community);
    if (loginAs && !loginAs->empty()) {
        // Returning to one's own user needs no login-as right and no community.
        const bool backToSelf = fnd::text::equalsIgnoringAsciiCase(*loginAs, session.credentialedUser);
        if (!backToSelf && (community.empty() || !isMember(*loginAs, community) ||
                            !mayLogInAs(session.credentialedUser, community)))
            return errorResponse(403, "forbidden", "This user may not log in as that user");
    }
    for (const auto& [key, value] : form) session.properties.set(key, value);
    session.community = community;
    if (const auto device = fieldValue(form, "deviceId")) session.deviceId = *device;
    if (loginAs && !loginAs->empty()) {
        // The id is taken from the user record, not from the form, because the next comparison is
        // exact and a different spelling would count as a switch.
        const std::string target = data_.user(*loginAs)->userId;
        // The community and device must already be in the session here, since changeEffectiveUser
        // finds the delivery by them. Naming the current effective user again does not restart
        // anything.
        if (target != session.effectiveUser) changeEffectiveUser(session, target);
    }
    if (!data_.updateSession(session)) return errorResponse(500, "server_error", data_.lastError());
    return emptyObject();
}

// startDelivery leaves the switched and truncateAll flags alone, so a set-up that follows a user
// switch is still reported as a switch.
HttpResponse SyncService::setupManifest(const SessionRecord& session) {
    if (session.community.empty()) return errorResponse(403, "no_community", "The session has no community");
    DeliveryRecord delivery = data_.delivery(session.deviceId, session.community, session.effectiveUser);
    // A (re)started set-up delivers the whole share again from the start.
    delivery.manifestSetUp = true;
    startDelivery(delivery);
    // The answer to the set-up itself uses up one of these polls. With a setting of 2, the set-up
    // and the first status request report progress and the second status request reports
    // Registered; with 0 the set-up reports it at once.
    delivery.inProgressLeft = settings_.manifestPollsBeforeRegistered;
    return manifestAnswer(delivery);
}

HttpResponse SyncService::manifestStatus(const SessionRecord& session) {
    if (session.community.empty()) return errorResponse(403, "no_community", "The session has no community");
    DeliveryRecord delivery = data_.delivery(session.deviceId, session.community, session.effectiveUser);
    // A user switch clears this flag too, so the device has to set the manifest up again before it
    // can ask for the status.
    if (!delivery.manifestSetUp)
        return errorResponse(409, "manifest_not_ready", "No manifest set up for this device");
    return manifestAnswer(delivery);
}

// Each call moves the delivery one step towards Registered and changes the record passed in, for
// set-up and status requests alike.
HttpResponse SyncService::manifestAnswer(DeliveryRecord& delivery) {
    fnd::Value body = fnd::Dictionary{};
    if (delivery.inProgressLeft > 0) {
        --delivery.inProgressLeft;
        body.set("state", delivery.switched ? "ManifestSwitchInProgress" : "ManifestSetupInProgress");
    } else {
        // The switch has been reported in full once Registered goes out; a later set-up for the
        // same user then reads as an ordinary one.
        delivery.switched = false;
        body.set("state", "Registered");
        body.set("itemCount", static_cast<long long>(initialCount(delivery)));
    }
    // The lowered counter must be stored before answering, because the next status request loads
    // the delivery afresh and would otherwise repeat the same step.
    if (!data_.putDelivery(delivery)) return errorResponse(500, "server_error", data_.lastError());
    return jsonValue(body);
}

// Unlike setProperties, this needs a community in the session and a target who belongs to it, even
// when the user returns to himself. Only the login-as right is waived in that case.
HttpResponse SyncService::switchUser(const HttpRequest& request, SessionRecord session) {
    if (session.community.empty()) return errorResponse(403, "no_community", "The session has no community");
    const std::string userId = fieldValue(parseFormFields(request.body), "userId").value_or("");
    const bool backToSelf = fnd::text::equalsIgnoringAsciiCase(userId, session.credentialedUser);
    if (userId.empty() || !isMember(userId, session.community) ||
        (!backToSelf && !mayLogInAs(session.credentialedUser, session.community)))
        return errorResponse(403, "forbidden", "This user may not log in as that user");
    const std::string target = data_.user(userId)->userId;
    if (target != session.effectiveUser) changeEffectiveUser(session, target);
    if (!data_.updateSession(session)) return errorResponse(500, "server_error", data_.lastError());
    return emptyObject();
}

// The community name must match exactly, including letter case.
bool SyncService::isMember(const std::string& user, const std::string& community) {
    for (const auto& name : data_.communitiesOf(user)) {
        if (name == community) return true;
    }
    return false;
}

// One granting role is enough, and it counts only in the community asked about. A role whose item
// is not stored grants nothing.
bool SyncService::mayLogInAs(const std::string& user, const std::string& community) {
    for (const auto& role : data_.rolesOf(user, community)) {
        const auto item = data_.item(community, "Role", roleId(community, role));
        if (item && roleAllowsLoginAs(*item)) return true;
    }
    return false;
}

// Changes the caller's session in memory only; the caller must save it with updateSession
// afterwards. The delivery, by contrast, is stored here.
void SyncService::changeEffectiveUser(SessionRecord& session, const std::string& user) {
    session.effectiveUser = user;
    // The device keeps the previous user's rows: the new user's delivery
    // starts by truncating every type, and the manifest reports a switch.
    DeliveryRecord delivery = data_.delivery(session.deviceId, session.community, user);
    // Makes manifestStatus refuse until the device has run setupManifest for the new user.
    delivery.manifestSetUp = false;
    startDelivery(delivery);
    delivery.switched = true;
    delivery.truncateAll = true;
    data_.putDelivery(delivery);
}

// Returns the stored item for the user if there is one, otherwise builds one from the user record.
// Ids join type and user, as in "User-ann".
fnd::Value SyncService::userItem(const std::string& type, const UserRecord& user,
                                 const std::string& community) {
    const std::string id = type + "-" + user.userId;
    const std::vector<std::string> shares =
        community.empty() ? data_.communitiesOf(user.userId) : std::vector<std::string>{community};
    // The first community that holds the item wins, in the order the communities are listed.
    for (const auto& share : shares) {
        if (auto item = data_.item(share, type, id)) return *item;
    }
    fnd::Value headers = fnd::Dictionary{};
    headers.set("type", type);
    headers.set("id", id);
    headers.set("clientId", id);
    headers.set("community", community.empty() ? settings_.globalCommunity : community);
    fnd::Value data = fnd::Dictionary{};
    data.set("userId", user.userId);
    data.set("firstName", user.firstName);
    data.set("lastName", user.lastName);
    if (type == "User") {
        // The space is added only together with a last name: "Ann" and "Lee" give "Ann Lee", while
        // "Ann" alone stays "Ann" with no trailing space.
        data.set("name", user.firstName + (user.lastName.empty() ? "" : " " + user.lastName));
        data.set("primaryEmail", user.email);
    } else {
        data.set("language", user.language);
        data.set("validated", true);
    }
    fnd::Value item = fnd::Dictionary{};
    item.set("headers", std::move(headers));
    item.set("data", std::move(data));
    return item;
}

std::int64_t SyncService::initialCount(const DeliveryRecord& delivery) {
    // Counted as the client counts the download it is about to receive.
    return DeliveryPlan(data_, settings_, delivery).clientCount();
}

// Resets only the position fields and does not store the record, so callers set their own flags
// and save it.
void SyncService::startDelivery(DeliveryRecord& delivery) {
    // The share as it stands now; whatever changes later follows it through
    // the change log.
    delivery.cursor = 0;
    delivery.baseItemSeq = data_.lastItemSeq();
    delivery.baseChangeSeq = data_.lastChangeSeq();
    // Must follow the line above, whose value it copies. Changes logged up to this point belong to
    // the initial share, so following the log starts after them.
    delivery.changeCursor = delivery.baseChangeSeq;
    delivery.initialDone = false;
}

}  // namespace syncserver
