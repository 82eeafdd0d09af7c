#pragma once
// Whose session the login token is changes on the server as soon as it takes
// a request that changes it (a Switch User; the device properties, which name
// the community and the user to log in as), while the device learns of it
// only when the answer is applied. A change goes out only under the identity
// that made it, whatever request is on its way, so the two are ordered
// through this one gate, taken atomically:
// - a submit of changes enters only while no change of session is asked or
//   under way, and holds the gate until its answer is applied (or it fails
//   or is dropped);
// - a change of session is asked at once (from then on no submit enters), is
//   sent only once no submit is in flight, and holds the gate until its
//   answer is applied (or it fails or is dropped).
// So a submit the server takes is never taken after a change of session the
// device has not yet applied, and none is sent before it is applied. Only
// requests under one token are ordered: another token is another session
// (a submit of an ended login holds up nothing of the next).
//
// Thread-safe.
#include <functional>
#include <memory>
#include <string>

namespace tq {

class TZCSessionChange {
  public:
    // Stands until the last copy goes.
    using Hold = std::shared_ptr<void>;
    // A submit's entry: empty when a change of session is asked or under way
    // (the submit is then not sent).
    static Hold enterSubmit(const std::string& token);
    // A change of session, asked: no submit enters from now until the hold
    // goes. `sendNow` answers whether no submit is in flight, so it may be
    // sent at once; else `later` runs once the last submit in flight lets go
    // (on that thread), never once the hold is gone.
    static Hold enterChange(const std::string& token, std::function<void()> later, bool& sendNow);
    // Whether a change of the token's session is asked or under way.
    static bool underWay(const std::string& token);
};

}  // namespace tq
