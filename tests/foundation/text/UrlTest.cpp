/*
 * Checks how fnd::Url takes a URL string apart, which strings it refuses, and how a reference is
 * resolved against a base. Url::make answers an optional, empty for a refused string, and the
 * accessors are then compared with literals. Some accessors decode percent escapes and others hand
 * back the text as written, so the expected values also fix which is which. Url::resolve works on
 * plain strings and needs no Url object.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "foundation/Url.h"

using fnd::Url;

namespace {

TEST(Url, ComponentsOfAFullUrl) {
    auto url = Url::make("https://user:pw@api.example.com:8443/Data/My%20File.json/?a=1&b=x%2By#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->userInfo(), "user:pw");
    EXPECT_EQ(url->host(), "api.example.com");
    EXPECT_EQ(url->port(), 8443);
    // path() decodes "%20" and drops the trailing slash, while percentEncodedPath() keeps both, so
    // the two are not interchangeable when a URL is put together again.
    EXPECT_EQ(url->path(), "/Data/My File.json");
    EXPECT_EQ(url->percentEncodedPath(), "/Data/My%20File.json/");
    EXPECT_EQ(url->lastPathComponent(), "My File.json");
    // The query stays encoded: decoded here, "x%2By" would become "x+y" and an escaped "&" could
    // no longer be told from a separator.
    EXPECT_EQ(url->query(), "a=1&b=x%2By");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_EQ(url->absoluteString(), "https://user:pw@api.example.com:8443/Data/My%20File.json/?a=1&b=x%2By#top");
}

TEST(Url, ValidityCheck) {
    // A port must fit in 16 bits, so 99999 is refused, and "%2" is an escape cut short. A scheme
    // is not required: a relative reference is valid, but the empty string is not.
    const std::pair<const char*, bool> cases[] = {
        {"http://example.com/a b", false},  // a blank
        {"http://example.com/\"x\"", false},
        {"http://example.com/\xC3\xA9", false},
        {"http://example.com/%zz", false},
        {"http://example.com/%2", false},
        {"http://example.com/#a#b", false},
        {"http://example.com:80a/", false},
        {"http://example.com:99999/", false},
        {"1http://example.com", false},
        {"http://[::1/", false},
        {"", false},
        {"http://example.com", true},
        {"relative/path?x=1", true},
        {"mailto:ann@example.com", true},
        {"http://[::1]:8080/x", true},
    };
    for (auto [text, valid] : cases) EXPECT_EQ(Url::make(text).has_value(), valid) << text;
}

TEST(Url, PartsThatAreAbsent) {
    auto bare = Url::make("http://example.com");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path(), "");
    EXPECT_EQ(bare->lastPathComponent(), "");
    // A missing port is an empty optional, not 0.
    EXPECT_FALSE(bare->port());
    EXPECT_TRUE(bare->queryItems().empty());

    auto root = Url::make("http://example.com/");
    EXPECT_EQ(root->path(), "/");
    EXPECT_EQ(root->lastPathComponent(), "/");

    auto v6 = Url::make("http://[::1]:8080/x");
    // The brackets only delimit the IPv6 address, so host() leaves them out.
    EXPECT_EQ(v6->host(), "::1");
    EXPECT_EQ(v6->port(), 8080);

    auto relative = Url::make("files/report.pdf");
    EXPECT_EQ(relative->scheme(), "");
    EXPECT_EQ(relative->host(), "");
    EXPECT_EQ(relative->lastPathComponent(), "report.pdf");
}

TEST(Url, QueryItemsAreDecoded) {
    auto url = Url::make("x:/?name=Ann%20Lee&flag&empty=&eq=a=b&plus=1+2");
    ASSERT_TRUE(url);
    // An item without "=" has no value, which differs from the empty value of "empty=". Only the
    // first "=" splits, so "eq=a=b" gives "a=b", and "+" is not read as a blank.
    std::vector<Url::QueryItem> expected{
        {"name", "Ann Lee"}, {"flag", std::nullopt}, {"empty", ""}, {"eq", "a=b"}, {"plus", "1+2"},
    };
    EXPECT_EQ(url->queryItems(), expected);
}

// RFC 3986 5.4: the normal and abnormal examples against its base, and
// redirect targets as servers send them.
TEST(Url, ReferencesResolveAsRfc3986Says) {
    // The last segment, "d;p", gives way to a relative path: "../g" drops "d;p" and then "c",
    // leaving "/b/g".
    const std::string base = "http://a/b/c/d;p?q";
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"/login?next=https://app.example/done", "http://a/login?next=https://app.example/done"},
        {"g?next=x://y", "http://a/b/c/g?next=x://y"},
        {"https://other.example/x", "https://other.example/x"},
    };
    for (const auto& [reference, resolved] : cases) EXPECT_EQ(Url::resolve(base, reference), resolved) << reference;
    EXPECT_EQ(Url::resolve("https://h.example/list/items?page=1", "?page=2"), "https://h.example/list/items?page=2");
    // A base with a host but no path needs a "/" put in, or the name would run into the host.
    EXPECT_EQ(Url::resolve("https://h.example", "next"), "https://h.example/next");
}

}  // namespace
