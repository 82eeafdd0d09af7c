#pragma once
// The process-wide cookie jar that HTTP requests read and fill. Cookies are
// kept in memory only. Expiry is read on fnd::Clock.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "net/HttpHeaders.h"

namespace net {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // without a leading "."
    // Set without a Domain: the cookie goes to its host alone; with one, to
    // the domain and its subdomains.
    bool hostOnly = true;
    std::string path = "/";
    int version = 0;
    std::optional<fnd::Date> expires;  // none: a session cookie
    bool secure = false;               // sent over https only
};

class CookieStore {
  public:
    enum AcceptPolicy { kAcceptAlways = 0, kAcceptNever = 1 };

    static CookieStore& shared();

    AcceptPolicy acceptPolicy() const;
    void setAcceptPolicy(AcceptPolicy policy);

    // An empty domain means the origin URL's host alone (a host-only
    // cookie); a domain is taken as a Set-Cookie Domain from the origin URL
    // (see storeFromResponse). A cookie of the same name, domain and path is
    // replaced. A name, value or path holding a control character other than
    // a tab is refused: sent back, it would split the Cookie field.
    void setCookie(const std::string& name, const std::string& value, const std::string& domain,
                   const std::string& originUrl, const std::string& path = "/", int version = 0,
                   std::optional<fnd::Date> expires = std::nullopt);
    // The unexpired cookies a request to url carries, longer paths first.
    std::vector<Cookie> cookies(const std::string& url) const;
    // "a=1; b=2", or "" when none applies.
    std::string cookieHeader(const std::string& url) const;
    // Takes the Set-Cookie fields of a response from url (Domain, Path,
    // Max-Age and Secure are read; Expires is not, so such a cookie lasts the
    // session). Ignored when the policy is never. As RFC 6265 has it: without
    // a Domain the cookie is host-only; a Domain the request host does not
    // domain-match (an IP address matches only itself) refuses the cookie;
    // a Domain that is a public suffix (the Public Suffix List, through
    // libpsl; every single label counts as one) refuses it too, unless it
    // is the request host itself, which then gets a host-only cookie. A
    // Set-Cookie field holding a control character other than a tab (a bare
    // CR, say) is ignored whole (RFC 6265bis).
    void storeFromResponse(const std::string& url, const HttpHeaders& headers);

    void removeSessionCookies();
    void clear();
    void resetForTesting();

  private:
    void put(Cookie cookie);

    mutable std::mutex mutex_;
    AcceptPolicy policy_ = kAcceptAlways;
    std::vector<Cookie> cookies_;
};

}  // namespace net
