#pragma once
// Named endpoints and the feedback e-mail settings of the community, read
// from the "members" dictionary of the "clientConfig" field of the
// community's environment definition (definition type "community", key
// "environment"). Every answer is nil when a level is missing.
#include <string>

#include "foundation/Value.h"

namespace tq {

class TQKEndpoint {
  public:
    static fnd::Value membersConfig();
    // membersConfig["endpoints"][name]: a URL text or a dictionary of
    // settings, as the caller expects.
    static fnd::Value endPointForName(const std::string& name);
    static fnd::Value feedBackEmailConfig();
};

}  // namespace tq
