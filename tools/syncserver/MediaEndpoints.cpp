// Media and static files: "/tz/external/media" serves a community's media
// files by id (no token needed, none is sent), "/tz/api/items/search" finds
// media items for a form that carries the login token, "/vi/<id>/1.jpg"
// stands in for the video service's thumbnails and "/static/..." serves the
// dataset's static folder.

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"
#include "syncserver/FormFields.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

namespace fs = std::filesystem;

// Picks the type from the name's last extension alone; the bytes are never looked at. The
// extension keeps its dot and is lowercased first, so "Plan.PDF" gives ".pdf" and
// "application/pdf". A name without an extension falls through to the generic binary type.
std::string contentTypeForFile(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    extension = fnd::text::asciiLowercase(extension);
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".png") return "image/png";
    if (extension == ".pdf") return "application/pdf";
    if (extension == ".mp4") return "video/mp4";
    if (extension == ".mov") return "video/quicktime";
    if (extension == ".txt") return "text/plain; charset=utf-8";
    if (extension == ".json") return "application/json; charset=utf-8";
    if (extension == ".html") return "text/html; charset=utf-8";
    return "application/octet-stream";
}

// A file of the dataset, or 404.
HttpResponse fileResponse(const std::string& path) {
    // The path is opened as given, so callers that build it from request text must check each
    // component with isPlainName first. Whatever makes readAll come back empty is answered as 404.
    const auto bytes = fnd::Files::readAll(path);
    if (!bytes) return errorResponse(404, "not_found", "Not found");
    HttpResponse response;
    response.status = 200;
    response.headers.push_back({"Content-Type", contentTypeForFile(path)});
    response.body.assign(bytes->begin(), bytes->end());
    return response;
}

// A name of one path component: no separators, no "." or "..".
bool isPlainName(const std::string& name) {
    // Backslash counts as a separator on Windows, and an embedded NUL would end the name early
    // once it is handed on as a C string, so both are refused along with '/'.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

bool containsCaseInsensitive(const std::string& text, const std::string& part) {
    // std::search finds an empty part at text.begin(), which equals text.end() when text is empty
    // too; without this line that case would count as not found.
    if (part.empty()) return true;
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return fnd::text::asciiLower(a) == fnd::text::asciiLower(b);
    });
    return it != text.end();
}

}  // namespace

// Both names from the query become path components, so each is checked before the folder is built.
// The community must also be one the data knows; a folder that merely exists on disk is not
// enough. The thumbnail is picked only by the exact value "true".
HttpResponse SyncService::media(const HttpRequest& request) {
    const NameValues query = parseFormFields(request.query);
    const std::string community = fieldValue(query, "community").value_or("");
    const std::string mediaId = fieldValue(query, "mediaId").value_or("");
    const bool thumbnail = fieldValue(query, "thumbnail").value_or("") == "true";
    const auto communities = data_.allCommunities();
    if (!isPlainName(community) || std::find(communities.begin(), communities.end(), community) == communities.end())
        return errorResponse(404, "not_found", "Unknown community");
    if (!isPlainName(mediaId)) return errorResponse(404, "not_found", "Unknown media");
    const fs::path folder = fs::path(datasetFolder_) / "communities" / community / "media";
    if (thumbnail) return fileResponse((folder / (mediaId + "_thumbnail.jpg")).string());
    // "<id>.<ext>", whatever the extension.
    std::error_code error;
    // With the error argument a missing media folder gives an empty iteration instead of an
    // exception, and the request ends in the 404 below. Directory order is unspecified, so if two
    // files share the id as their stem, either may be served.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The stem drops only the last extension: id "clip" matches "clip.mp4", while
        // "clip_thumbnail.jpg" has the stem "clip_thumbnail" and does not match.
        if (entry.path().stem().string() == mediaId && name != mediaId + "_thumbnail.jpg")
            return fileResponse(entry.path().string());
    }
    return errorResponse(404, "not_found", "Unknown media");
}

// Checks the session first, then filters the community's items one by one: type, creator, exact
// field filters, free text. sessionOut is filled as soon as the token is accepted, so a 403 or 400
// after that still reports which session asked. The answer lists only media ids.
HttpResponse SyncService::mediaSearch(const HttpRequest& request, std::optional<std::int64_t>* sessionOut) {
    const NameValues form = parseFormFields(request.body);
    const std::string token = fieldValue(form, "loginToken").value_or("");
    const auto session = token.empty() ? std::nullopt : sessionForHeader("Bearer " + token);
    if (!session) return errorResponse(401, "invalid_token", "Unknown or expired token");
    *sessionOut = session->id;
    // A session without a community is refused outright; otherwise a form that leaves the
    // community out would compare equal to it.
    if (session->community.empty() || fieldValue(form, "community").value_or("") != session->community)
        return errorResponse(403, "forbidden", "Not the session's community");

    const std::string itemType = fieldValue(form, "itemType").value_or("MediaAbstract");
    const std::string text = fieldValue(form, "query").value_or("");
    const std::string userId = fieldValue(form, "userId").value_or("");
    long maxResults = 200;
    // atol gives 0 for text that is no number and max lifts negatives to 0, so "abc" and "-5" both
    // lead to an empty list, not to the default of 200.
    if (const auto max = fieldValue(form, "maxResults")) maxResults = std::max(0L, std::atol(max->c_str()));
    // Stays a non-dictionary when the form has no filters, which is how the loop below knows to
    // skip the filter step.
    fnd::Value filters;
    if (const auto json = fieldValue(form, "filters")) {
        filters = fnd::Json::parse(*json);
        if (!filters.isDictionary()) return errorResponse(400, "invalid_request", "filters must be a JSON object");
    }

    fnd::Array answer;
    for (const auto& item : data_.items(session->community)) {
        // The limit counts matches, not items looked at: with maxResults 2 the scan goes on past
        // any number of non-matching items until two are found.
        if (static_cast<long>(answer.size()) >= maxResults) break;
        if (item["headers"]["type"].stringValue() != itemType) continue;
        const fnd::Value& data = item["data"];
        if (!userId.empty() && data["createdBy"].stringValue() != userId) continue;
        bool matches = true;
        if (filters.isDictionary()) {
            for (const auto& [field, value] : filters.dictionary()) {
                // All filters must hold. Both sides are compared through stringValue(), exactly
                // and with case, unlike the free text below.
                if (data[field].stringValue() != value.stringValue()) matches = false;
            }
        }
        if (!matches) continue;
        // An empty query accepts the item at once. Otherwise one string field directly in the data
        // has to contain the text; nested values and field names are not searched.
        bool found = text.empty();
        if (!found && data.isDictionary()) {
            for (const auto& [field, value] : data.dictionary()) {
                if (value.isString() && containsCaseInsensitive(value.string(), text)) found = true;
            }
        }
        if (!found) continue;
        answer.push_back(fnd::Value(fnd::Dictionary{{"mediaId", data["mediaId"]}}));
    }
    return HttpResponse::json(200, fnd::Json::write(fnd::Value(answer)).value_or("[]"));
}

HttpResponse SyncService::videoThumbnail(const HttpRequest& request) {
    // "/vi/<id>/1.jpg": one picture stands in for every video.
    const std::string rest = request.path.substr(4);
    // The path must be longer than "/vi/" to name anything. "/vi/abc/1.jpg" leaves "abc/1.jpg",
    // slash is 3 and the tail "/1.jpg" fits; "/vi//1.jpg" has slash 0 and "/vi/a/b/1.jpg" has the
    // tail "/b/1.jpg", so both get 404. The id itself is not used further.
    const auto slash = rest.find('/');
    if (slash == std::string::npos || slash == 0 || rest.substr(slash) != "/1.jpg")
        return errorResponse(404, "not_found", "Not found");
    return fileResponse((fs::path(datasetFolder_) / "static" / "video-thumbnail.jpg").string());
}

HttpResponse SyncService::staticFile(const HttpRequest& request) {
    // Drops the 8 characters of "/static/"; the path must be at least that long, as substr throws
    // beyond the end. Decoding comes before the split, so "%2e%2e" is judged as ".." and "%2F" as
    // a separator.
    const auto decoded = fnd::percentDecode(request.path.substr(8));
    if (!decoded) return errorResponse(404, "not_found", "Not found");
    fs::path relative;
    for (const auto& part : fs::path(*decoded)) {
        // A leading slash shows up as a part "/" and is refused here, which matters because
        // appending an absolute path would replace the folder in front of it. A trailing slash
        // yields an empty part and is refused as well.
        if (!isPlainName(part.string())) return errorResponse(404, "not_found", "Not found");
        relative /= part;
    }
    if (relative.empty()) return errorResponse(404, "not_found", "Not found");
    return fileResponse((fs::path(datasetFolder_) / "static" / relative).string());
}

}  // namespace syncserver
