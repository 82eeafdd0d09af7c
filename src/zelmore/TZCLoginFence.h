#pragma once
// The login generation: which login a request belongs to. It is raised at
// every logout and every change of identity (another user, a login-as or
// its end, another community, a reset). Every request takes the generation
// when it starts; an answer of an older generation is dropped: it is not
// applied, it logs nobody out and it leads to no retry. So no answer asked
// for under one login lands in the store, the settings or the login state
// of the next one.
//
// A handler that applies received data to the store does so holding a Pass
// of its generation (shared). A change of identity raises the generation
// with raiseWaitingForData, which waits until no Pass is held: from then on
// nothing of an older generation is applied, and the store may change
// hands. A logout raises it without waiting (raise): the store stays the
// same identity's, and a logout may come from a handler holding a Pass (a
// 401).
//
// Rules:
// - A Pass is held only while data is applied, never across a call that may
//   change the identity (a login handler checks isCurrent without one).
// - raiseWaitingForData is never called by a thread holding a Pass.
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace tq {

class TZCLoginFence {
  public:
    // The generation in force; starts at 1.
    static std::uint64_t current();
    // Generation 0 is no login's (a handler never started, fed by hand):
    // it is never stale.
    static bool isCurrent(std::uint64_t generation) { return generation == 0 || generation == current(); }

    // Raises the generation at once; answers the new one.
    static std::uint64_t raise();
    // Raises it once no data is being applied under a Pass.
    static std::uint64_t raiseWaitingForData();

    // A shared hold on the fence for one generation: valid only while that
    // generation is current, and it stays current for raiseWaitingForData
    // until the Pass goes.
    class Pass {
      public:
        explicit operator bool() const { return valid_; }

      private:
        friend class TZCLoginFence;
        std::shared_lock<std::shared_mutex> lock_;
        bool valid_ = false;
    };
    static Pass enter(std::uint64_t generation);
};

}  // namespace tq
