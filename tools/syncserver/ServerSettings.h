#pragma once
// What a dataset's server.json sets beside its users and communities. The
// defaults are the ones a dataset gets when it names nothing.
#include <cstdint>
#include <string>
#include <vector>
#include "foundation/Value.h"

namespace syncserver {

struct ServerSettings {
    std::string clientId = "TarvexQuorvelin";
    std::string globalCommunity = "system";
    double tokenLifetimeSeconds = 0;  // 0: tokens do not expire
    int badPasswordStatus = 401;      // 401 or 400 for a wrong user name or password
    int manifestPollsBeforeRegistered = 1;
    bool sendPrepare = true;
    bool sendEom = true;  // end every stream with {"eom": true} before "]"
    // The server's own limits per getItems response, below the client's.
    std::int64_t maxElementsPerResponse = 5000;
    std::int64_t maxWeightPerResponse = 250000;
    // Types whose schemas a download sends without "community", as a server
    // may: the client then names their tables for its own community.
    std::vector<std::string> schemasWithoutCommunity;

    // Reads the members it knows of server.json's top level and "settings".
    void read(const fnd::Value& serverJson);
};

}  // namespace syncserver
