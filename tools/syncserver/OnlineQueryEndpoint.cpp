// "/ext/onlineQuery": the endpoint online data functions post their query to.
// The body carries the sync login token and the community; the token's session
// must be in that community. The query language of a production endpoint is
// its own business, so this server answers canned replies by query text, read
// from each community's "onlineQueries.json" ([{"query", "answer"}]), and an
// empty array when none matches.
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "syncserver/Digest.h"
#include "syncserver/SyncService.h"

namespace syncserver {

void SyncService::loadOnlineQueries(const std::string& folder) {
    onlineQueries_.clear();
    const auto communities = fnd::Files::list(folder + "/communities");
    if (!communities) return;
    for (const auto& community : *communities) {
        const auto bytes = fnd::Files::readAll(folder + "/communities/" + community + "/onlineQueries.json");
        if (!bytes) continue;
        const fnd::Value json = fnd::Json::parse(std::string(bytes->begin(), bytes->end()));
        if (!json.isArray()) continue;
        auto& replies = onlineQueries_[community];
        for (const auto& entry : json.array()) {
            if (entry.isDictionary() && entry["query"].isString())
                replies.emplace_back(entry["query"].string(), entry["answer"]);
        }
    }
}

HttpResponse SyncService::onlineQuery(const HttpRequest& request, std::optional<std::int64_t>* sessionOut) {
    const auto unauthorized = [] { return HttpResponse::json(401, "{\"error\":\"unauthorized\"}"); };
    const fnd::Value body = fnd::Json::parse(request.body);
    if (!body.isDictionary() || !body["token"].isString() || !body["community"].isString()) return unauthorized();
    auto session = data_.sessionByToken(sha256(body["token"].string()));
    if (!session || session->revoked) return unauthorized();
    if (session->expires > 0 && now() >= session->expires) return unauthorized();
    *sessionOut = session->id;
    const std::string& community = body["community"].string();
    if (session->community.empty() || session->community != community) return unauthorized();

    const std::string query = body["query"].stringValue();
    fnd::Value answer = fnd::Array{};
    if (const auto found = onlineQueries_.find(community); found != onlineQueries_.end()) {
        for (const auto& [text, reply] : found->second) {
            if (text == query) {
                answer = reply;
                break;
            }
        }
    }
    return HttpResponse::json(200, fnd::Json::write(answer).value_or("[]"));
}

}  // namespace syncserver
