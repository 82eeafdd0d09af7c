#include "zelmore/TZCRestStateHandler.h"

#include <string_view>
#include "core/Compression.h"
#include "core/CredentialPolicy.h"
#include "core/TQCLog.h"
#include "foundation/Bundle.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCSessionChange.h"
#include "zelmore/TZCStateHandlerHost.h"

namespace tq {

namespace {

std::string infoString(const fnd::Dictionary& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end()) return "";
    return it->second.stringValue();
}

// The "error" code of a refusal's JSON body ({"error": "forbidden", ...}).
// Such a body is a line or two; a larger one is not read for it.
std::optional<std::string> serverErrorCode(const std::optional<fnd::Data>& body) {
    constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;
    if (!body || body->empty() || body->size() > kMaxErrorBodyBytes) return std::nullopt;
    const fnd::Value answer =
        fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    if (!answer.isDictionary() || !answer["error"].isString()) return std::nullopt;
    return answer["error"].string();
}

}  // namespace

bool TZCRestStateHandler::isValidData(const std::optional<fnd::Data>& data) {
    if (!data) return true;
    std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    if (!fnd::text::isValidUtf8(text)) return false;
    return text.find("<html>") == std::string_view::npos;
}

void TZCRestStateHandler::processRESTResponse(const fnd::Data&) { TQLog("Default REST Response"); }

void TZCRestStateHandler::requestFailedWithError(const std::optional<fnd::Error>&) {}

void TZCRestStateHandler::createRequest(net::HttpRequest&) {}

void TZCRestStateHandler::didReceiveData(fnd::Data&&) {}

void TZCRestStateHandler::failWithDescription(const std::string& message, long long code) {
    TQLog("Error: %@", message);
    requestFailedWithError(makeZelmoreError(message, code));
}

void TZCRestStateHandler::done() {
    if (auto h = host()) h->stateHandlerDone(shared_from_this());
}

void TZCRestStateHandler::droppedAsStale() {
    TQLog("%@ %d: answer of an earlier login dropped", className(), callNumber());
    done();
}

bool TZCRestStateHandler::setParameter(const std::string& key, const fnd::Value& value) {
    if (key == "loginGeneration") {
        askedUnder_ = static_cast<std::uint64_t>(value.integerValue());
        return true;
    }
    return TZCStateHandler::setParameter(key, value);
}

void TZCRestStateHandler::didMoveToState() {
    if (askedUnder_ != 0 && !TZCLoginFence::isCurrent(askedUnder_)) {
        droppedAsStale();
        return;
    }
    loginGeneration_ = askedUnder_ != 0 ? askedUnder_ : TZCLoginFence::current();
    auto h = host();
    // Read once: every later step uses these copies, never the host again.
    const std::optional<std::string> base = h ? h->urlBase() : std::nullopt;
    if (!base || h->connectionType() == "None") {
        TQLog("Server is unreachable: %@",
              base ? fnd::Value(TZCStateHandlerHost::commandUrl(*base)) : fnd::Value());
        done();
        requestFailedWithError(makeZelmoreError(kTZCUnreachableMessage, kTZCErrorUnreachable));
        return;
    }
    urlBase_ = *base;
    loginToken_ = h->loginToken();
    // Data of a login goes out only with that login's token: a logged-out
    // device sends none of it.
    if (appliesData() && (!loginToken_ || loginToken_->empty())) {
        TQLog("%@ %d: not sent without a login", className(), callNumber());
        droppedAsStale();
        return;
    }

    if (!takeWhatItSends()) {
        TQLog("%@ %d: nothing it may send, not sent", className(), callNumber());
        done();
        withheld();
        return;
    }

    runLoop_ = fnd::RunLoop::current();
    if (submitsChanges()) {
        sessionHold_ = TZCSessionChange::enterSubmit(loginToken_.value_or(""));
        if (!sessionHold_) {
            TQLog("%@ %d: changes wait while the session changes hands", className(), callNumber());
            done();
            withheld();
            return;
        }
    } else if (changesSession()) {
        // Sent once the submits in flight are answered: the server takes
        // them under the session they were made in.
        std::weak_ptr<TZCStateHandler> weak = shared_from_this();
        bool sendNow = false;
        sessionHold_ = TZCSessionChange::enterChange(
            loginToken_.value_or(""),
            [weak, loop = runLoop_] {
                loop->perform([weak] {
                    if (auto self = std::static_pointer_cast<TZCRestStateHandler>(weak.lock())) self->send();
                });
            },
            sendNow);
        if (!sendNow) {
            TQLog("%@ %d: waits for the changes in flight to be answered", className(), callNumber());
            return;
        }
    }
    send();
}

void TZCRestStateHandler::send() {
    // A logout or another login while it waited drops it.
    if (!TZCLoginFence::isCurrent(loginGeneration_)) {
        sessionHold_.reset();
        droppedAsStale();
        return;
    }
    auto h = host();
    if (!h) {
        sessionHold_.reset();
        done();
        requestFailedWithError(makeZelmoreError(kTZCUnreachableMessage, kTZCErrorUnreachable));
        return;
    }
    // The token goes in the header or inside the command: a host that may
    // not carry it gets nothing. It counts as a failure (so fail-over can move
    // on to a host that may) but never as a 401.
    const std::string url = TZCStateHandlerHost::commandUrl(urlBase_);
    if (sendsCredentials(loginToken_) && !credentialsMayGoTo(url)) {
        sessionHold_.reset();
        return refuseCredentials();
    }
    request_ = net::HttpRequest::create(url, requestMethod());
    if (RESTful()) {
        setUpRestRequest();
    } else if (!setUpCommandRequest(*h)) {
        request_.reset();
        sessionHold_.reset();
        done();
        return;
    }
    // What is checked is what goes out: the address the built request holds.
    if (sendsCredentials(loginToken_) && !credentialsMayGoTo(request_->url())) {
        request_.reset();
        sessionHold_.reset();
        return refuseCredentials();
    }
    if (useFileSystemCache()) {
        request_->downloadToFile(dataFileName());
        // The reply file is read into memory whole: it keeps the limit of a
        // body held in memory.
        request_->setMaxInflatedBodyBytes(net::HttpRequest::kDefaultMaxInflatedBodyBytes);
    }

    // Completions run on this thread's run loop; the pending call keeps the
    // handler alive until its work has run, or until the thread ends (its
    // loop then drops the call, and the request lets go of these handlers).
    auto self = std::static_pointer_cast<TZCRestStateHandler>(shared_from_this());
    request_->setExecutor(runLoop_);
    if (wantsStreamedData()) request_->onData([self](fnd::Data&& data) { self->didReceiveData(std::move(data)); });
    // An answer of an earlier login is dropped; one that applies data does
    // so under a Pass, so no identity change lands in the middle of it.
    request_->onFinished([self](const net::HttpResponse& response) {
        TZCLoginFence::Pass pass;
        if (self->appliesData()) pass = TZCLoginFence::enter(self->loginGeneration());
        if (self->appliesData() ? !pass : !TZCLoginFence::isCurrent(self->loginGeneration())) {
            if (self->useFileSystemCache()) fnd::Files::remove(self->dataFileName());
            self->droppedAsStale();
        } else {
            self->requestFinishedAsync(response);
        }
        self->request_.reset();
        self->sessionHold_.reset();
    });
    request_->onFailed([self](const fnd::Error& error) {
        if (self->useFileSystemCache()) fnd::Files::remove(self->dataFileName());
        TZCLoginFence::Pass pass;
        if (self->appliesData()) pass = TZCLoginFence::enter(self->loginGeneration());
        if (self->appliesData() ? !pass : !TZCLoginFence::isCurrent(self->loginGeneration()))
            self->droppedAsStale();
        else
            self->requestFailedAsync(0, error);
        self->request_.reset();
        self->sessionHold_.reset();
    });
    request_->startAsync();
}

void TZCRestStateHandler::refuseCredentials() {
    requestFailedAsync(0, makeZelmoreError(kTZCUnreachableMessage, kTZCErrorUnreachable));
}

void TZCRestStateHandler::setUpRestRequest() {
    request_->setHeader("Accept-Encoding", "gzip");
    // With no token the header is left out rather than sent as a bare "Bearer ".
    if (loginToken_ && !loginToken_->empty()) request_->setHeader("Authorization", "Bearer " + *loginToken_);
    request_->setHeader("Content-Type", "application/json");
    const auto bundle = fnd::Bundle::main();
    const fnd::Dictionary info = bundle ? bundle->infoDictionary() : fnd::Dictionary{};
    request_->setHeader("User-Agent",
                        infoString(info, "CFBundleIdentifier") + "/" + infoString(info, "CFBundleVersion"));
    request_->setTimeoutSeconds(kTimeoutSeconds);
    createRequest(*request_);
}

bool TZCRestStateHandler::setUpCommandRequest(TZCStateHandlerHost& h) {
    // No REST headers: the token travels inside the command.
    TZCCommandPtr command = createCommand();
    if (!command) {
        TQLog("%@ made no command to send", className());
        return false;
    }
    command->setCommandGroupId(h.commandGroupId());
    command->setTimestamp(fnd::Date::now());
    const std::optional<fnd::Data> json = command->JSONDataRepresentation();
    if (!json) TQLog("Command cannot be written: %@", command->description());
    const fnd::Data plain = json.value_or(fnd::Data{});
    std::optional<fnd::Data> zipped = gzipDeflate(fnd::ByteSpan(plain.data(), plain.size()));
    net::FileEntry file;
    file.fieldName = "payloads";
    file.fileName = "data.gz";
    file.contentType = "application/gzip";
    file.data = zipped.value_or(fnd::Data{});
    request_->addMultipartFile(std::move(file));
    request_->setTimeoutSeconds(static_cast<double>(command->requestTimeout()));
    return true;
}

std::string TZCRestStateHandler::dataFileName() const {
    return fnd::FileLocations::cachesDir() + "/restData-" + std::to_string(callNumber());
}

std::optional<fnd::Data> TZCRestStateHandler::takeDownloadedBody() {
    const std::string path = dataFileName();
    std::optional<fnd::Data> body;
    body = fnd::Files::readBack(path, net::HttpRequest::kDefaultMaxInflatedBodyBytes);
    fnd::Files::remove(path);
    return body;
}

TZCCommandPtr TZCRestStateHandler::createCommand() { return nullptr; }

void TZCRestStateHandler::processResponse(const TZCCommand&) { TQLog("Default Response"); }

void TZCRestStateHandler::requestFinishedAsync(const net::HttpResponse& response) {
    auto h = host();
    // The reply file is read once and deleted whatever the outcome.
    std::optional<fnd::Data> body = response.body;
    if (useFileSystemCache()) body = takeDownloadedBody();
    if (response.status != 200) {
        // The status and the server's code travel with the error, so a caller
        // can tell a refusal from a failure.
        const fnd::Error error = makeNetworkingError(response.status, serverErrorCode(body));
        TQLog("Error: %@", error.localizedDescription());
        requestFailedWithError(error);
        requestFailedAsync(response.status, std::nullopt);
    } else if (wantsStreamedData()) {
        streamedResponseDidFinish();
    } else {
        if (!isValidData(body)) {
            failWithDescription(kTZCContentErrorMessage, kTZCErrorContent);
            requestFailedAsync(response.status, std::nullopt);
        } else {
            if (h) h->clearServerError();
            if (RESTful()) {
                processRESTResponse(body.value_or(fnd::Data{}));
            } else {
                const TZCCommandPtr reply = TZCCommand::initWithJSONDataRepresentation(body.value_or(fnd::Data{}));
                if (reply->payloadsTooLarge()) {
                    failWithDescription(kTZCTooLargeErrorMessage, kTZCErrorTooLarge);
                    requestFailedAsync(response.status, std::nullopt);
                    return;
                }
                if (!reply->verb() || reply->verb()->empty()) {
                    failWithDescription(kTZCBadFormatErrorMessage, kTZCErrorBadFormat);
                    requestFailedAsync(response.status, std::nullopt);
                    return;
                }
                processResponse(*reply);
            }
        }
    }
    done();
}

std::string TZCRestStateHandler::transportErrorText(const std::optional<fnd::Error>& transportError) {
    if (!transportError) return "";
    const auto& info = transportError->userInfo();
    const auto it = info.find(fnd::Error::kLocalizedDescriptionKey);
    return it != info.end() && it->second.isString() ? it->second.string() : "";
}

void TZCRestStateHandler::requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) {
    TQLog("ZELMORE: Error %@", transportError ? fnd::Value(transportError->description()) : fnd::Value());
    requestFailedWithError(transportError);
    auto h = host();
    if (h) h->serverNetworkError(false);
    done();
    // Only a refusal of the token held now ends the login: a request sent
    // without one, or with one a later login replaced, logs nobody out.
    const bool refusedCurrentToken = loginToken_ && !loginToken_->empty() && h &&
                                     h->loginToken() == loginToken_ &&
                                     TZCLoginFence::isCurrent(loginGeneration());
    if (status == 401 && refusedCurrentToken)
        h->logoutOfLogin(transportError ? std::optional<std::string>(transportError->localizedDescription())
                                        : std::nullopt,
                         loginGeneration());
}

}  // namespace tq
