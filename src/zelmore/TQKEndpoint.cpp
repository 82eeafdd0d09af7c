/*
 * Reads community settings out of the environment definition, which is looked up again on each
 * call. membersConfig() walks down to the "members" dictionary and the other two methods index
 * into its answer.
 */
#include "zelmore/TQKEndpoint.h"

#include "datamodel/TQMDefinition.h"
#include "store/TQMDataManager.h"

namespace tq {

fnd::Value TQKEndpoint::membersConfig() {
    auto environment = TQMDataManager::sharedInstance()->definitionOfType("community", "environment");
    if (!environment) return {};
    const fnd::Value clientConfig = environment->valueForKey("clientConfig");
    if (!clientConfig.isDictionary()) return {};
    const fnd::Value& members = clientConfig["members"];
    // A "members" entry of another type, such as a text, counts as missing.
    return members.isDictionary() ? members : fnd::Value();
}

fnd::Value TQKEndpoint::endPointForName(const std::string& name) {
    const fnd::Value members = membersConfig();
    const fnd::Value& endpoints = members["endpoints"];
    if (!endpoints.isDictionary()) return {};
    return endpoints[name];
}

fnd::Value TQKEndpoint::feedBackEmailConfig() {
    return membersConfig()["feedBackEmail"];
}

}  // namespace tq
