#pragma once
// Whose session the login token is changes on the server as soon as it takes
// a request that changes it (a Switch User; the device properties, which name
// the community and the user to log in as), while the device learns of it
// only when the answer is applied. From the sending of such a request until
// its answer is applied (or dropped, or failed), no change goes out: a
// change goes out only under the identity that made it, before the change
// of session or after it, with the store of the identity then in force.
//
// Thread-safe.
#include <memory>

namespace tq {

class TZCSessionChange {
  public:
    using Hold = std::shared_ptr<void>;
    // Marks one such request under way until the hold is let go.
    static Hold hold();
    // Whether any hold stands.
    static bool underWay();
};

}  // namespace tq
