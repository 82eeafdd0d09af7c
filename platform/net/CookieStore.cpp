/*
 * Keeps cookies in one list in order of creation, guarded by a mutex. They enter through setCookie
 * or storeFromResponse; both let placeCookie settle the domain or refuse the cookie, and then call
 * put, which replaces or appends. On the way out, cookies filters the list by expiry, scheme, host
 * and path, and cookieHeader joins the result. Expired cookies are skipped when read, not removed.
 * The accept policy holds back storeFromResponse only, not setCookie.
 */
#include "net/CookieStore.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "foundation/Clock.h"
#include "foundation/Text.h"
#include "foundation/Url.h"
#include "foundation/Value.h"

namespace net {
namespace {

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(fnd::text::asciiLower(c));
    return text;
}

std::string trim(const std::string& text) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Drops one leading dot, so ".Example.com" and "example.com" name the same domain.
std::string normalDomain(std::string domain) {
    domain = lower(std::move(domain));
    if (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    return domain;
}

// Whether the text holds a control character other than a tab (RFC 6265bis
// 5.6 step 1): a CR or LF sent back in the Cookie field would end it early
// for a server that takes either as a line end.
bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // below 0x20, so UTF-8 text would be refused.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

bool isIpAddress(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// RFC 6265 5.1.3: the host itself, or a host name ending in "." + domain.
bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return !isIpAddress(host) && host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// The newest list libpsl has (the system's file or its own copy).
bool isPublicSuffix(const std::string& domain) {
    // Loaded once, on first use, and kept for the life of the process.
    static const psl_ctx_t* list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    // Without a list, a single label at least is refused.
    if (!list) return domain.find('.') == std::string::npos;
    return psl_is_public_suffix(list, domain.c_str()) != 0;
}

// Where a cookie with the Domain attribute `attribute` from `host` goes:
// false when it is refused (RFC 6265 5.3, steps 4 to 6).
bool placeCookie(Cookie& cookie, const std::string& host, const std::string& attribute) {
    const std::string domain = normalDomain(attribute);
    if (domain.empty()) {
        cookie.domain = host;
        cookie.hostOnly = true;
        // With neither a Domain nor a host there is nothing to tie the cookie to.
        return !host.empty();
    }
    // This must come before the domain match: "shop.com" does end in ".com", so the match alone
    // would let it set a cookie for every site under com.
    if (isPublicSuffix(domain)) {
        if (domain != host) return false;
        cookie.domain = host;
        cookie.hostOnly = true;
        return true;
    }
    // A server may not set cookies for another site.
    if (!host.empty() && !domainMatches(host, domain)) return false;
    // An empty host also gets here, when setCookie is given an origin URL without a usable host;
    // the domain then stands unchecked against any host.
    cookie.domain = domain;
    cookie.hostOnly = false;
    return true;
}

// A cookie path "/docs" covers "/docs" and "/docs/a" but not "/docsearch", whose character at
// index 5 is no slash. That index is valid because the prefix agreed and the lengths differ, so
// the request path is longer.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (cookiePath.empty() || cookiePath == "/") return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
           requestPath[cookiePath.size()] == '/';
}

// A cookie that expires exactly now has expired, so Max-Age=0 takes effect at once.
bool expired(const Cookie& cookie, const fnd::Date& now) {
    return cookie.expires && cookie.expires->timeIntervalSince1970() <= now.timeIntervalSince1970();
}

}  // namespace

CookieStore& CookieStore::shared() {
    // Never deleted, so code that runs during process exit can still use it.
    static CookieStore* store = new CookieStore();
    return *store;
}

CookieStore::AcceptPolicy CookieStore::acceptPolicy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

void CookieStore::setAcceptPolicy(AcceptPolicy policy) {
    std::lock_guard lock(mutex_);
    policy_ = policy;
}

// A replaced cookie keeps its place, so the order stays that of creation.
void CookieStore::put(Cookie cookie) {
    std::lock_guard lock(mutex_);
    // hostOnly is not part of the key: a host-only cookie replaces a domain cookie with the same
    // three values. An already expired cookie replaces too, which is how a server deletes one.
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (same != cookies_.end())
        *same = std::move(cookie);
    else
        cookies_.push_back(std::move(cookie));
}

void CookieStore::setCookie(const std::string& name, const std::string& value, const std::string& domain,
                            const std::string& originUrl, const std::string& path, int version,
                            std::optional<fnd::Date> expires) {
    if (hasControlCharacter(name) || hasControlCharacter(value) || hasControlCharacter(path)) return;
    // The values follow the member order of Cookie. The domain and hostOnly given here are
    // provisional; placeCookie sets both. secure is false, so the cookie also goes out over plain
    // http.
    Cookie cookie{name, value, std::string(), true, path.empty() ? "/" : path, version, expires, false};
    const auto url = fnd::Url::make(originUrl);
    const std::string host = url ? lower(url->host()) : std::string();
    if (placeCookie(cookie, host, domain)) put(std::move(cookie));
}

std::vector<Cookie> CookieStore::cookies(const std::string& urlText) const {
    std::vector<Cookie> out;
    auto url = fnd::Url::make(urlText);
    if (!url) return out;
    const std::string host = lower(url->host());
    std::string path = url->path();
    if (path.empty()) path = "/";
    const bool secure = lower(url->scheme()) == "https" || lower(url->scheme()) == "wss";
    // Read once, so the whole list is judged at the same moment.
    const fnd::Date now = fnd::Clock::current().now();
    std::lock_guard lock(mutex_);
    for (const auto& cookie : cookies_) {
        if (expired(cookie, now) || (cookie.secure && !secure)) continue;
        const bool hostMatches = cookie.hostOnly ? host == cookie.domain : domainMatches(host, cookie.domain);
        if (hostMatches && pathMatches(path, cookie.path)) out.push_back(cookie);
    }
    // Longer paths first, then by creation, as servers expect.
    std::stable_sort(out.begin(), out.end(),
                     [](const Cookie& a, const Cookie& b) { return a.path.size() > b.path.size(); });
    return out;
}

std::string CookieStore::cookieHeader(const std::string& url) const {
    std::string header;
    for (const auto& cookie : cookies(url)) {
        if (!header.empty()) header += "; ";
        header += cookie.name + "=" + cookie.value;
    }
    return header;
}

void CookieStore::storeFromResponse(const std::string& urlText, const HttpHeaders& headers) {
    // acceptPolicy() releases the mutex before returning. It must not be held over this method,
    // since put locks it again and it is not recursive.
    if (acceptPolicy() == kAcceptNever) return;
    auto url = fnd::Url::make(urlText);
    if (!url || url->host().empty()) return;
    const std::string host = lower(url->host());
    for (const auto& line : headers.all("Set-Cookie")) {
        if (hasControlCharacter(line)) continue;
        std::vector<std::string> parts;
        std::size_t start = 0;
        // "a=1; Path=/x" gives "a=1" and "Path=/x". The <= makes even an empty field yield one
        // empty part, which parts.front() relies on.
        while (start <= line.size()) {
            auto end = line.find(';', start);
            if (end == std::string::npos) end = line.size();
            parts.push_back(trim(line.substr(start, end - start)));
            start = end + 1;
        }
        // The first "=" splits, so "t=a=b" has the value "a=b". A field without "=" or with no
        // name is skipped.
        auto eq = parts.front().find('=');
        if (eq == std::string::npos || eq == 0) continue;
        Cookie cookie;
        cookie.name = trim(parts.front().substr(0, eq));
        cookie.value = trim(parts.front().substr(eq + 1));
        std::string domain;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            auto attrEq = parts[i].find('=');
            // Without "=", attrEq is npos and substr takes the whole part, so a bare "Secure" is
            // recognized.
            std::string key = lower(trim(parts[i].substr(0, attrEq)));
            std::string value = attrEq == std::string::npos ? "" : trim(parts[i].substr(attrEq + 1));
            if (key == "domain" && !value.empty()) {
                domain = value;  // the last one counts
            } else if (key == "path" && !value.empty()) {
                cookie.path = value;
            } else if (key == "max-age") {
                char* end = nullptr;
                const double seconds = fnd::strtodC(value.c_str(), &end);
                // If no number was read, end has not moved and the attribute is ignored. Zero or a
                // negative number gives a cookie that has already expired.
                if (end != value.c_str()) cookie.expires = fnd::Clock::current().now().byAdding(seconds);
            } else if (key == "secure") {
                cookie.secure = true;
            }
        }
        if (placeCookie(cookie, host, domain)) put(std::move(cookie));
    }
}

void CookieStore::removeSessionCookies() {
    std::lock_guard lock(mutex_);
    cookies_.erase(
        std::remove_if(cookies_.begin(), cookies_.end(), [](const Cookie& c) { return !c.expires; }),
        cookies_.end());
}

void CookieStore::clear() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

void CookieStore::resetForTesting() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
    policy_ = kAcceptAlways;
}

}  // namespace net
