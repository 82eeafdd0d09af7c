#pragma once
// Every request the server received, in order of arrival, for tests to read.
//
// Records keep what came, decoded: query and form fields, parsed JSON bodies.
// Secret values (passwords, client secrets, codes, tokens) may stay in the
// in-memory record so a test can assert on them, but every printed or served
// form of a record shows them as "<redacted>". The "Authorization" header is
// never kept as sent: it is reduced to its scheme and the session it maps to.
// Thread-safe.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "foundation/Value.h"
#include "syncserver/CommandEndpoint.h"
#include "syncserver/HttpMessage.h"

namespace syncserver {

enum class BodyKind { None, Form, Json, GzipJson, Multipart, Other };

struct RequestRecord {
    std::uint64_t seq = 0;
    double time = 0;  // server clock, seconds since 1970
    std::string listener;
    std::string method;
    std::string path;    // undecoded
    std::string query;   // raw text
    NameValues queryFields;
    NameValues headers;  // "Authorization" reduced, see above
    BodyKind bodyKind = BodyKind::None;
    NameValues form;     // for BodyKind::Form
    fnd::Value json;     // for the JSON kinds; nil when the body did not parse
    // For BodyKind::Multipart: the parts, and in `json` the command inflated
    // from a "payloads" file part.
    std::vector<MultipartPart> parts;
    std::optional<std::int64_t> session;
    // Outcome.
    int status = 0;
    std::size_t bytesSent = 0;
    std::string fault;   // the fault rule applied, "" when none
    std::int64_t elementsStreamed = -1;  // element streams only: elements sent, "eom" not counted
    std::int64_t itemsStreamed = -1;     // of them, "item" elements
    bool closedEarly = false;

    std::string header(std::string_view name) const;
    std::optional<std::string> formField(std::string_view name) const;

    // The record as a JSON-ready value with every secret redacted: what
    // logs and the control interface show.
    fnd::Value toRedactedValue() const;
};

// Whether a field or member of that name holds a secret.
bool isSecretName(std::string_view name);

class RequestLog {
  public:
    // Appends the record, numbering it; answers its sequence number.
    std::uint64_t add(RequestRecord record);
    // Fills in the outcome of a record already added.
    void setOutcome(std::uint64_t seq, int status, std::size_t bytesSent, bool closedEarly);

    std::vector<RequestRecord> records() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<RequestRecord> records_;
    std::uint64_t nextSeq_ = 1;
};

}  // namespace syncserver
