// The slideshow a community publishes for the device's first-sync screen.
#include <algorithm>
#include <filesystem>

#include "foundation/Files.h"
#include "foundation/PercentEncoding.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

// One path component: no separators, no "." or "..".
bool slideshowPlainName(const std::string& name) {
    // The names tested here are already percent-decoded, so a "%2F" shows up as "/" and is
    // refused. The backslash counts as a separator on Windows, and a NUL would cut the path short
    // in C file calls.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// The type follows the text from the last dot on, and letter case matters: "a.b.png" is image/png,
// "a.PNG" falls through to the generic type.
std::string slideshowContentType(const std::string& name) {
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    if (extension == ".json") return "application/json; charset=utf-8";
    if (extension == ".png") return "image/png";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

}  // namespace

// The path must be at least four characters long, since substr throws beyond the end. Malformed
// paths, unknown communities and unreadable files all get the same 404.
HttpResponse SyncService::registrationImage(const HttpRequest& request) {
    // "/tq/<community>/registrationImages/<file>"
    const std::string rest = request.path.substr(4);
    // For "/tq/north/registrationImages/a.png" the first slash of the rest is at 5, the marker
    // matches there, and the parts are "north" and "a.png".
    const auto first = rest.find('/');
    const std::string marker = "/registrationImages/";
    if (first == std::string::npos || rest.compare(first, marker.size(), marker) != 0)
        return errorResponse(404, "not_found", "Not found");
    // Decoding comes after the split, so an encoded slash cannot move the boundary between
    // community and file.
    const auto community = fnd::percentDecode(rest.substr(0, first));
    const auto file = fnd::percentDecode(rest.substr(first + marker.size()));
    const auto communities = data_.allCommunities();
    if (!community || !file || !slideshowPlainName(*community) || !slideshowPlainName(*file) ||
        std::find(communities.begin(), communities.end(), *community) == communities.end())
        return errorResponse(404, "not_found", "Not found");
    const auto path = std::filesystem::path(datasetFolder_) / "communities" / *community / "static" /
                      "registrationImages" / *file;
    const auto bytes = fnd::Files::readAll(path.string());
    if (!bytes) return errorResponse(404, "not_found", "Not found");
    std::string body(bytes->begin(), bytes->end());
    if (*file == "images.json") {
        const std::string placeholder = "{{BASE_URL}}", base = "http://" + request.header("Host");
        // The search goes on behind the inserted text, so a placeholder inside the Host header is
        // not expanded again and the loop ends.
        for (auto at = body.find(placeholder); at != std::string::npos; at = body.find(placeholder, at + base.size()))
            body.replace(at, placeholder.size(), base);
    }
    HttpResponse response;
    response.status = 200;
    response.headers.push_back({"Content-Type", slideshowContentType(*file)});
    response.body = std::move(body);
    return response;
}

}  // namespace syncserver
