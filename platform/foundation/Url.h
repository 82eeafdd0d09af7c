#pragma once
// A parsed URL. make() refuses texts that are not valid URLs: characters a URL
// may not hold (a blank, quotes, "<>{}|\^`", non-ASCII), a "%" not followed
// by two hex digits, a second "#", a bad scheme or a non-numeric port.
// Components are read from the text as given; relative references (no
// scheme) are valid.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

class Url {
public:
    struct QueryItem {
        std::string name;
        std::optional<std::string> value;  // nullopt for "name" without "="
        friend bool operator==(const QueryItem&, const QueryItem&) = default;
    };

    static std::optional<Url> make(std::string_view text);
    // The reference (a Location, a link) resolved against the base URL as
    // RFC 3986 section 5.2 says: "?page=2" keeps the base's whole path,
    // "a" replaces its last segment, "/a?next=https://b/" is a path (a
    // scheme ends before any "/", "?" or "#"), "//host/a" keeps the base's
    // scheme; dot segments are removed. The texts are not checked.
    static std::string resolve(std::string_view base, std::string_view reference);

    const std::string& absoluteString() const { return text_; }
    const std::string& scheme() const { return scheme_; }  // "" when relative
    const std::string& host() const { return host_; }      // decoded, without "[]"
    std::optional<int> port() const { return port_; }
    // The user information before "@" in the authority, as written; "" when none.
    const std::string& userInfo() const { return userInfo_; }
    // The decoded path without a trailing "/" (but "/" stays "/").
    std::string path() const;
    // The path exactly as written, for sending on in a request line.
    const std::string& percentEncodedPath() const { return rawPath_; }
    const std::string& query() const { return query_; }        // as written, without "?"
    const std::string& fragment() const { return fragment_; }  // as written, without "#"
    std::string lastPathComponent() const;
    // The query split at "&" and at the first "=" of each piece, decoded.
    std::vector<QueryItem> queryItems() const;

    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

private:
    std::string text_, scheme_, userInfo_, host_, rawPath_, query_, fragment_;
    std::optional<int> port_;
};

}  // namespace fnd
