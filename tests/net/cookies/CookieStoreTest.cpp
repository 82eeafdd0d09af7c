// The cookie jar: which cookies a URL carries, what a response may set,
// expiry on the manual clock, and clearing.
#include <gtest/gtest.h>

#include "foundation/testing/ScopedManualClock.h"
#include "net/CookieStore.h"
#include "net/ResponseCache.h"

namespace {

using net::CookieStore;

class CookieStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { store.resetForTesting(); }
    void TearDown() override { store.resetForTesting(); }
    CookieStore& store = CookieStore::shared();
};

TEST_F(CookieStoreTest, AUrlCarriesTheCookiesOfItsDomainPathAndScheme) {
    EXPECT_EQ(store.acceptPolicy(), CookieStore::kAcceptAlways);
    EXPECT_EQ(CookieStore::kAcceptAlways, 0);
    store.setCookie("site", "1", ".example.test", "https://example.test/", "/");
    store.setCookie("api", "2", "", "https://api.example.test/x", "/tz/api");
    store.setCookie("site", "3", "example.test", "https://example.test/", "/");  // replaces "site"

    struct Case {
        const char* url;
        const char* header;
    };
    const Case cases[] = {
        {"https://example.test/", "site=3"},
        {"https://api.example.test/tz/api/x", "api=2; site=3"},  // longer path first
        {"https://api.example.test/tz/apix", "site=3"},          // not under the path
        {"https://api.example.test/", "site=3"},
        {"https://badexample.test/", ""},  // not a subdomain
        {"https://other.test/", ""},
        {"not a url", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(store.cookieHeader(c.url), c.header) << c.url;
}

TEST_F(CookieStoreTest, ResponsesSetCookiesForTheirOwnSiteOnly) {
    net::HttpHeaders headers;
    headers.add("Set-Cookie", "session=abc; Path=/; HttpOnly");
    headers.add("Set-Cookie", "secret=s; Secure");
    headers.add("Set-Cookie", "foreign=x; Domain=other.test");
    headers.add("Set-Cookie", "=novalue");
    store.storeFromResponse("http://sync.example.test/tz/api/token", headers);
    EXPECT_EQ(store.cookieHeader("http://sync.example.test/"), "session=abc");
    EXPECT_EQ(store.cookieHeader("https://sync.example.test/"), "session=abc; secret=s");
    EXPECT_EQ(store.cookieHeader("http://other.test/"), "");

    store.clear();
    store.setAcceptPolicy(CookieStore::kAcceptNever);
    store.storeFromResponse("http://sync.example.test/", headers);
    EXPECT_TRUE(store.cookies("http://sync.example.test/").empty());
}

// A control character in a cookie would be sent back inside the Cookie field,
// where a server taking a bare CR or LF for a line end reads a field of its
// own: such a cookie is refused, whoever sets it. A tab is no such character.
TEST_F(CookieStoreTest, CookiesWithControlCharactersAreRefused) {
    const std::string origin = "https://sync.example.test/";
    const char* refused[] = {"v=a\rX-Injected: 1", "v=a\nX: 1", "n\rx=a", "v=a\x01", "v=a\x7f",
                             "v=a; Path=/\r"};
    for (const char* line : refused) {
        net::HttpHeaders headers;
        headers.add("Set-Cookie", line);
        store.storeFromResponse(origin, headers);
    }
    store.setCookie("v", "b\rX-Injected: 1", "", origin);
    store.setCookie("n\n", "b", "", origin);
    EXPECT_EQ(store.cookieHeader(origin), "");

    net::HttpHeaders tab;
    tab.add("Set-Cookie", "v=a\tb");
    store.storeFromResponse(origin, tab);
    EXPECT_EQ(store.cookieHeader(origin), "v=a\tb");
}

// RFC 6265: a cookie set without a Domain goes back to its host alone; a
// Domain must cover the request host and may not be a public suffix.
TEST_F(CookieStoreTest, HostOnlyCookiesStayWithTheirHostAndPublicSuffixesAreRefused) {
    struct Case {
        const char* from;  // the response's address
        const char* setCookie;
        const char* askedBy;
        const char* header;  // what the asking address carries
    };
    const Case cases[] = {
        {"https://example.test/", "plain=1", "https://example.test/", "plain=1"},
        {"https://example.test/", "plain=1", "https://sub.example.test/", ""},
        {"https://sync.example.com/", "plain=1", "https://evil.sync.example.com/", ""},
        {"https://sync.example.com/", "wide=1; Domain=example.com", "https://www.example.com/", "wide=1"},
        {"https://sync.example.com/", "wide=1; Domain=.example.com", "https://example.com/", "wide=1"},
        {"https://sync.example.com/", "other=1; Domain=example.org", "https://example.org/", ""},
        {"https://sync.example.com/", "deeper=1; Domain=a.sync.example.com", "https://a.sync.example.com/", ""},
        // Public suffixes, of one label or of more.
        {"https://sync.example.com/", "tld=1; Domain=com", "https://other.com/", ""},
        {"https://sync.example.co.uk/", "suffix=1; Domain=co.uk", "https://bank.co.uk/", ""},
        {"https://sync.example.co.uk/", "site=1; Domain=example.co.uk", "https://www.example.co.uk/", "site=1"},
        {"https://pages.github.io/", "shared=1; Domain=github.io", "https://other.github.io/", ""},
        {"http://intranet/", "label=1; Domain=intranet", "http://intranet/", "label=1"},
        {"http://intranet/", "label=1; Domain=intranet", "http://x.intranet/", ""},
        {"http://host.intranet/", "label=1; Domain=intranet", "http://intranet/", ""},
        // An IP address matches only itself.
        {"http://10.0.0.1/", "ip=1; Domain=0.0.1", "http://0.0.1/", ""},
        {"http://10.0.0.1/", "ip=1; Domain=10.0.0.1", "http://10.0.0.1/", "ip=1"},
    };
    for (const auto& c : cases) {
        store.clear();
        net::HttpHeaders headers;
        headers.add("Set-Cookie", c.setCookie);
        store.storeFromResponse(c.from, headers);
        EXPECT_EQ(store.cookieHeader(c.askedBy), c.header) << c.from << " " << c.setCookie << " -> " << c.askedBy;
    }
    // Set by the application: the same rules.
    store.clear();
    store.setCookie("mine", "1", "", "https://example.test/", "/");
    store.setCookie("tld", "1", "test", "https://example.test/", "/");
    store.setCookie("local", "1", "localhost", "http://localhost", "/");
    EXPECT_EQ(store.cookieHeader("https://example.test/"), "mine=1");
    EXPECT_EQ(store.cookieHeader("https://sub.example.test/"), "");
    EXPECT_EQ(store.cookieHeader("http://localhost/"), "local=1");
    EXPECT_EQ(store.cookieHeader("http://x.localhost/"), "");
}

TEST_F(CookieStoreTest, ExpiryIsReadOnTheClockAndSessionCookiesCanBeRemovedAlone) {
    fnd::testing::ScopedManualClock clock;
    net::HttpHeaders headers;
    headers.add("Set-Cookie", "short=1; Max-Age=60");
    store.storeFromResponse("http://h.test/", headers);
    store.setCookie("kept", "2", "h.test", "", "/", 0, clock->now().byAdding(3600));
    store.setCookie("session", "3", "h.test", "", "/");
    EXPECT_EQ(store.cookieHeader("http://h.test/"), "short=1; kept=2; session=3");

    clock->advance(61);
    EXPECT_EQ(store.cookieHeader("http://h.test/"), "kept=2; session=3");
    store.removeSessionCookies();
    EXPECT_EQ(store.cookieHeader("http://h.test/"), "kept=2");
    store.clear();
    EXPECT_EQ(store.cookieHeader("http://h.test/"), "");
}

TEST(ResponseCacheTest, RemoveAllIsRecorded) {
    net::ResponseCache::resetForTesting();
    net::ResponseCache::removeAll();
    net::ResponseCache::removeAll();
    EXPECT_EQ(net::ResponseCache::removeAllCount(), 2u);
}

}  // namespace
