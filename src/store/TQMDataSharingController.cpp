#include "store/TQMDataSharingController.h"

#include <mutex>

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/ItemArrayHelpers.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "device/Pasteboard.h"
#include "device/UrlOpener.h"
#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"
#include "foundation/Url.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataManager.h"

namespace tq {
namespace {

std::mutex& baseIdentifierMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& baseIdentifierValue() {
    static std::string identifier = "com.tarvexlabs.tq.apps";
    return identifier;
}

std::string localizedSharingText(const std::string& english) {
    const auto bundle = fnd::Bundle::main();
    return bundle ? bundle->localizedString(english) : english;
}

fnd::Error sharingError(long long code, const std::string& english, const std::string& detail) {
    return fnd::Error::withDescription(
        TQMDataSharingController::kErrorDomain, code,
        fnd::formatPrintf("%@ %@", {fnd::Value(localizedSharingText(english)), fnd::Value(detail)}));
}

// Empties the pasteboard's data of the type and lets it go with the session,
// so shared items are taken at most once.
void clearSharedPasteboard(dev::Pasteboard& pasteboard, const std::string& type) {
    pasteboard.setData(fnd::Data{}, type);
    pasteboard.setPersistent(false);
}

// Types that carry rights, identities or configuration: another application
// must not be able to set them.
bool isRefusedSharedItem(const TQMItem& item) {
    static const char* const kRefusedTypes[] = {"Role",      "User",         "SystemUser", "Position",
                                                "Community", "ContextEntry", "Function",   "Definition"};
    const auto schema = item.itemSchema();
    if (!schema) return true;
    for (const char* type : kRefusedTypes)
        if (schema->type() == type) return true;
    return schema->category() == "config" || schema->category() == "block";
}

std::string formDecodedPart(const std::string& text) {
    std::string plus = text;
    for (char& c : plus)
        if (c == '+') c = ' ';
    return fnd::percentDecode(plus).value_or(plus);
}

}  // namespace

void TQMDataSharingController::setBaseIdentifier(std::string identifier) {
    std::lock_guard lock(baseIdentifierMutex());
    baseIdentifierValue() = std::move(identifier);
}

std::string TQMDataSharingController::baseIdentifier() {
    std::lock_guard lock(baseIdentifierMutex());
    return baseIdentifierValue();
}

std::string TQMDataSharingController::retrieveUniqueAppURLString(const std::string& appAxisId) {
    const std::string base = baseIdentifier();
    const auto bundle = fnd::Bundle::main();
    const std::string identifier = bundle ? bundle->bundleIdentifier() : std::string();
    const std::string lower = fnd::text::lowercase(identifier);
    const auto stage = [&](const char* suffix) {
        return fnd::formatPrintf("%@.%@", {fnd::Value(base), fnd::Value(appAxisId + suffix)});
    };
    if (lower.find("qa") != std::string::npos) return stage("qa");
    // "dev" is matched as written: an upper-case "DEV" is no dev build.
    if (lower.find("tst") != std::string::npos || identifier.find("dev") != std::string::npos) return stage("dev");
    if (lower.find("prod") != std::string::npos) return stage("prod");
    return base;
}

std::string TQMDataSharingController::sendPasteboardDataURLForParamDict(const fnd::Dictionary& params,
                                                                        const std::string& pasteBoardName,
                                                                        const std::optional<std::string>& appAxisId) {
    fnd::Dictionary all = params;
    const auto userName = fnd::UserDefaults::standard().stringForKey("zelmoreUserName");
    const auto sync = SyncServices::shared();
    const auto community = sync ? sync->communityName() : std::nullopt;
    if (userName) all["zelmoreUserName"] = *userName; else all.erase("zelmoreUserName");
    if (community) all["zelmoreServerCommunityName"] = *community; else all.erase("zelmoreServerCommunityName");
    std::string query;
    const auto append = [&query](const std::string& key, const std::string& value) {
        query += fnd::formatPrintf("&%@=%@", {fnd::Value(TQMDataManager::urlencodeString(key)),
                                              fnd::Value(TQMDataManager::urlencodeString(value))});
    };
    for (const auto& [key, value] : all) append(key, value.stringValue());
    if (appAxisId) append("appAxisId", *appAxisId);
    if (!query.empty()) query.erase(0, 1);
    return fnd::formatPrintf("%@://?%@#%@", {fnd::Value(retrieveUniqueAppURLString(appAxisId.value_or(""))),
                                             fnd::Value(query), fnd::Value(pasteBoardName)});
}

void TQMDataSharingController::sendDataToApplicationWithParamDict(const fnd::Dictionary& params,
                                                                  const fnd::Array& items,
                                                                  const std::string& appAxisId,
                                                                  const SendHandler& completion) {
    const auto pasteboard = dev::Pasteboard::withUniqueName();
    pasteboard->setPersistent(true);
    const std::string type = retrieveUniqueAppURLString(appAxisId);
    pasteboard->setData(toItemsJson(items), type);
    const std::string url = sendPasteboardDataURLForParamDict(params, pasteboard->name(), appAxisId);
    const auto parsed = fnd::Url::make(url);
    if (parsed && dev::UrlOpener::shared().canOpen(*parsed)) {
        if (completion) completion(url, true, std::nullopt);
        return;
    }
    clearSharedPasteboard(*pasteboard, type);
    if (completion) completion(url, false, sharingError(100, "No application was found to handle the url:", url));
}

fnd::Dictionary TQMDataSharingController::convertURLToDict(const std::string& url) {
    fnd::Dictionary dict;
    const auto parsed = fnd::Url::make(url);
    if (!parsed) return dict;
    // Split before decoding, so an encoded "&" or "=" stays inside its value.
    for (const auto& piece : fnd::text::components(parsed->query(), "&")) {
        const auto parts = fnd::text::components(piece, "=");
        if (parts.size() < 2) continue;
        dict[formDecodedPart(parts[0])] = formDecodedPart(parts[1]);
    }
    return dict;
}

void TQMDataSharingController::receivePasteboardDataURL(const std::string& url, const ReceiveHandler& completion) {
    const auto parsed = fnd::Url::make(url);
    const std::string name = parsed ? parsed->fragment() : std::string();
    const fnd::Dictionary params = convertURLToDict(url);
    const auto axis = params.find("appAxisId");
    const std::string type = retrieveUniqueAppURLString(axis != params.end() ? axis->second.stringValue() : "");
    const auto pasteboard = name.empty() ? nullptr : dev::Pasteboard::find(name);
    if (!pasteboard) {
        if (completion)
            completion(params, {},
                       sharingError(200, "Launching the application this way is not yet suppoprted.  Input Vars:",
                                    name));
        return;
    }
    const auto data = pasteboard->data(type);
    // Data handed over by another application is only taken for the user and
    // community signed in here.
    const auto sync = SyncServices::shared();
    const auto sentValue = [&params](const char* key) {
        const auto it = params.find(key);
        return it != params.end() ? std::optional<std::string>(it->second.stringValue()) : std::nullopt;
    };
    const auto sentUser = sentValue("zelmoreUserName");
    const auto sentCommunity = sentValue("zelmoreServerCommunityName");
    const bool sameOwner = sync && sentUser && sentCommunity && sync->zelmoreUserName() == sentUser &&
                           sync->communityName() == sentCommunity;
    if (!sameOwner) {
        clearSharedPasteboard(*pasteboard, type);
        if (completion)
            completion(params, {},
                       sharingError(400, "Shared data belongs to another user or community:",
                                    sentUser.value_or("") + "/" + sentCommunity.value_or("")));
        return;
    }
    if (!data || data->empty()) {
        clearSharedPasteboard(*pasteboard, type);
        if (completion) completion(params, {}, sharingError(300, "No data found on pasteboard with name:", name));
        return;
    }
    const auto store = TQMDataManager::sharedInstance();
    const fnd::Value parsedItems = TQMJsonSerialization::parseJsonData(*data);
    fnd::Array accepted;
    if (parsedItems.isArray()) {
        for (const auto& value : store->itemInstancesForItemDictionaries(parsedItems.array())) {
            const auto item = value.objectAs<TQMItem>();
            if (!item) continue;
            if (isRefusedSharedItem(*item)) {
                TQLog("Refusing shared item of type %@", item->itemSchema() ? item->itemSchema()->type() : "");
                continue;
            }
            accepted.push_back(value);
        }
    }
    if (!accepted.empty()) {
        store->saveItemsFromArray(accepted);
        store->openVerifyEvents(accepted);
    }
    clearSharedPasteboard(*pasteboard, type);
    if (completion) completion(params, accepted, std::nullopt);
}

}  // namespace tq
