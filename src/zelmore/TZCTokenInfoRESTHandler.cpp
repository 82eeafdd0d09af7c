#include "zelmore/TZCTokenInfoRESTHandler.h"

#include <string_view>

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace tq {
namespace {

void tokenInfoSyncLog(const std::string& line) {
    TZCSyncEventLogger::sharedInstance().logMessage(line);
}

// Items of the dictionaries whose type has a schema in the store now.
fnd::Array itemInstancesForItemDictionaries(TQMDataManager& store, const fnd::Array& dictionaries) {
    fnd::Array items;
    for (const auto& dict : dictionaries) {
        if (!dict.isDictionary()) continue;
        const std::string type = dict["headers"]["type"].stringValue();
        auto schema = store.itemSchemaByNameForItemType(type);
        if (!schema) {
            TQLog("No schema for item type %@", type);
            continue;
        }
        if (auto item = store.itemInstanceForItemSchema(schema, dict.dictionary(), true, false))
            items.push_back(fnd::Value(item));
    }
    return items;
}

}  // namespace

void TZCTokenInfoRESTHandler::createRequest(net::HttpRequest& request) {
    request.setUrl(urlBase() + "/tz/api/oauth2/tokenInfo");
    auto self = std::static_pointer_cast<TZCTokenInfoRESTHandler>(shared_from_this());
    request.onResponseHeaders([self](const net::HttpResponse& head) { self->statusLine_ = head.statusLine; });
    tokenInfoSyncLog("TokenInfo {request " + std::to_string(callNumber()) + "}");
}

void TZCTokenInfoRESTHandler::processRESTResponse(const fnd::Data& data) {
    const fnd::Value reply =
        fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    fnd::Array items;
    {
        // Written under a Pass: a change of identity after the answer came
        // waits for the writes or finds them not made. Released before the
        // change is announced (the announcement waits for the main queue,
        // which may be waiting for the Pass) and before the login host acts
        // on its state, which may change the identity.
        const auto pass = TZCLoginFence::enter(loginGeneration());
        if (!pass) {
            droppedAsStale();
            return;
        }
        items = applyReply(reply);
    }
    auto changes = TQMChangeNotificationManager::sharedInstance();
    changes->itemsChanged(items);
    changes->broadcastFromSource(std::string("Zelmore"), true);
    const std::size_t communities = reply["communities"].isArray() ? reply["communities"].array().size() : 0;
    tokenInfoSyncLog("TokenInfo {success " + std::to_string(callNumber()) + "} " + std::to_string(communities) +
            " communities");
    if (auto loginHost = TZCLoginRequestHost::shared()) loginHost->actOnState();
}

fnd::Array TZCTokenInfoRESTHandler::applyReply(const fnd::Value& reply) {
    auto loginHost = TZCLoginRequestHost::shared();
    auto& defaults = fnd::UserDefaults::standard();

    const fnd::Value& roles = reply["rolesByCommunity"];
    const fnd::Dictionary rolesDict = roles.isDictionary() ? roles.dictionary() : fnd::Dictionary{};
    if (loginHost) loginHost->setRolesByCommunity(rolesDict);
    defaults.setObject("rolesByCommunity", fnd::Value(rolesDict));
    defaults.synchronize();

    auto store = TQMDataManager::sharedInstance();
    if (reply["schemas"].isArray()) {
        for (const auto& element : reply["schemas"].array()) {
            if (!element.isDictionary()) continue;
            auto schema = std::make_shared<TQMItemSchema>();
            schema->setupWithDict(element);
            // The server's schema, the login's: not kept as the host's own.
            store->storeItemSchema(schema, fnd::Json::write(element).value_or("{}"));
        }
    }

    fnd::Array dictionaries;
    const fnd::Value& systemUser = reply["systemUser"];
    if (systemUser.isDictionary()) {
        dictionaries.push_back(systemUser);
        const std::string userId = systemUser["data"]["userId"].stringValue();
        // The token's user is the credentialed one: while logged in as
        // another user, the effective user's name stays as chosen.
        const auto credentialed = defaults.stringForKey("credentialedUserId");
        const char* key = credentialed && !credentialed->empty() ? "credentialedUserId" : "zelmoreUserName";
        if (!userId.empty() && std::optional<std::string>(userId) != defaults.stringForKey(key)) {
            TQLog("Updating persisted user name to the correctly-cased value of %@", userId);
            defaults.setObject(key, fnd::Value(userId));
            defaults.synchronize();
        }
    }
    if (reply["communities"].isArray()) {
        for (const auto& community : reply["communities"].array()) dictionaries.push_back(community);
    }
    const fnd::Array items = itemInstancesForItemDictionaries(*store, dictionaries);
    // The server's copies, written as every received copy is: one whose row
    // holds a local change not yet sent is left out, inside the write.
    fnd::Array stored;
    if (!store->saveReceivedItems(items, stored))
        TQLogWithFlag(kTQCLogFlagError, "The token information's user and communities were not all stored");
    return items;
}

void TZCTokenInfoRESTHandler::requestFailedAsync(int status,
                                                 const std::optional<fnd::Error>& transportError) {
    if (auto loginHost = TZCLoginRequestHost::shared())
        loginHost->authenticationError(std::to_string(status), statusLine_, loginGeneration());
    tokenInfoSyncLog("TokenInfo {failed " + std::to_string(callNumber()) + "}");
    TZCRestStateHandler::requestFailedAsync(status, transportError);
}

}  // namespace tq
