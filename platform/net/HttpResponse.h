#pragma once
// What a server answered: status, status line, headers, body and the URL the
// answer came from. The body is already inflated when the server sent it
// gzip-encoded; it is empty when the request downloaded to a file.
#include <string>

#include "foundation/Value.h"
#include "net/HttpHeaders.h"

namespace net {

struct HttpResponse {
    int status = 0;
    std::string statusLine;  // "HTTP/1.1 500 Internal Server Error"
    HttpHeaders headers;
    fnd::Data body;
    std::string finalUrl;

    std::string text() const { return std::string(body.begin(), body.end()); }
};

}  // namespace net
