#include "store/TQMDataSharingController.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/StringHelpers.h"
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
#include "foundation/Uuid.h"
#include "store/TQMDataManager.h"
#include "store/TQMZelmoreEvent.h"

namespace tq {
namespace {

std::mutex& baseIdentifierMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& baseIdentifierValue() {
    // Never destroyed: the library's threads may use it past the end of main.
    static std::string& identifier = *new std::string("com.tarvexlabs.tq.apps");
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

using Reason = TQMDataSharingController::Refusal::Reason;

// A text header of the item; "" when unset or no text.
std::string headerText(const TQMItem& item, const char* key) {
    const fnd::Value value = item.header()->valueForKey(key);
    return value.isString() ? value.string() : std::string();
}

// What the schema says of the type that keeps it from another application:
// the kind as a short text, or nothing when items of the type may be shared.
std::optional<std::string> protectedKind(const TQMItemSchema& schema) {
    if (schema.isBlock()) return std::string("block");
    if (schema.isClientComposite()) return std::string("client composite");
    if (schema.dimension()) return std::string("dimension");
    if (isCaseInsensitiveEqualToAnyString(
            schema.category(), {"config", "system", "enumeration", "dimension", "reference", "composite"}))
        return "category " + schema.category();
    constexpr unsigned kClientWrites = TQMItemSchema::kCreate | TQMItemSchema::kUpdate | TQMItemSchema::kSave;
    if ((schema.supportedOperations() & kClientWrites) == 0) return std::string("written by the server only");
    // The store takes the signed-in user and the user's rights from these
    // types by name, whatever category the server gives them.
    if (isEqualToAnyString(schema.type(), {"User", "SystemUser", "Position", "Role"}))
        return std::string("user identity and rights");
    return std::nullopt;
}

// The stored copies an item would replace: the row writer matches both its
// client id and its server id.
fnd::Array storedCopiesOf(TQMDataManager& store, const std::string& type, const TQMItem& item) {
    std::vector<std::string> ids;
    for (const char* key : {"clientId", "id"})
        if (const std::string id = headerText(item, key); !id.empty()) ids.push_back(id);
    return store.itemsOfType(type, ids, false).value_or(fnd::Array{});
}

// What each received item is checked against: the signed-in community and
// user, and the client ids whose local changes wait to be sent.
struct Receiver {
    TQMDataManager& store;
    std::string community;
    std::optional<std::string> userName, loginId;
    std::set<std::string> awaitingSubmit;

    bool isCommunityUser(const std::string& userId) const {
        // The rule of every identity comparison: ASCII letter case aside
        // and nothing else, so that two users the server holds apart are
        // never taken for one.
        if (TQMDataSharingController::isSignedInName(userName, userId) ||
            TQMDataSharingController::isSignedInName(loginId, userId))
            return true;
        const auto user = store.itemOfType("User", userId, false);
        return user && user->valueForKey("userId").stringValue() == userId;
    }

    // Nothing when the item may be taken.
    std::optional<std::pair<Reason, std::string>> refusalFor(const TQMItem& item) const {
        const auto schema = item.itemSchema();
        if (!schema) return std::pair{Reason::UnknownType, std::string("no schema of the type")};
        if (const auto kind = protectedKind(*schema))
            return std::pair{Reason::ProtectedType, "the type is not shared (" + *kind + ")"};
        const std::string named = headerText(item, "community");
        if (!TQMDataSharingController::isSignedInName(community, named))
            return std::pair{Reason::OtherCommunity,
                             named.empty() ? "it names no community" : "it names the community " + named};
        const auto unsent =
            std::pair{Reason::UnsentLocalChanges, std::string("the stored item has changes not yet sent")};
        if (awaitingSubmit.count(headerText(item, "clientId")) != 0) return unsent;
        const std::string creator = headerText(item, "createdBy");
        bool creatorKnown = false;
        for (const auto& value : storedCopiesOf(store, schema->type(), item)) {
            const auto stored = value.objectAs<TQMItem>();
            if (!stored) continue;
            if (awaitingSubmit.count(stored->header()->clientId()) != 0) return unsent;
            const std::string storedCreator = headerText(*stored, "createdBy");
            if (creator.empty() || storedCreator.empty()) continue;
            if (creator != storedCreator)
                return std::pair{Reason::CreatorChanged,
                                 "it names the creator " + creator + ", the stored item " + storedCreator};
            creatorKnown = true;
        }
        if (!creator.empty() && !creatorKnown && !isCommunityUser(creator))
            return std::pair{Reason::OtherCreator, "its creator " + creator + " is no user of " + community};
        return std::nullopt;
    }
};

// Verify events that have the server send its own copy of every taken item
// at the next sync. The server confirms a reported revision that matches its
// copy ("Any", for none, matches every one), and a share can claim any
// revision, the stored copy's included; so each event reports a revision no
// server copy has. The events name the stored copies an item replaces by
// their own ids, since the share's ids are the sender's word too (a share
// naming only the client id would otherwise be verified by no server id).
TQMVerifyEventRows verifyRowsReplacing(TQMDataManager& store, const fnd::Array& items) {
    const fnd::Value unmatched("shared-" + fnd::Uuid::make());
    const auto valueOrNull = [](const std::string& text) {
        return text.empty() ? fnd::Value::null() : fnd::Value(text);
    };
    TQMVerifyEventRows rows;
    for (const auto& value : items) {
        const auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        const auto schema = item->itemSchema();
        const std::string type = schema ? schema->type() : headerText(*item, "type");
        const std::string clientId = headerText(*item, "clientId"), id = headerText(*item, "id");
        bool replaces = false;
        for (const auto& storedValue : storedCopiesOf(store, type, *item)) {
            const auto stored = storedValue.objectAs<TQMItem>();
            if (!stored) continue;
            const std::string storedId = headerText(*stored, "id");
            rows.push_back({fnd::Value(type), valueOrNull(headerText(*stored, "clientId")),
                            valueOrNull(storedId.empty() ? id : storedId), unmatched});
            replaces = true;
        }
        if (!replaces) rows.push_back({fnd::Value(type), valueOrNull(clientId), valueOrNull(id), unmatched});
    }
    return rows;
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

bool TQMDataSharingController::isSignedInName(const std::optional<std::string>& signedIn,
                                              const std::optional<std::string>& named) {
    return signedIn && named && fnd::text::equalsIgnoringAsciiCase(*signedIn, *named);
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
    if (lower.find("tst") != std::string::npos || identifier.find("dev") != std::string::npos)
        return stage("dev");
    if (lower.find("prod") != std::string::npos) return stage("prod");
    return base;
}

std::string TQMDataSharingController::sendPasteboardDataURLForParamDict(
    const fnd::Dictionary& params, const std::string& pasteBoardName,
    const std::optional<std::string>& appAxisId) {
    fnd::Dictionary all = params;
    const auto userName = fnd::UserDefaults::standard().stringForKey("zelmoreUserName");
    const auto sync = SyncServices::shared();
    const auto community = sync ? sync->communityName() : std::nullopt;
    if (userName)
        all["zelmoreUserName"] = *userName;
    else
        all.erase("zelmoreUserName");
    if (community)
        all["zelmoreServerCommunityName"] = *community;
    else
        all.erase("zelmoreServerCommunityName");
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
    const std::string name = pasteboard ? pasteboard->name() : std::string();
    const std::string type = retrieveUniqueAppURLString(appAxisId);
    const std::string url = sendPasteboardDataURLForParamDict(params, name, appAxisId);
    if (!pasteboard || !pasteboard->setData(toItemsJson(items), type)) {
        if (pasteboard) dev::Pasteboard::remove(name);
        if (completion)
            completion(url, false, sharingError(500, "The items could not be put on the pasteboard:", name));
        return;
    }
    pasteboard->setPersistent(true);
    const auto parsed = fnd::Url::make(url);
    if (parsed && dev::UrlOpener::shared().canOpen(*parsed)) {
        if (completion) completion(url, true, std::nullopt);
        return;
    }
    clearSharedPasteboard(*pasteboard, type);
    if (completion)
        completion(url, false, sharingError(100, "No application was found to handle the url:", url));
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

TQMDataSharingController::Refusals TQMDataSharingController::receivePasteboardDataURL(
    const std::string& url, const ReceiveHandler& completion) {
    const auto parsed = fnd::Url::make(url);
    const std::string name = parsed ? parsed->fragment() : std::string();
    const fnd::Dictionary params = convertURLToDict(url);
    const auto axis = params.find("appAxisId");
    const std::string type =
        retrieveUniqueAppURLString(axis != params.end() ? axis->second.stringValue() : "");
    const auto pasteboard = name.empty() ? nullptr : dev::Pasteboard::find(name);
    if (!pasteboard) {
        if (completion)
            completion(
                params, {},
                sharingError(200,
                             "Launching the application this way is not yet suppoprted.  Input Vars:", name));
        return {};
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
    const bool sameOwner = sync && isSignedInName(sync->zelmoreUserName(), sentUser) &&
                           isSignedInName(sync->communityName(), sentCommunity);
    if (!sameOwner) {
        clearSharedPasteboard(*pasteboard, type);
        if (completion)
            completion(params, {},
                       sharingError(400, "Shared data belongs to another user or community:",
                                    sentUser.value_or("") + "/" + sentCommunity.value_or("")));
        return {};
    }
    // The names change at once at a login or a choice, the store only at the
    // server's answer: a share waits (its pasteboard kept) until the store
    // in place is the named identity's. The store is told by its generation
    // read first, so a change of hands after the check writes nothing.
    const auto store = TQMDataManager::sharedInstance();
    const std::uint64_t generation = store->openGeneration();
    if (const auto why = sync->whyStoreIsNotSignedInIdentitys(store->storeOwner())) {
        if (completion)
            completion(params, {}, sharingError(800, "The shared data cannot be taken yet:", *why));
        return {};
    }
    if (!data || data->empty()) {
        clearSharedPasteboard(*pasteboard, type);
        if (completion)
            completion(params, {}, sharingError(300, "No data found on pasteboard with name:", name));
        return {};
    }
    const fnd::Value parsedItems = TQMJsonSerialization::parseJsonData(*data);
    if (parsedItems.array().size() > kMaxSharedItems) {
        clearSharedPasteboard(*pasteboard, type);
        if (completion)
            completion(params, {},
                       sharingError(700, "The shared data holds too many items:",
                                    std::to_string(parsedItems.array().size()) + " items on " + name));
        return {};
    }
    // A shared copy may not replace a change still to send: without the list
    // of those the share waits, its pasteboard kept, as for a store not ready.
    const auto awaiting = store->incompleteEventsOfTypeOrFailure(TQMZelmoreEvent::kSubmit);
    if (!awaiting) {
        if (completion)
            completion(params, {},
                       sharingError(800, "The shared data cannot be taken yet:",
                                    "the changes still to send could not be read"));
        return {};
    }
    Receiver receiver{*store, *sentCommunity, sync->zelmoreUserName(), sync->credentialedUserId(), {}};
    for (const auto& [clientId, event] : *awaiting) receiver.awaitingSubmit.insert(clientId);
    fnd::Array accepted;
    Refusals refused;
    const auto refuse = [&refused](std::string itemType, std::string clientId, Reason reason,
                                   std::string why) {
        TQLog("Refusing shared item of type %@: %@", itemType, why);
        refused.push_back({std::move(itemType), std::move(clientId), reason, std::move(why)});
    };
    for (const auto& element : parsedItems.array()) {
        const fnd::Value headers = element.isDictionary() ? element["headers"] : fnd::Value();
        const std::string itemType = headers["type"].isString() ? headers["type"].string() : std::string();
        const std::string clientId =
            headers["clientId"].isString() ? headers["clientId"].string() : std::string();
        const fnd::Array made =
            element.isDictionary() ? store->itemInstancesForItemDictionaries({element}) : fnd::Array{};
        const auto item = made.empty() ? nullptr : made.front().objectAs<TQMItem>();
        if (!item) {
            refuse(itemType, clientId, Reason::UnknownType, "no schema of the type");
            continue;
        }
        if (const auto refusal = receiver.refusalFor(*item)) {
            refuse(itemType, clientId, refusal->first, refusal->second);
            continue;
        }
        accepted.push_back(made.front());
    }
    fnd::Array stored;
    if (!accepted.empty()) {
        // Read before the save replaces the stored copies, item by item.
        std::map<const TQMItem*, TQMVerifyEventRows> verifyRowsOf;
        for (const auto& value : accepted)
            verifyRowsOf[value.objectAs<TQMItem>().get()] = verifyRowsReplacing(*store, {value});
        // Stored as received items are: the transaction that writes leaves
        // out an item whose stored copy took a local change after the check
        // above (removeItemsPendingSubmit), so that change stands. Each
        // page's rows go with the verify events of the items it wrote, in
        // its transaction. The pasteboard holds the only copy of the items
        // until every page is written; a share taken again later writes
        // them again.
        const auto verifyRowsOfWritten = [&verifyRowsOf](const fnd::Array& written) {
            TQMVerifyEventRows rows;
            for (const auto& value : written) {
                const auto found = verifyRowsOf.find(value.objectAs<TQMItem>().get());
                if (found != verifyRowsOf.end())
                    rows.insert(rows.end(), found->second.begin(), found->second.end());
            }
            return rows;
        };
        const bool saved = store->saveSharedItems(accepted, generation, verifyRowsOfWritten, stored);
        std::set<const TQMItem*> written;
        for (const auto& value : stored) written.insert(value.objectAs<TQMItem>().get());
        for (const auto& value : accepted) {
            const auto item = value.objectAs<TQMItem>();
            if (saved && written.count(item.get()) == 0)
                refuse(headerText(*item, "type"), headerText(*item, "clientId"), Reason::UnsentLocalChanges,
                       "the stored item has changes not yet sent");
        }
        if (!saved) {
            if (completion)
                completion(params, {}, sharingError(600, "The shared items could not be stored:", name));
            return refused;
        }
    }
    clearSharedPasteboard(*pasteboard, type);
    if (completion) completion(params, stored, std::nullopt);
    return refused;
}

}  // namespace tq
