#pragma once
// The root of every request to the sync server: a short-lived object with a
// process-wide call number, created with named parameters on the thread that
// starts it and used for exactly one request.
//
// Rules a caller keeps:
// - Create handlers through execute/executeOnThread only.
// - Parameters are set by key through setParameter; a key the handler does not
//   know is logged and ignored.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "foundation/Value.h"

namespace tq {

class TZCStateHandlerHost;

class TZCStateHandler : public std::enable_shared_from_this<TZCStateHandler> {
  public:
    virtual ~TZCStateHandler();

    // Starting. Each creates the handler, gives it the next call number, sets
    // the parameters, registers it with the host and starts it.
    template <class Handler>
    static std::shared_ptr<Handler> execute(const fnd::Dictionary& params = {}) {
        auto handler = std::shared_ptr<Handler>(new Handler());
        start(handler, params);
        return handler;
    }
    // On the given thread: at once when called there, else queued on its run
    // loop without waiting.
    template <class Handler>
    static void executeOnThread(const fnd::ThreadPtr& thread, fnd::Dictionary params = {}) {
        if (thread && thread == fnd::Thread::current()) {
            execute<Handler>(params);
            return;
        }
        if (auto loop = thread ? thread->runLoop() : nullptr)
            loop->perform([params = std::move(params)] { execute<Handler>(params); });
    }

    int callNumber() const { return callNumber_; }
    virtual std::string className() const = 0;
    virtual std::string description() const { return "Reset State"; }

    // The sync controller (or a test's fake); shared by every handler. The
    // sync server the credentials may go to is the one it names
    // (serverAddresses).
    static void setHost(std::shared_ptr<TZCStateHandlerHost> host);
    static std::shared_ptr<TZCStateHandlerHost> host();

    // Tests: the next call number.
    static void resetCallNumbersForTesting();

  protected:
    TZCStateHandler();
    // For a handler that is never started (the push socket's): it keeps call
    // number 0 and draws none.
    struct NeverStarted {};
    explicit TZCStateHandler(NeverStarted) : callNumber_(0) {}
    // Sets a named parameter; answers false for an unknown key.
    virtual bool setParameter(const std::string& key, const fnd::Value& value);
    // Starts the request.
    virtual void didMoveToState() = 0;

  private:
    static void start(const std::shared_ptr<TZCStateHandler>& handler, const fnd::Dictionary& params);
    const int callNumber_;
    std::string nameForLog_;  // the class name, for the destructor's line
};

}  // namespace tq
