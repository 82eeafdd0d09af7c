// The sync server's base address and the query strings of online requests.
#include <cstring>

#include "core/StringHelpers.h"
#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"
#include "foundation/UserDefaults.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq {

// Returns the cached address, or builds it from the two settings and caches it; empty while either
// is missing. Once cached, later changes to the settings have no effect as long as serverURL_
// stays filled.
std::string TQMDataManager::retrieveServerURL() {
    {
        // This lock ends with the block, so the settings are read without holding it.
        std::lock_guard lock(stateMutex_);
        if (!serverURL_.empty()) return serverURL_;
    }
    auto& defaults = fnd::UserDefaults::standard();
    const fnd::Value hostSetting = defaults.objectForKey("zelmoreServerHost");
    const fnd::Value portSetting = defaults.objectForKey("zelmoreServerPort");
    std::string host = hostSetting.isNilOrNull() ? std::string() : hostSetting.stringValue();
    const std::string port = portSetting.isNilOrNull() ? std::string() : portSetting.stringValue();
    // Nothing cached yet, so a setting made later is still seen.
    if (host.empty() || port.empty()) return {};
    // Plain http only by explicit choice: the token and the data travel over it.
    const bool plain = fnd::text::hasPrefixIgnoringCase(host, "http://");
    if (const auto cut = host.find("//"); cut != std::string::npos) host = host.substr(cut + 2);
    const std::string url = fnd::formatPrintf(plain ? "http://%@:%@" : "https://%@:%@",
                                              {fnd::Value(host), fnd::Value(port)});
    std::lock_guard lock(stateMutex_);
    // Another thread may have filled the cache since the first check; its value is kept, so
    // callers agree on one address.
    if (serverURL_.empty()) serverURL_ = url;
    return serverURL_;
}

// Handles text, dictionaries and query filters; a value of another kind is left out of the query.
std::string TQMDataManager::constructURLStringWithParams(const fnd::Dictionary& params) const {
    std::string query;
    const auto append = [&query](const std::string& key, const std::string& encodedValue) {
        query += fnd::formatPrintf("&%@=%@", {fnd::Value(key), fnd::Value(encodedValue)});
    };
    for (const auto& [key, value] : params) {
        if (value.isString()) {
            append(urlencodeString(key), urlencodeString(value.string()));
        } else if (value.isDictionary()) {
            const std::string object =
                fnd::formatPrintf("{%@}", {fnd::Value(constructURLStringForDictionaryObject(value.dictionary()))});
            append(urlencodeString(key), urlencodeString(object));
        } else if (const auto queryFilter = value.objectAs<TQMQueryFilter>()) {
            const auto filters = queryFilter->allFilters();
            if (filters.empty()) continue;
            std::string members;
            for (const auto& filter : filters) {
                if (!members.empty()) members += ",";
                // The pairs of all filters go into one object, separated by commas, not into an
                // array of objects.
                members += constructURLStringForDictionaryObject(filter->kvPairFromFilter());
            }
            const std::string object = fnd::formatPrintf("{%@}", {fnd::Value(members)});
            // The parameter is named "filters" whatever key the query filter had in `params`.
            query += fnd::formatPrintf("&filters=%@", {fnd::Value(urlencodeString(object))});
        }
    }
    // Each parameter was added with a leading "&", so the first one is dropped. The empty case is
    // kept apart because substr(1) on an empty string throws.
    return query.empty() ? query : query.substr(1);
}

// Gives the members without braces, so the caller can join several results before wrapping them.
// Values are written as quoted text through stringValue(), whatever their type.
std::string TQMDataManager::constructURLStringForDictionaryObject(const fnd::Dictionary& dict) const {
    std::string text;
    for (const auto& [key, value] : dict) {
        if (!text.empty()) text += ",";
        text += "\"" + jsonEscapedString(key) + "\":\"" + jsonEscapedString(value.stringValue()) + "\"";
    }
    return text;
}

std::string TQMDataManager::urlencodeString(const std::string& text) {
    // The length comes from strlen, so encoding stops at the first NUL byte in the text.
    return fnd::urlEncodeForm(std::string_view(text.c_str(), std::strlen(text.c_str())));
}

std::shared_ptr<fnd::Bundle> TQMDataManager::TPKBundle() { return fnd::Bundle::framework(); }

}  // namespace tq
