// The configured endpoints a community's environment names, as the data
// manager's online requests use them ("/ext/..."):
//
//   POST|GET /ext/prg            303 to "/ext/prg/landing?ticket=..."; a POST
//                                needs the bearer token (401 otherwise)
//   POST /ext/quoteShare         the PDF of the query's or form's "cartId"
//   POST /ext/quotePreview       the same; a "cartJson" form value previews an item
//   POST /ext/service            Basic credentials of a dataset user (401
//                                otherwise); echoes the JSON body as "received"
//   GET  /ext/http/<name>        the flat rows of the dataset's "http/<name>.json"
//
// Failing attempts, error pages and answers without a redirect are fault
// rules on these paths.

#include "foundation/Base64.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"
#include "syncserver/FormFields.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

bool extPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

HttpResponse extPdf(const std::string& text) {
    HttpResponse response;
    response.status = 200;
    response.headers.push_back({"Content-Type", "application/pdf"});
    response.body = "%PDF-1.4\n" + text + "\n%%EOF\n";
    return response;
}

// (user, password) of a Basic header; none for another scheme.
std::optional<std::pair<std::string, std::string>> extBasicCredentials(const std::string& header) {
    constexpr std::string_view kScheme = "Basic ";
    if (header.size() <= kScheme.size() ||
        !fnd::text::equalsIgnoringAsciiCase(header.substr(0, kScheme.size()), kScheme))
        return std::nullopt;
    const auto decoded = fnd::base64Decode(header.substr(kScheme.size()));
    if (!decoded) return std::nullopt;
    const std::string text(decoded->begin(), decoded->end());
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return std::make_pair(text.substr(0, colon), text.substr(colon + 1));
}

}  // namespace

HttpResponse SyncService::extEndpoint(const HttpRequest& request) {
    const std::string& path = request.path;
    const bool hasSession = sessionForHeader(request.header("Authorization")).has_value();
    const auto unauthorised = [] { return errorResponse(401, "invalid_token", "Unknown or expired token"); };

    if (path == "/ext/prg") {
        if (request.method == "POST" && !hasSession) return unauthorised();
        HttpResponse response;
        response.status = 303;
        response.headers.push_back({"Location", "/ext/prg/landing?ticket=T-" + std::to_string(requestCounter_++)});
        response.headers.push_back({"Set-Cookie", "extSession=prg-cookie-secret; Path=/"});
        return response;
    }
    if (path == "/ext/prg/landing") {
        HttpResponse response;
        response.status = 200;
        response.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
        response.body = "<html><body>landing</body></html>";
        return response;
    }
    if (path == "/ext/quoteShare" || path == "/ext/quotePreview") {
        if (request.method != "POST") return errorResponse(405, "method_not_allowed", "Method not allowed");
        if (!hasSession) return unauthorised();
        const auto form = parseFormFields(request.body);
        if (const auto cartJson = fieldValue(form, "cartJson")) return extPdf("item " + *cartJson);
        const auto cartId = fieldValue(parseFormFields(request.query), "cartId").value_or("");
        return extPdf((path == "/ext/quoteShare" ? "share " : "preview ") + cartId);
    }
    if (path == "/ext/service") {
        if (request.method != "POST") return errorResponse(405, "method_not_allowed", "Method not allowed");
        const auto credentials = extBasicCredentials(request.header("Authorization"));
        if (!credentials || !data_.checkPassword(credentials->first, credentials->second))
            return errorResponse(401, "unauthorized", "Bad credentials");
        fnd::Value answer = fnd::Dictionary{};
        answer.set("received", request.body.empty() ? fnd::Value() : fnd::Json::parse(request.body));
        answer.set("user", credentials->first);
        return HttpResponse::json(200, fnd::Json::write(answer).value_or("{}"));
    }
    constexpr std::string_view kHttpPrefix = "/ext/http/";
    if (path.compare(0, kHttpPrefix.size(), kHttpPrefix) == 0) {
        if (!hasSession) return unauthorised();
        const std::string name = path.substr(kHttpPrefix.size());
        if (!extPlainName(name)) return errorResponse(404, "not_found", "Not found");
        const auto bytes = fnd::Files::readAll(datasetFolder_ + "/http/" + name + ".json");
        if (!bytes) return errorResponse(404, "not_found", "Not found");
        return HttpResponse::json(200, std::string(bytes->begin(), bytes->end()));
    }
    return errorResponse(404, "not_found", "Not found");
}

}  // namespace syncserver
