/*
 * Supplies the parts of request and answer handling that need no socket: header lookup, gzip
 * detection, bounded inflation, JSON answers and reason phrases. Nothing here keeps state between
 * calls.
 */
#include "syncserver/HttpMessage.h"

#include "foundation/Gzip.h"
#include "foundation/Text.h"

namespace syncserver {

std::string headerValue(const NameValues& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (fnd::text::equalsIgnoringAsciiCase(key, name)) return value;
    }
    // A header sent with an empty value gives the same result as a missing one, so callers cannot
    // tell the two apart.
    return {};
}

std::string HttpRequest::header(std::string_view name) const {
    return headerValue(headers, name);
}

bool HttpRequest::bodyIsGzip() const {
    if (fnd::text::containsIgnoringCase(header("Content-Encoding"), "gzip")) return true;
    // The casts matter where char is signed: there the byte 0x8b reads as a negative number and
    // would never equal 0x8b. The size test keeps both reads inside bodies shorter than two bytes.
    return body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1f &&
           static_cast<unsigned char>(body[1]) == 0x8b;
}

std::optional<fnd::Data> inflateRequestBytes(std::string_view bytes) {
    return fnd::gunzip(fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), kBodyLimit);
}

HttpResponse HttpResponse::json(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    response.body = std::move(body);
    return response;
}

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        // A status outside the list, such as 418, still gets a phrase.
        default: return "Unknown";
    }
}

}  // namespace syncserver
