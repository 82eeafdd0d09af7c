// Addresses and cookies as a server sends them. The bytes are split at the
// first newline: the first part is read as a URL and as a base, the rest as
// a reference to resolve against it and as a Set-Cookie field. Nothing may
// crash; a resolved reference never grows a dot segment back; and the Cookie
// field the store sends back never holds a control character but a tab, so
// no byte of a server's can end the field early.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/Url.h"
#include "net/CookieStore.h"
#include "net/HttpHeaders.h"

namespace {

bool hasControlCharacter(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto newline = text.find('\n');
    const std::string_view first = text.substr(0, newline);
    const std::string_view rest = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

    if (const auto url = fnd::Url::make(first)) {
        (void)url->path();
        (void)url->queryItems();
        (void)url->lastPathComponent();
    }
    // A path reference resolved against a base of this host keeps the host,
    // and its path holds no "." or ".." segment.
    const std::string origin = "https://sync.example.test";
    const std::string_view reference = rest.substr(0, rest.find_first_of("?#"));
    if (reference.find(':') == std::string_view::npos && reference.substr(0, 2) != "//") {
        const std::string resolved = fnd::Url::resolve(origin + "/a/b/c?q", reference);
        if (resolved.compare(0, origin.size(), origin) != 0) std::abort();
        const std::string path = resolved.substr(origin.size()) + "/";
        for (const std::string_view dot : {"/./", "/../"})
            if (path.find(dot) != std::string::npos) std::abort();
    }
    (void)fnd::Url::resolve(first, rest);

    auto& store = net::CookieStore::shared();
    store.clear();
    net::HttpHeaders headers;
    headers.add("Set-Cookie", std::string(rest));
    store.storeFromResponse(origin + "/", headers);
    store.setCookie(std::string(first), std::string(rest), "", origin + "/");
    if (hasControlCharacter(store.cookieHeader(origin + "/"))) std::abort();
    return 0;
}
