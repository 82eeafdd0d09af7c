#include "zelmore/TZCDisasterServerDefinition.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/CredentialPolicy.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "foundation/Url.h"
#include "net/HttpRequest.h"
#include "zelmore/TZCSyncController.h"

namespace tq {
namespace {

std::mutex& settingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& routingBase() {
    // Never destroyed: the library's threads may use it past the end of main.
    static std::optional<std::string>& base = *new std::optional<std::string>();
    return base;
}

// The host name of a configured host such as "https://sync.example.com:8443".
std::string hostName(const std::string& configured) {
    if (auto url = fnd::Url::make(configured); url && !url->host().empty()) return url->host();
    std::string rest = configured;
    if (auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
    return rest.substr(0, rest.find_first_of(":/"));
}

// Reads the cached table and hands its hosts to the controller; false when
// there is no cache file, or one that is no regular file or larger than a
// download of it may be (put there by something else): it is read whole.
bool useTable(const std::string& path) {
    std::string refusal;
    const auto bytes = fnd::Files::readBack(path, net::HttpRequest::kDefaultMaxInflatedBodyBytes,
                                            fnd::Files::Owner::Anyone, &refusal);
    if (!bytes) {
        if (!refusal.empty())
            TQLogWithFlag(kTQCLogFlagError, "The cached routing table %@ is not read: %@", path, refusal);
        return false;
    }
    const fnd::Value table =
        TQMJsonSerialization::parseJsonString(fnd::Value(std::string(bytes->begin(), bytes->end())));
    TZCSyncController::sharedInstance().setDisasterServers(table["routingtable"]);
    TQLog("Download disaster recovery info too: %@", path);
    return true;
}

// A table names where the token and the password may go: only one no host
// on the path could have written counts, over https (whose peer is always
// checked) or from this device itself.
bool tableMayNameCredentialHosts(const std::string& base) {
    const auto url = fnd::Url::make(base);
    if (!url) return false;
    const std::string scheme = fnd::text::asciiLowercase(url->scheme());
    return scheme == "https" || (scheme == "http" && isLoopbackHost(url->host()));
}

void downloadFailed(const std::string& path) {
    TQLog("Failed To Download disaster recovery info too: %@", path);
    useTable(path);
}

}  // namespace

std::string TZCDisasterServerDefinition::cacheDirectory() {
    return fnd::FileLocations::cachesDir();
}

std::string TZCDisasterServerDefinition::cacheFilePath() {
    return cacheDirectory() + "/disaster.json";
}

void TZCDisasterServerDefinition::setRoutingServerBaseUrl(std::optional<std::string> baseUrl) {
    std::lock_guard<std::mutex> lock(settingMutex());
    routingBase() = std::move(baseUrl);
}

std::optional<std::string> TZCDisasterServerDefinition::routingServerBaseUrl() {
    {
        std::lock_guard<std::mutex> lock(settingMutex());
        if (routingBase()) return routingBase();
    }
    auto bundle = fnd::Bundle::main();
    const fnd::Value configured = bundle ? bundle->infoValue("TZCRoutingServerURL") : fnd::Value();
    if (configured.isString() && !configured.string().empty()) return configured.string();
    return std::nullopt;
}

void TZCDisasterServerDefinition::getDisasterServers(const std::string& configuredHost) {
    const std::string path = cacheFilePath();
    auto callbacks = fnd::DispatchQueue::global();
    const auto base = routingServerBaseUrl();
    if (!base || base->empty()) {
        // Nothing to fetch from: the cache of an earlier start, off the caller's thread.
        callbacks->async([path] { downloadFailed(path); });
        return;
    }
    if (!tableMayNameCredentialHosts(*base)) {
        // Nor its cached table, which came from there too: it goes, so that
        // no later start without a routing server reads it either.
        TQLogWithFlag(kTQCLogFlagWarning,
                      "The routing table is not fetched in clear from another host: no alternate host is used");
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(cacheDirectory(), ignored);
    // Downloaded beside the cache and moved over it only when the answer is
    // good, so an error page never replaces the last good table.
    const std::string partial = path + ".download";
    auto request = net::HttpRequest::create(*base + "/" + hostName(configuredHost) + ".json", "GET");
    request->setTimeoutSeconds(kTimeoutSeconds);
    request->downloadToFile(partial);
    request->setMaxInflatedBodyBytes(net::HttpRequest::kDefaultMaxInflatedBodyBytes);
    request->setExecutor(callbacks);
    // An answer from elsewhere is not the routing server's.
    request->setFollowRedirects(false);
    request->onFinished([request, path, partial](const net::HttpResponse& response) {
        std::error_code error;
        if (response.status == 200)
            std::filesystem::rename(partial, path, error);
        else
            std::filesystem::remove(partial, error);
        if (response.status != 200 || error)
            downloadFailed(path);
        else
            useTable(path);
        request->onFinished(nullptr);
        request->onFailed(nullptr);
    });
    request->onFailed([request, path, partial](const fnd::Error&) {
        std::error_code ignoredError;
        std::filesystem::remove(partial, ignoredError);
        downloadFailed(path);
        request->onFinished(nullptr);
        request->onFailed(nullptr);
    });
    request->startAsync();
}

}  // namespace tq
