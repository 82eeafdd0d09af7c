// Virtual functions: a function of the HTTPQuery kind built in memory from a
// REST service's description document (Swagger 2.0) and run by the ordinary
// function runner.
#include <atomic>

#include "core/CredentialPolicy.h"
#include "core/StringExtensions.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Text.h"
#include "foundation/Url.h"
#include "foundation/UserDefaults.h"
#include "net/HttpRequest.h"
#include "statements/TQMFunction.h"

namespace tq {
namespace {

using DescriptionBlock = std::function<void(const fnd::Dictionary& description)>;

// One GET with the login token as bearer, on a serial queue of its own; the
// block gets the reply's object only for a 200 reply.
void fetchSwaggerDescription(const fnd::Url& address, const std::string& token, DescriptionBlock block) {
    auto request = net::HttpRequest::create(address.absoluteString(), "GET");
    request->setHeader("Authorization", "Bearer " + token);
    request->setHeader("Content-Type", "text/plain");
    request->setExecutor(fnd::DispatchQueue::serial("com.tarvexlabs.tq.swaggerDescription"));
    request->onFinished([block = std::move(block)](const net::HttpResponse& response) {
        if (response.body.empty() || response.status != 200) return;
        const fnd::Value parsed = TQMJsonSerialization::parseJsonData(response.body);
        if (!parsed.isDictionary()) return;
        block(parsed.dictionary());
    });
    request->startAsync();
}

// The value under the key when it is an object.
const fnd::Dictionary* objectMember(const fnd::Dictionary& dict, const std::string& key) {
    const auto it = dict.find(key);
    return it != dict.end() && it->second.isDictionary() ? &it->second.dictionary() : nullptr;
}

// The data URL of the path's list reply, or none when the description does
// not serve the path as a list of a referenced definition.
std::optional<std::string> swaggerDataURL(const fnd::Dictionary& description, const std::string& servicePath) {
    const auto host = description.find("host");
    const auto basePath = description.find("basePath");
    if (host == description.end() || !host->second.isString()) return std::nullopt;
    if (basePath == description.end() || !basePath->second.isString()) return std::nullopt;
    const fnd::Dictionary* step = objectMember(description, "paths");
    const std::string path = ext::ensurePrefix(servicePath, "/");
    for (const std::string& key : {path, std::string("get"), std::string("responses"), std::string("200"),
                                   std::string("schema"), std::string("items")}) {
        if (!step) return std::nullopt;
        step = objectMember(*step, key);
    }
    if (!step) return std::nullopt;
    // The referenced definition is not used: rows carry their own "h_type".
    const auto ref = step->find("$ref");
    if (ref == step->end() || !ref->second.isString()) return std::nullopt;
    std::string scheme = "https";
    if (const auto schemes = description.find("schemes");
        schemes != description.end() && schemes->second.isArray() && !schemes->second.array().empty()) {
        bool allStrings = true;
        for (const auto& s : schemes->second.array()) allStrings = allStrings && s.isString();
        if (allStrings) scheme = schemes->second.array().front().string();
    }
    return scheme + "://" + host->second.string() + basePath->second.string() + path;
}

}  // namespace

void TQMFunction::allItemsFromVirtualFunctionPath(const std::string& path, ResultsBlock completion) {
    const std::string prefix = kSwaggerPrefix;
    if (path.compare(0, prefix.size(), prefix) != 0) return;
    allItemsFromSwaggerPath(path.substr(prefix.size()), std::move(completion));
}

void TQMFunction::allItemsFromSwaggerPath(const std::string& servicePath, ResultsBlock completion) {
    const std::string addressText =
        fnd::UserDefaults::standard().stringForKey("swaggerURL").value_or(kDefaultSwaggerURL);
    const auto address = fnd::Url::make(addressText);
    if (!address || address->scheme().empty() || address->host().empty()) return;
    const auto sync = SyncServices::shared();
    const auto token = sync ? sync->loginToken() : std::nullopt;
    if (!token || token->empty()) return;
    if (!credentialsMayGoTo(*address)) return;
    fetchSwaggerDescription(*address, *token, [servicePath, completion](const fnd::Dictionary& description) {
        const auto dataURL = swaggerDataURL(description, servicePath);
        if (!dataURL) return;
        // The result set sends the token to the data URL too: a description
        // naming a host the token may not go to is not run.
        const auto data = fnd::Url::make(*dataURL);
        if (!data || !credentialsMayGoTo(*data)) return;
        const auto store = StoreServices::shared();
        const auto json = TQMJsonSerialization::serializeJsonObjectToString(
            fnd::Value(fnd::Dictionary{{"url", fnd::Value(*dataURL)}}));
        if (!json || !store) return;
        const auto function = std::dynamic_pointer_cast<TQMFunction>(store->itemInstanceForTypeName(kType));
        if (!function) return;
        function->setValueForKey("functionId", fnd::Value(servicePath));
        function->setValueForKey("function", fnd::Value(*json));
        function->setValueForKey("functionType", fnd::Value("/Function/functionType[HTTPQuery]"));
        allItemsFromFunctionItem(function, 1000, std::string(), true, nullptr, true, completion, nullptr);
    });
}

}  // namespace tq
