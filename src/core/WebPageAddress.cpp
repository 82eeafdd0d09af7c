/*
 * Decides by scheme and host whether an address counts as a web page, and logs refusals. Text is
 * parsed first; text that does not parse is no web page.
 */
#include "core/WebPageAddress.h"

#include "core/TQCLog.h"
#include "foundation/Text.h"

namespace tq {

bool isWebPageAddress(const fnd::Url& url) {
    // Lowercased so that "HTTPS" passes the exact comparison below.
    const std::string scheme = fnd::text::asciiLowercase(url.scheme());
    return (scheme == "http" || scheme == "https") && !url.host().empty();
}

bool isWebPageAddress(const std::string& address) {
    const auto url = fnd::Url::make(address);
    return url && isWebPageAddress(*url);
}

void logRefusedWebPageAddress(const std::string& what, const std::string& address) {
    const auto url = fnd::Url::make(address);
    const std::string scheme = url ? url->scheme() + ":" : std::string("an unparsable address");
    TQLogWithFlag(kTQCLogFlagWarning, "Refusing to open a non-web address in %@: %@", what, scheme);
}

}  // namespace tq
