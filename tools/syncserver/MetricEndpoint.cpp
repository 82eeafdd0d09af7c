// "POST /sendLog": the metrics server's upload of usage-metric records.
#include "foundation/Json.h"
#include "syncserver/CommandEndpoint.h"
#include "syncserver/SyncService.h"

namespace syncserver {

// Nothing is stored until the token, the logs part and its JSON have all been accepted, so a
// refused upload leaves no partial batch behind.
HttpResponse SyncService::sendLog(const HttpRequest& request) {
    auto parts = parseMultipart(request.header("Content-Type"), request.body);
    if (!parts) return errorResponse(400, "invalid_request", "Expected a multipart body");
    MetricBatch batch;
    std::string token;
    std::optional<std::string> logs;
    for (const auto& part : *parts) {
        // Only a "logs" part with a file name is the upload; a plain field of that name lands in
        // batch.fields. If a part name repeats, the last one wins.
        if (part.name == "logs" && !part.fileName.empty())
            logs = part.body;
        else if (part.name == "loginToken")
            token = part.body;
        else
            batch.fields[part.name] = part.body;
    }
    // The metrics endpoint authenticates with the sync login token.
    const auto session = sessionForHeader("Bearer " + token);
    // The token is judged before the logs, so an upload lacking both gets 401, not 400.
    if (!session) return errorResponse(401, "invalid_token", "Unknown or expired token");
    batch.sessionUser = session->effectiveUser;
    if (!logs) return errorResponse(400, "invalid_request", "No logs file");
    const fnd::Value records = fnd::Json::parse(*logs);
    if (!records.isArray()) return errorResponse(400, "invalid_request", "The logs file is no JSON array");
    batch.records = records.array();
    metricBatches_.push_back(std::move(batch));
    return HttpResponse::json(200, "{\"status\":\"OK\"}");
}

std::vector<MetricBatch> SyncService::metricBatches() {
    // The caller gets a copy made under the lock, which later uploads do not change.
    std::lock_guard lock(mutex_);
    return metricBatches_;
}

}  // namespace syncserver
