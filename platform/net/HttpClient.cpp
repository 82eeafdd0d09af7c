/*
 * Holds the process-wide settings that a starting request reads: HttpRequest copies the CA file
 * list into its transfer plan, then takes the transport, with one mutex guarding both.
 */
#include "net/HttpClient.h"

#include "net/CookieStore.h"
#include "net/detail/CurlTransport.h"

namespace net {

HttpClient& HttpClient::shared() {
    static HttpClient* client =
        new HttpClient();  // lives for the process: the net thread may outlive statics
    return *client;
}

void HttpClient::addTrustedCaFile(std::string path) {
    std::lock_guard lock(mutex_);
    caFiles_.push_back(std::move(path));
}

std::vector<std::string> HttpClient::trustedCaFiles() const {
    std::lock_guard lock(mutex_);
    return caFiles_;
}

std::shared_ptr<Transport> HttpClient::transport() {
    std::lock_guard lock(mutex_);
    if (transport_) return transport_;
    // Built on first use and kept from then on, even by resetForTesting, so clearing an installed
    // transport brings back the same curl object.
    if (!curl_) curl_ = std::make_shared<detail::CurlTransport>();
    return curl_;
}

void HttpClient::setTransport(std::shared_ptr<Transport> transport) {
    std::lock_guard lock(mutex_);
    transport_ = std::move(transport);
}

void HttpClient::clearSessionCookiesAndCredentials() {
    CookieStore::shared().removeSessionCookies();
}

void HttpClient::resetForTesting() {
    std::lock_guard lock(mutex_);
    caFiles_.clear();
    transport_.reset();
}

}  // namespace net
