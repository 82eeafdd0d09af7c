#include "deviceservices/TQCCallManager.h"

#include "core/StringHelpers.h"
#include "device/UrlOpener.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Url.h"

namespace tq {

TQCCallManager& TQCCallManager::sharedInstance() {
    // Never destroyed: the dispatch pool's threads outlive main().
    static TQCCallManager& manager = *new TQCCallManager();
    return manager;
}

void TQCCallManager::directCallWithNumber(const std::optional<std::string>& number) {
    if (!number || !doesMatchRegStringExp(*number, "\\+?[0-9() .-]+")) return;
    // Tried in this order; the first the device can open places the call.
    for (const char* scheme : {"avaya-flare-call:", "flare-call:", "facetime:"}) {
        const auto url = fnd::Url::make(fnd::percentEscape(std::string(scheme) + *number));
        if (!url) continue;
        auto& opener = dev::UrlOpener::shared();
        if (opener.canOpen(*url)) {
            opener.open(*url);
            return;
        }
    }
}

}  // namespace tq
