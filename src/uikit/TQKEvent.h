#pragma once
// A process-wide bus of named, synchronous events: a post calls every
// listener registered under the name, in registration order, on the posting
// thread, and answers the listeners' answers that are not nil (an empty text
// counts).
//
// addListener answers a token, the handle by which the listener is removed
// later; the block it was made from identifies nothing. A post walks a
// snapshot of the name's list, so listeners added or removed by a listener
// take effect from the next post. The store is behind a mutex and listeners
// run outside it. The bus holds listeners strongly: a listener captures its
// screen weakly and the screen removes its token when it goes.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/TQKIndexedMapArrays.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQKEvent {
public:
    using ListenerBlock = std::function<fnd::Value(const fnd::Value& arguments)>;

    // The identity of one registration.
    class Listener : public fnd::Object {
    public:
        explicit Listener(ListenerBlock block) : block_(std::move(block)) {}
        fnd::Value call(const fnd::Value& arguments) const { return block_ ? block_(arguments) : fnd::Value(); }
        std::string className() const override { return "TQKEventListener"; }

    private:
        ListenerBlock block_;
    };
    using Token = std::shared_ptr<Listener>;

    static TQKEvent& sharedInstance();

    // Registers a new listener made from the block at the end of the name's list.
    Token addListener(ListenerBlock listener, const std::string& eventName);
    // Registers an existing token; a token already under the name is not added twice.
    Token addListener(const Token& token, const std::string& eventName);
    // Removes the token; a name left without listeners goes. Unknown names and
    // tokens change nothing.
    void removeListener(const Token& token, const std::string& eventName);
    void removeAllEventsForKey(const std::string& eventName);
    fnd::Array postEventName(const std::string& eventName, const fnd::Value& arguments);

    // A copy of the listener store.
    TQKIndexedMapArrays events() const;
    void setEvents(const TQKIndexedMapArrays& events);

    // Drops every listener. Never called by the library.
    static void resetForTesting();

private:
    TQKEvent() = default;
    mutable std::mutex mutex_;
    TQKIndexedMapArrays events_;
};

}  // namespace tq
