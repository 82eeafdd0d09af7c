// Number sequences and export jobs: "/tz/api/sequence/next" hands out
// blocks of numbers per (community, name) that never overlap, and
// "/tz/api/batch/export" records an export job for the session's own user.

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "syncserver/FormFields.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

// The refusal text in sequenceNext() spells this limit out as 10000, so the two have to change
// together.
constexpr std::int64_t kMaxSequenceBlock = 10000;

// Digits only: signs, blanks and empty text give nullopt, while "007" is 7. At most 18 digits are
// taken, so the largest value is 10^18 - 1 and the multiplication cannot overflow int64.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// Starts are cleared before reading, so a missing or malformed file leaves none and sequences then
// begin at 1. Entries that are not integers of at least 1 are dropped one by one without rejecting
// the rest.
void SyncService::loadSequenceStarts(const std::string& folder) {
    sequenceStarts_.clear();
    const auto bytes = fnd::Files::readAll(folder + "/sequences.json");
    if (!bytes) return;
    const fnd::Value json = fnd::Json::parse(std::string(bytes->begin(), bytes->end()));
    if (!json.isDictionary()) return;
    for (const auto& [name, start] : json.dictionary()) {
        if (start.isInteger() && start.integerValue() >= 1) sequenceStarts_[name] = start.integerValue();
    }
}

void SyncService::setSequenceScript(SequenceScript script) {
    std::lock_guard lock(mutex_);
    sequenceScript_ = script;
}

// Returns a copy made under the lock, so the caller can read it while further jobs are recorded.
std::vector<ExportJob> SyncService::exportJobs() {
    std::lock_guard lock(mutex_);
    return exportJobs_;
}

HttpResponse SyncService::sequenceNext(const HttpRequest& request, const SessionRecord& session) {
    if (session.community.empty()) return errorResponse(403, "no_community", "The session has no community");
    const NameValues query = parseFormFields(request.query);
    const std::string name = fieldValue(query, "sequenceName").value_or("");
    const auto size = wholeNumber(fieldValue(query, "size").value_or(""));
    if (name.empty()) return errorResponse(400, "invalid_request", "No sequenceName");
    if (!size || *size < 1 || *size > kMaxSequenceBlock)
        return errorResponse(400, "invalid_request", "size must be between 1 and 10000");
    // Starts are looked up by name alone and so are shared by the communities, while the counter
    // key below includes the community and keeps their numbering apart.
    const auto known = sequenceStarts_.find(name);
    const std::int64_t start = known == sequenceStarts_.end() ? 1 : known->second;
    const std::int64_t end = data_.allocateBlock("sequence/" + session.community + "/" + name, *size, start);
    // 0 can stand for failure because starts are at least 1, which puts the end of a real block
    // above 0.
    if (end == 0) return errorResponse(500, "server_error", data_.lastError());
    // The allocator's result is used as the block's last number: end 250 with size 50 gives 201 to
    // 250.
    std::int64_t first = end - *size + 1;
    std::int64_t last = end;
    // Shifts the answer back by one block of the current size: 201 to 250 becomes 151 to 200.
    // Where that would fall below the start, as for a first block, the answer stays normal. The
    // script alters only the reply, since the numbers are already allocated.
    if (sequenceScript_ == SequenceScript::OverlapPrevious && first - *size >= start) {
        first -= *size;
        last -= *size;
    }
    fnd::Value body = fnd::Dictionary{};
    body.set("sequenceName", name);
    if (sequenceScript_ == SequenceScript::StringNumbers) {
        body.set("sequenceStart", std::to_string(first));
        body.set("sequenceEnd", std::to_string(last));
    } else if (sequenceScript_ == SequenceScript::HugeNumbers) {
        body.set("sequenceStart", fnd::Value(-1e300));
        body.set("sequenceEnd", fnd::Value(1e300));
    } else {
        body.set("sequenceStart", fnd::Value::int64(first));
        if (sequenceScript_ != SequenceScript::OmitEnd) body.set("sequenceEnd", fnd::Value::int64(last));
    }
    return HttpResponse::json(200, fnd::Json::write(body).value_or("{}"));
}

HttpResponse SyncService::batchExport(const HttpRequest& request, const SessionRecord& session) {
    if (session.community.empty()) return errorResponse(403, "no_community", "The session has no community");
    const NameValues form = parseFormFields(request.body);
    // The address is optional, but one that is given must equal the stored address of the
    // effective user, ignoring ASCII case. An unknown user or one without an address is refused.
    if (const auto email = fieldValue(form, "notificationEmail")) {
        const auto user = data_.user(session.effectiveUser);
        if (!user || user->email.empty() || !fnd::text::equalsIgnoringAsciiCase(user->email, *email))
            return errorResponse(403, "forbidden_email", "Exports go to the user's own address only");
    }
    // The export's statement is confined as a sqlQuery statement is.
    if (const auto sql = fieldValue(form, "sqlQuery"); sql && !sql->empty()) {
        // The callback applies the session's role rules to the types the check asks about. Only
        // the two outcomes tested below refuse the export; with others it goes on.
        const auto checked = data_.replica().check(session.community, *sql,
                                                   [&](const std::string& type) { return mayRead(session, type); });
        if (checked.outcome == ReplicaResult::Outcome::Forbidden)
            return errorResponse(403, "forbidden_statement", checked.message);
        if (checked.outcome == ReplicaResult::Outcome::SqlError)
            return errorResponse(400, "sql_error", checked.message);
    }
    // Reached after the refusals above, so a refused request uses up no job number and leaves no
    // record.
    ExportJob job;
    job.jobId = std::to_string(data_.nextNumber("exportJob"));
    job.session = session.id;
    job.form = form;
    exportJobs_.push_back(job);
    fnd::Value body = fnd::Dictionary{};
    body.set("jobId", job.jobId);
    body.set("status", "Accepted");
    return HttpResponse::json(200, fnd::Json::write(body).value_or("{}"));
}

}  // namespace syncserver
