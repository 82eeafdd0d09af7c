/*
 * Splits URL text into parts and resolves references against a base, as two separate paths.
 * Url::make() checks the characters and fills a Url, or gives nothing; path, user info, query and
 * fragment stay percent-encoded there, and path() and queryItems() decode on each call.
 * Url::resolve() works on plain text through splitReference() and removeDotSegments(), does not
 * call make(), and so returns a string without checking its characters.
 */
#include "foundation/Url.h"

#include <optional>
#include <string>

#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"

namespace fnd {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Spaces and non-ASCII bytes are refused and must arrive percent-encoded.
bool hasOnlyUrlCharacters(std::string_view s) {
    static const std::string_view kLegal = "-._~:/?#[]@!$&'()*+,;=%";
    int hashes = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (!(isAlpha(c) || isAsciiDigit(c) || kLegal.find(c) != std::string_view::npos)) return false;
        // Two hex digits must follow: "%2F" passes, while "%2" at the end fails the size test
        // before s[i + 2] is read.
        if (c == '%' && (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2]))) return false;
        if (c == '#' && ++hashes > 1) return false;
    }
    return true;
}

// Text that cannot be decoded is returned as it stands.
std::string decoded(std::string_view s) { return percentDecode(s).value_or(std::string(s)); }

}  // namespace

std::optional<Url> Url::make(std::string_view text) {
    if (text.empty() || !hasOnlyUrlCharacters(text)) return std::nullopt;
    Url url;
    url.text_ = std::string(text);
    std::string_view rest = text;

    // The fragment is cut first because it may contain "?": "a#b?c" has the fragment "b?c" and no
    // query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    // A scheme is letters, digits, "+", "-" and "." before the first ":",
    // starting with a letter, with no "/" before that ":".
    if (auto colon = rest.find(':'); colon != std::string_view::npos && colon < rest.find('/')) {
        // With no "/" at all, find gives npos and any ":" comes before it, so "mailto:x" has a
        // scheme. "a/b:c" has none, and "1a:b" is refused rather than read as a path.
        std::string_view scheme = rest.substr(0, colon);
        bool valid = !scheme.empty() && isAlpha(scheme[0]);
        for (char c : scheme) valid = valid && (isAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.');
        if (!valid) return std::nullopt;
        url.scheme_ = std::string(scheme);
        rest = rest.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        // Without a slash the whole rest is the authority and the path is empty. Query and
        // fragment are already gone, so only "/" can end it.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // The last "@" separates the user info, so an earlier one stays inside it: "a@b@h" has the
        // host "h".
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            url.userInfo_ = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string_view hostPart = authority, portPart;
        // Brackets are handled before the search for ":", since an IPv6 address contains colons:
        // "[::1]:80" gives host "::1" and port "80". After "]" only a port may follow.
        if (!authority.empty() && authority[0] == '[') {
            std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            hostPart = authority.substr(1, close - 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty() && after[0] != ':') return std::nullopt;
            if (!after.empty()) portPart = after.substr(1);
        } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
            hostPart = authority.substr(0, colon);
            // Split at the first colon, so "h:1:2" leaves "1:2" here and the digit check refuses
            // it.
            portPart = authority.substr(colon + 1);
        }
        // Five digits at most keep std::stoi within int; the range check then refuses values such
        // as 70000.
        if (portPart.size() > 5) return std::nullopt;
        for (char c : portPart) {
            if (!isAsciiDigit(c)) return std::nullopt;
        }
        // An empty port, as in "h:", is accepted and leaves port_ unset.
        if (!portPart.empty()) {
            int port = std::stoi(std::string(portPart));
            if (port > 65535) return std::nullopt;
            url.port_ = port;
        }
        url.host_ = decoded(hostPart);
    }
    url.rawPath_ = std::string(rest);
    return url;
}

std::string Url::path() const {
    // Trailing slashes are dropped from the decoded path, but a lone "/" stays: "/a//" becomes
    // "/a".
    std::string p = decoded(rawPath_);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string Url::lastPathComponent() const { return text::lastPathComponent(path()); }

std::vector<Url::QueryItem> Url::queryItems() const {
    std::vector<QueryItem> items;
    // Needed because components() gives one empty piece for empty text, which would become an item
    // with no name.
    if (query_.empty()) return items;
    // Split before decoding, so an encoded "%26" or "%3D" stays inside its name or value.
    // "a=1&b&c=x%3Dy" gives a with "1", b with no value and c with "x=y".
    for (const auto& piece : text::components(query_, "&")) {
        auto eq = piece.find('=');
        if (eq == std::string::npos) {
            items.push_back({decoded(piece), std::nullopt});
        } else {
            // Only the first "=" separates, so "a=b=c" has the value "b=c".
            items.push_back({decoded(piece.substr(0, eq)), decoded(piece.substr(eq + 1))});
        }
    }
    return items;
}

namespace {

// The five parts of a URI reference (RFC 3986 appendix B); a part that is
// absent is nullopt, an empty one "".
struct ReferenceParts {
    // These are views into the text given to splitReference(), which must outlive them.
    std::optional<std::string_view> scheme, authority, query, fragment;
    std::string_view path;
};

ReferenceParts splitReference(std::string_view text) {
    ReferenceParts parts;
    const auto schemeEnd = text.find_first_of(":/?#");
    // The first delimiter must be a ":" that is not at the start; "a/b:c" and ":x" have no scheme.
    // The scheme's own characters are not checked.
    if (schemeEnd != std::string_view::npos && schemeEnd > 0 && text[schemeEnd] == ':') {
        parts.scheme = text.substr(0, schemeEnd);
        text.remove_prefix(schemeEnd + 1);
    }
    if (text.substr(0, 2) == "//") {
        const auto end = text.find_first_of("/?#", 2);
        // end counts from the start of text, hence the minus 2: in "//h/p" it is 3, the authority
        // is "h" and "/p" remains. "///p" has an authority that is present but empty.
        parts.authority = text.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    const auto hash = text.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    const auto question = text.find('?');
    if (question != std::string_view::npos) {
        parts.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    parts.path = text;
    return parts;
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string_view in) {
    // Moves segments from in to out, and each pass shortens in, so the loop ends. For "/a/b/../c",
    // out grows to "/a/b", the ".." cuts it to "/a", and the last segment makes "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../") {
            in.remove_prefix(3);
        } else if (in.substr(0, 2) == "./") {
            in.remove_prefix(2);
        } else if (in.substr(0, 3) == "/./") {
            // Only two characters go, so the second slash still starts the next segment.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            const auto slash = out.rfind('/');
            // Drops the last segment with its slash. With nothing left to drop, out stays empty,
            // so "/../a" gives "/a".
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // A leading slash belongs to the segment, so the search starts after it; otherwise the
            // segment would be empty and nothing would be consumed.
            const auto next = in.find('/', in[0] == '/' ? 1 : 0);
            const auto segment = in.substr(0, next);
            out.append(segment);
            in.remove_prefix(segment.size());
        }
    }
    return out;
}

}  // namespace

// Follows RFC 3986 5.2: the first part the reference has, in the order scheme, authority, path,
// decides how much comes from the base.
std::string Url::resolve(std::string_view base, std::string_view reference) {
    const ReferenceParts r = splitReference(reference);
    const ReferenceParts b = splitReference(base);
    std::optional<std::string_view> scheme = r.scheme, authority, query;
    std::string path;
    if (r.scheme) {
        authority = r.authority;
        path = removeDotSegments(r.path);
        query = r.query;
    } else {
        scheme = b.scheme;
        if (r.authority) {
            authority = r.authority;
            path = removeDotSegments(r.path);
            query = r.query;
        } else {
            authority = b.authority;
            if (r.path.empty()) {
                path = std::string(b.path);
                // An empty reference keeps the base's query, while "?y" replaces it and keeps the
                // path.
                query = r.query ? r.query : b.query;
            } else {
                if (r.path.front() == '/') {
                    path = removeDotSegments(r.path);
                } else if (b.authority && b.path.empty()) {
                    // The added slash keeps host and path apart: a base "//h" with the reference
                    // "a" gives "//h/a".
                    path = removeDotSegments("/" + std::string(r.path));
                } else {
                    const auto slash = b.path.rfind('/');
                    // The base's path is kept up to its last slash: "/b/c/d" with "../g" merges to
                    // "/b/c/../g", which becomes "/b/g".
                    std::string merged(slash == std::string_view::npos ? std::string_view() : b.path.substr(0, slash + 1));
                    merged.append(r.path);
                    path = removeDotSegments(merged);
                }
                query = r.query;
            }
        }
    }
    std::string out;
    if (scheme) out.append(*scheme).append(":");
    if (authority) out.append("//").append(*authority);
    out.append(path);
    // Tests presence, not content, so a reference ending in a bare "?" keeps it.
    if (query) out.append("?").append(*query);
    // The base's fragment is never carried over.
    if (r.fragment) out.append("#").append(*r.fragment);
    return out;
}

}  // namespace fnd
