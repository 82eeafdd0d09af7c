// Which addresses that arrive with synced data open in a web view: an http
// or https address with a host, whatever the letter case of its scheme;
// everything else (script, files, data, an address without a host or with
// characters before its scheme) is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/WebPageAddress.h"

namespace {

TEST(WebPageAddress, OnlyAnHttpOrHttpsAddressWithAHostIsAWebPage) {
    struct Case {
        std::string address;
        bool web;
    };
    const std::vector<Case> cases = {
        {"https://example.com/app", true},
        {"http://example.com:8080/x?y=1#z", true},
        {"HTTPS://example.com/", true},
        {"HtTp://example.com", true},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"javascript://example.com/%0Aalert(1)", false},
        {"file:///etc/passwd", false},
        {"FILE://localhost/etc/passwd", false},
        {"data:text/html,<script>x</script>", false},
        {"vbscript:x", false},
        {"inapp://close", false},
        {"http:", false},
        {"http:example.com", false},
        {"https:/example.com", false},
        {"https:///example.com", false},
        {"http://", false},
        {"http://:80/x", false},
        {"http://user@/x", false},
        {"//example.com/x", false},
        {"/relative/path", false},
        {"example.com", false},
        {"", false},
        {" https://example.com", false},
        {" javascript:alert(1)", false},
        {"\tjavascript:alert(1)", false},
        {"\njavascript:alert(1)", false},
        {std::string("\0javascript:alert(1)", 20), false},
        {"\x01javascript:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {"java\nscript:alert(1)", false},
        {"%6Aavascript:alert(1)", false},
        {"javascript%3Aalert(1)", false},
        {"http%3A//example.com", false},
        {"https%3A%2F%2Fexample.com", false},
        {"\xEF\xBB\xBFhttps://example.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tq::isWebPageAddress(c.address), c.web) << '"' << c.address << '"';
    }
}

}  // namespace
