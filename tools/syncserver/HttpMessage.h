#pragma once
// One HTTP request as the server's endpoints see it, and the answer they give.
// The listener fills the request from the wire; endpoints never see sockets.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Value.h"

namespace syncserver {

// The largest body the listener reads, and the most a compressed body (or a
// compressed part or payload of one) may inflate to: a few kilobytes of gzip
// could otherwise ask the server for gigabytes.
inline constexpr std::size_t kBodyLimit = 64u * 1024u * 1024u;

// gzip or zlib bytes of a request inflated; nullopt when they do not inflate
// or inflate past kBodyLimit.
std::optional<fnd::Data> inflateRequestBytes(std::string_view bytes);

using NameValues = std::vector<std::pair<std::string, std::string>>;

// The first header of that name, compared without regard to letter case; "" when absent.
std::string headerValue(const NameValues& headers, std::string_view name);

struct HttpRequest {
    std::string listener;  // the local address the request came in on, e.g. "127.0.0.1"
    std::string peer;      // the client's address
    std::string method;
    std::string target;    // as sent: path and query, undecoded
    std::string path;      // the target up to "?", undecoded
    std::string query;     // the raw text after "?", "" when none
    NameValues headers;    // in arrival order
    std::string body;      // as received (still compressed when the client compressed it)

    // The first header of that name, compared without regard to letter case; "" when absent.
    std::string header(std::string_view name) const;
    // The body is gzip: Content-Encoding names gzip (in any letter case) or
    // the bytes start with the gzip magic, whatever else the headers claim.
    bool bodyIsGzip() const;
};

struct HttpResponse {
    int status = 200;
    NameValues headers;
    std::string body;
    // Non-empty: the body goes out with chunked transfer encoding, one HTTP
    // chunk per entry (and `body` is ignored), `chunkDelayMs` apart. With
    // `dropAtEnd` the connection closes instead of the final empty chunk.
    std::vector<std::string> chunks;
    int chunkDelayMs = 0;
    bool dropAtEnd = false;
    // With `dropAtEnd`: what was written counts as delivered all the same
    // (onWritten runs once it is written).
    bool deliveredThoughDropped = false;
    // For element streams: the elements written (the closing "eom" not
    // counted) and how many of them were items, for the request log.
    std::int64_t elementsStreamed = -1;
    std::int64_t itemsStreamed = -1;
    // Runs once the whole response has been written to the client, never
    // when the write failed or a fault cut it short (a delivery advances
    // only when it arrived), unless `deliveredThoughDropped`.
    std::function<void()> onWritten;

    static HttpResponse json(int status, std::string body);
};

// The reason phrase of a status code ("OK", "Unauthorized", ...); "Unknown" for others.
std::string_view reasonPhrase(int status);

}  // namespace syncserver
