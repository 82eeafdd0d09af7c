#pragma once
// What a dataset's server.json sets beside its users and communities. The
// defaults are the ones a dataset gets when it names nothing.
#include <string>
#include "foundation/Value.h"

namespace syncserver {

struct ServerSettings {
    std::string clientId = "TarvexQuorvelin";
    std::string globalCommunity = "system";
    double tokenLifetimeSeconds = 0;  // 0: tokens do not expire
    int badPasswordStatus = 401;      // 401 or 400 for a wrong user name or password
    int manifestPollsBeforeRegistered = 1;
    bool sendPrepare = true;

    // Reads the members it knows of server.json's top level and "settings".
    void read(const fnd::Value& serverJson);
};

}  // namespace syncserver
