#pragma once
// What a device receives in its first download of a community: the elements
// of the stream in delivery order, each with the count and weight the client
// will give it. The order matters to the client: the header schema first,
// base types before the types that extend them, then per type an optional
// "prepare" and its items, definitions and application definitions before
// the data that the screens show.
#include <cstdint>
#include <string>
#include <vector>
#include "foundation/Value.h"
#include "syncserver/ServerData.h"
#include "syncserver/ServerSettings.h"

namespace syncserver {

struct StreamElement {
    std::string kind;  // "schema", "item", "prepare", "truncate", ...
    fnd::Value payload;
    std::int64_t count = 1;
    std::int64_t weight = 1;
};

// The number of scalar values anywhere inside a value (keys do not count).
std::int64_t scalarWeight(const fnd::Value& value);

// The initial share of (community, user); with truncateAll it begins by
// truncating every type of the community (after a change of user).
std::vector<StreamElement> initialDelivery(const ServerData& data, const ServerSettings& settings,
                                           const std::string& community, const std::string& user, bool truncateAll);

}  // namespace syncserver
