#pragma once
// The HTTP life cycle of a REST request to the sync server: builds the
// request with the house headers and time-out, sends it, takes the answer
// back on the starting thread's run loop, tests it and hands the body to the
// subclass, or runs the failure path (failure count, 401 log-out).
//
// Rules a subclass keeps:
// - createRequest sets the URL (under urlBase(), the handler's own copy) and
//   body; it may replace headers.
// - requestFailedWithError may be called twice for one failure: first with the
//   700/701 error, then with the transport error (nullopt after a non-200).
//   The 700 error carries the status and the body's "error" code
//   (makeNetworkingError), so isRefusal tells a 403 "forbidden" apart.
// - Streamed handlers answer wantsStreamedData and receive the inflated body
//   in didReceiveData (under the HTTP client's limit of a body in memory),
//   or the chunks as they came when createRequest asks for them
//   (setDeliversEncodedData): the handler then inflates them itself, with
//   a limit of its own. They get no processRESTResponse and no HTML test.
// - Starting must happen on a thread whose run loop runs, or no completion
//   arrives.
// - Command handlers answer RESTful NO and createCommand; the command goes
//   out gzipped as the multipart file "payloads" without the REST headers,
//   the reply is downloaded to the handler's own "<caches>/restData-<call
//   number>" (deleted once read or failed) and reaches processResponse as a
//   command, or 702 when it has no verb.
// - The host's address and login token are read once, when the request
//   starts (urlBase(), loginToken()); the request is built, checked and sent
//   with those copies only, since a fail-over or a login on another thread
//   may change the host's answers at any moment.
// - While a login token is held (or the handler sends another secret), an
//   address that may not carry it (credentialsMayGoTo) gets no request at
//   all: both the address it is built under and the URL the built request
//   holds are checked. The failure path then runs with the 901
//   "unreachable" error, so it counts towards fail-over to a host that may,
//   and never logs the device out.
// - The login generation (TZCLoginFence) is taken when the request starts.
//   An answer (or failure) that arrives after it was raised is dropped:
//   droppedAsStale runs instead of the subclass's paths, so nothing is
//   applied, nobody is logged out and nothing is retried. A handler that
//   applies received data (appliesData) applies it under a Pass of its
//   generation.
// - Only a 401 that answers the token now held logs out: a request that
//   carried no token, or an older one, logs nobody out.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include "foundation/Error.h"
#include "foundation/RunLoop.h"
#include "net/HttpRequest.h"
#include "zelmore/TZCCommand.h"
#include "zelmore/TZCStateHandler.h"

namespace tq {

class TZCStateHandlerHost;

class TZCRestStateHandler : public TZCStateHandler {
  public:
    static constexpr double kTimeoutSeconds = 200;

    TZCRestStateHandler() = default;

    std::string className() const override { return "TZCRestStateHandler"; }

    // For a handler that is never started (the push socket's): the login
    // generation of the connection that feeds it now.
    void adoptLoginGeneration(std::uint64_t generation) { loginGeneration_ = generation; }
    // Parameter "loginGeneration": the login the request was asked for
    // under. Started once that login has ended (a logout while it waited
    // for the state thread), it is not sent and nothing of it is answered.
    bool setParameter(const std::string& key, const fnd::Value& value) override;

    // nullopt (no body) is valid; else UTF-8 text that does not contain "<html>".
    static bool isValidData(const std::optional<fnd::Data>& data);

  protected:
    explicit TZCRestStateHandler(NeverStarted tag) : TZCStateHandler(tag) {}

    // Overridden by subclasses.
    virtual void processRESTResponse(const fnd::Data& data);
    virtual void requestFailedWithError(const std::optional<fnd::Error>& error);
    virtual std::string requestMethod() const { return "POST"; }
    virtual void createRequest(net::HttpRequest& request);
    virtual bool wantsStreamedData() const { return false; }
    virtual void didReceiveData(fnd::Data&& data);
    // Whether the request carries a secret, so that it goes only where
    // credentialsMayGoTo() allows: by default, when a login token is held.
    virtual bool sendsCredentials(const std::optional<std::string>& loginToken) const {
        return loginToken && !loginToken->empty();
    }

    // Command handlers. Every handler of the library but one is a REST
    // handler, so YES is the default here.
    virtual bool RESTful() const { return true; }
    // Whether the reply is downloaded to dataFileName(); commands only.
    virtual bool useFileSystemCache() const { return !RESTful(); }
    virtual TZCCommandPtr createCommand();
    virtual void processResponse(const TZCCommand& command);
    // "<caches>/restData-<call number>": one file per handler, so replies of
    // commands running at once never overwrite each other.
    std::string dataFileName() const;
    // Streamed handlers: a 200 response has been delivered whole (every chunk
    // went to didReceiveData before this).
    virtual void streamedResponseDidFinish() {}

    // Called once the request starts, before it is built: the handler takes
    // what it sends, and answers false when it has nothing it may send (a
    // token request without credentials). The request is then not sent and
    // withheld() runs instead of any answer.
    virtual bool takeWhatItSends() { return true; }
    virtual void withheld() {}
    // Whether the request changes whose session the token is, or submits
    // changes made under it (see TZCSessionChange): the two are ordered
    // through one gate. A submit is not sent (withheld()) while a change of
    // session is asked or under way; a change of session waits to be sent
    // until no submit is in flight. Either holds the gate until its answer,
    // failure or drop has been handled.
    virtual bool changesSession() const { return false; }
    virtual bool submitsChanges() const { return false; }

    // The failure path; subclasses that extend it call the base.
    virtual void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError);
    // For failure lines: the transport error's own description (its
    // "NSLocalizedDescription" entry), or "" when it has none. Never the
    // generic sentence, so a line's own fallback text still applies.
    static std::string transportErrorText(const std::optional<fnd::Error>& transportError);

    // Logs "Error: <message>" and reports the error of that code.
    void failWithDescription(const std::string& message, long long code);

    // The starting thread's run loop, where every completion runs.
    const fnd::RunLoopPtr& runLoop() const { return runLoop_; }
    // The host's "<host>:<port>" and login token as read when the request
    // started; the request goes under this address and carries this token.
    const std::string& urlBase() const { return urlBase_; }
    const std::optional<std::string>& loginToken() const { return loginToken_; }
    // The login generation taken when the request started.
    std::uint64_t loginGeneration() const { return loginGeneration_.load(); }
    // Whether the handler writes what it receives into the store: its
    // answers are then handled under a Pass of its generation.
    virtual bool appliesData() const { return false; }
    // An answer or failure of an earlier login generation: by default the
    // handler only leaves the host's working set.
    virtual void droppedAsStale();

  private:
    void didMoveToState() final;
    void requestFinishedAsync(const net::HttpResponse& response);
    void done();
    void setUpRestRequest();
    bool setUpCommandRequest(TZCStateHandlerHost& host);
    std::optional<fnd::Data> takeDownloadedBody();
    void refuseCredentials();
    // The part of didMoveToState from the building of the request on, once
    // the gate lets it go.
    void send();
    std::shared_ptr<void> sessionHold_;

    fnd::RunLoopPtr runLoop_;
    std::string urlBase_;
    std::optional<std::string> loginToken_;
    std::atomic<std::uint64_t> loginGeneration_{0};
    std::uint64_t askedUnder_ = 0;  // 0: the generation at its start
    std::shared_ptr<net::HttpRequest> request_;
};

}  // namespace tq
