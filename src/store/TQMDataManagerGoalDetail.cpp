// The goal detail form: one item fetched by identifier from the community's
// "goalDetail" endpoint and built without being stored.
#include <cctype>

#include "core/CredentialPolicy.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "foundation/DispatchQueue.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"
#include "foundation/Url.h"
#include "net/HttpRequest.h"
#include "store/TQMDataManager.h"

namespace tq {
namespace {

// RFC 3986 unreserved characters stay; everything else, "/" included, is
// escaped, so the identifier stays one path segment.
std::string goalDetailPathSegment(const std::string& identifier) {
    static constexpr const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : identifier) {
        // Widened as unsigned because a plain char may be signed: a UTF-8 byte such as 0xC3 would
        // otherwise be negative, and the shift below would index before the start of kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (fnd::text::isAsciiAlphanumeric(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            // High four bits first, then the low four: "/" is 0x2F, giving kHex[2] and kHex[15],
            // so "%2F".
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// Null when the reply is not a filled dictionary, has no text under headers.type, or names a type
// without a known schema.
std::shared_ptr<TQMItem> goalDetailItemFromReply(const fnd::Data& body) {
    const fnd::Value reply = TQMJsonSerialization::parseJsonData(body);
    if (!reply.isDictionary() || reply.dictionary().empty()) return nullptr;
    const fnd::Value& headers = reply["headers"];
    if (!headers.isDictionary() || !headers["type"].isString()) return nullptr;
    const auto store = TQMDataManager::sharedInstance();
    const auto schema = store->itemSchemaByNameForItemType(headers["type"].string());
    if (!schema) return nullptr;
    // The whole reply is passed, headers included, with block conversion on and the case check
    // off. The result may be an instance of the class registered for the type.
    return store->itemInstanceForItemSchema(schema, reply.dictionary(), true, false);
}

}  // namespace

// The completion runs on the main queue, and only after a 200 reply with a body; its item is null
// when none could be built from that body. On every other path it is not called, so a caller must
// not count on hearing back.
void TQMDataManager::fetchGoalDetailForm(const std::string& identifier,
                                         std::function<void(const std::shared_ptr<TQMItem>& item)> completion) {
    const auto sync = SyncServices::shared();
    const auto endpoint = sync ? sync->endPointForName("goalDetail") : std::nullopt;
    if (!endpoint) return;
    const auto url = fnd::Url::make(*endpoint + "/" + goalDetailPathSegment(identifier));
    if (!url || url->scheme().empty()) return;
    const auto token = sync->loginToken();
    if (!token || token->empty()) return;
    // Checked against the very URL the request is made from, and before the Authorization header
    // is set, so a refused destination never receives the token.
    if (!credentialsMayGoTo(*url)) return;
    auto request = net::HttpRequest::create(url->absoluteString(), "GET");
    request->setHeader("Authorization", "Bearer " + *token);
    request->setHeader("Content-Type", "text/plain");
    request->setExecutor(fnd::DispatchQueue::serial("com.tarvexlabs.tq.goalDetail"));
    request->onFinished([completion = std::move(completion)](const net::HttpResponse& response) {
        if (response.body.empty() || response.status != 200) return;
        auto item = goalDetailItemFromReply(response.body);
        if (completion) fnd::DispatchQueue::main()->async([completion, item] { completion(item); });
    });
    request->startAsync();
}

}  // namespace tq
