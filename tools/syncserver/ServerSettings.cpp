/*
 * Copies the values of a parsed server.json over the settings. A scalar that is absent or of
 * another JSON type leaves its field as it was, and a number outside the accepted range is moved
 * into it rather than refused.
 */
#include "syncserver/ServerSettings.h"

#include <algorithm>

namespace syncserver {

void ServerSettings::read(const fnd::Value& serverJson) {
    if (serverJson["clientId"].isString()) clientId = serverJson["clientId"].string();
    if (serverJson["globalCommunity"].isString()) globalCommunity = serverJson["globalCommunity"].string();
    const fnd::Value& s = serverJson["settings"];
    if (s["tokenLifetimeSeconds"].isNumber()) tokenLifetimeSeconds = s["tokenLifetimeSeconds"].doubleValue();
    // Only 400 is taken as an alternative; a 403 in the file, for example, is stored as 401.
    if (s["badPasswordStatus"].isNumber()) badPasswordStatus = s["badPasswordStatus"].intValue() == 400 ? 400 : 401;
    if (s["manifestPollsBeforeRegistered"].isNumber())
        manifestPollsBeforeRegistered = std::max(0, s["manifestPollsBeforeRegistered"].intValue());
    if (s["sendPrepare"].isBoolean()) sendPrepare = s["sendPrepare"].boolValue();
    if (s["sendEom"].isBoolean()) sendEom = s["sendEom"].boolValue();
    // A limit of 0 or below is stored as 1.
    if (s["maxElementsPerResponse"].isNumber())
        maxElementsPerResponse = std::max<std::int64_t>(1, s["maxElementsPerResponse"].integerValue());
    if (s["maxWeightPerResponse"].isNumber())
        maxWeightPerResponse = std::max<std::int64_t>(1, s["maxWeightPerResponse"].integerValue());
    // Unlike the scalars, the list is emptied on each read, so entries of an earlier read never
    // linger.
    schemasWithoutCommunity.clear();
    for (const auto& type : s["schemasWithoutCommunity"].array())
        if (type.isString()) schemasWithoutCommunity.push_back(type.string());
}

}  // namespace syncserver
