/*
 * Drives the reconciliation exchange as a chain of steps on one serial queue: build and upload the
 * summary manifest, ask for the status until the server decides, and, if it names types, do the
 * same with a detail manifest. The server's status word picks the next step in requestFinished.
 * Two numbers guard the chain: the generation silences a replaced controller, the exchange number
 * silences work begun before an exchange was given up. Steps capture the exchange number when
 * queued and check it when they run. The session id, server name and completion are under the
 * mutex, which is released before a completion is called.
 */
#include "core/CredentialPolicy.h"
#include "zelmore/TZCReconcileManifestController.h"

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "foundation/DateFormatter.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"
#include "foundation/UserDefaults.h"
#include "net/HttpRequest.h"
#include "store/ReconcileManifestSource.h"
#include "zelmore/TZCReconcileManifestEventLogger.h"
#include "zelmore/TZCSyncController.h"

namespace tq {
namespace {

constexpr const char* kBusyMessage =
    "Summary Reconcile was rejected by server - Server is busy with earlier reconcile request - please try "
    "again later";
constexpr const char* kSummaryWaitMessage = "Server is processing summary manifest - please wait.";
constexpr const char* kDetailWaitMessage = "Server is processing detailed manifest - please wait.";

// Each controller keeps the value it was built with and is current while the two are equal. Being
// a function's static, the counter is initialised on first use.
std::atomic<std::uint64_t>& reconcileGeneration() {
    static std::atomic<std::uint64_t> generation{1};
    return generation;
}

std::mutex& reconcileInstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// The current controller, and the ones replaced by resetForTesting: blocks
// still queued for those may run later and must find them alive.
std::vector<std::unique_ptr<TZCReconcileManifestController>>& reconcileInstances() {
    // Allocated and not deleted, so the controllers are not destroyed at program exit while a late
    // block may still use them.
    static auto* instances = new std::vector<std::unique_ptr<TZCReconcileManifestController>>();
    return *instances;
}

void reconcileMessage(const std::string& message) {
    TZCReconcileManifestEventLogger::sharedInstance().logMessage(message);
}

// Replaces blanks and nothing else: "North Site" becomes "North%20Site", while a percent sign or a
// slash passes unchanged.
std::string withEscapedBlanks(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

}  // namespace

TZCReconcileManifestController& TZCReconcileManifestController::sharedInstance() {
    std::lock_guard lock(reconcileInstanceMutex());
    auto& instances = reconcileInstances();
    // Created on first use; the last element is the current one. References handed out stay valid
    // when the vector grows, because only the owning pointers move.
    if (instances.empty()) instances.push_back(std::unique_ptr<TZCReconcileManifestController>(
        new TZCReconcileManifestController()));
    return *instances.back();
}

void TZCReconcileManifestController::resetForTesting() {
    std::lock_guard lock(reconcileInstanceMutex());
    // Raised before the new controller is built, since its constructor copies the number. In the
    // other order the new controller would be stale from the start.
    ++reconcileGeneration();
    reconcileInstances().push_back(std::unique_ptr<TZCReconcileManifestController>(
        new TZCReconcileManifestController()));
}

TZCReconcileManifestController::TZCReconcileManifestController()
    : queue_(fnd::DispatchQueue::serial("com.tarvexlabs.reconcileManifest")),
      summaryDataFile_(cacheDirectory() + "/summaryManifest.json"),
      detailDataFile_(cacheDirectory() + "/detailManifest.json"),
      generation_(reconcileGeneration().load()) {}

TZCReconcileManifestController::~TZCReconcileManifestController() = default;

bool TZCReconcileManifestController::current() const {
    return generation_ == reconcileGeneration().load();
}

void TZCReconcileManifestController::onQueue(std::function<void()> block) {
    // The check is made when the block runs, not when it is queued, so a replacement in between
    // still stops it. The bare this pointer holds because replaced controllers are kept in the
    // list.
    queue_->async([this, block = std::move(block)] {
        if (current()) block();
    });
}

std::string TZCReconcileManifestController::cacheDirectory() {
    return fnd::FileLocations::cachesDir();
}

std::string TZCReconcileManifestController::serverName() const {
    std::lock_guard lock(mutex_);
    return serverName_;
}

std::string TZCReconcileManifestController::reconcileSessionId() const {
    std::lock_guard lock(mutex_);
    return reconcileSessionId_;
}

void TZCReconcileManifestController::setSessionId(std::string id) {
    std::lock_guard lock(mutex_);
    reconcileSessionId_ = std::move(id);
}

std::string TZCReconcileManifestController::serverURL() {
    auto& defaults = fnd::UserDefaults::standard();
    std::string host = defaults.stringForKey("zelmoreServerHost").value_or("");
    const std::string port = defaults.stringForKey("zelmoreServerPort").value_or("");
    {
        // Keeps the host as configured, with its scheme if it has one; only the local copy is cut
        // below.
        std::lock_guard lock(mutex_);
        serverName_ = host;
    }
    // The login token goes in the upload: plain HTTP only when the setting
    // asks for it by its scheme, never by default.
    const bool plain = fnd::text::equalsIgnoringAsciiCase(std::string_view(host).substr(0, 7), "http://");
    // Everything up to the slashes is dropped and the chosen scheme put back. The host "srv" with
    // port "8443" gives https and srv:8443; only an http prefix, in any letter case, gives plain
    // HTTP.
    const auto slashes = host.find("//");
    if (slashes != std::string::npos) host = host.substr(slashes + 2);
    return std::string(plain ? "http" : "https") + "://" + host + ":" + port;
}

void TZCReconcileManifestController::finishExchange(bool reconciled) {
    Completion done;
    {
        std::lock_guard lock(mutex_);
        // Moved out and cleared under the lock, so a second end of the same exchange finds nothing
        // to call. The call comes after the lock is released, because a completion may start a new
        // exchange, which locks the same mutex.
        done = std::move(done_);
        done_ = nullptr;
    }
    if (done) done(reconciled);
}

void TZCReconcileManifestController::reconcileWithSummaryManifest(Completion done) {
    Completion replaced;
    {
        std::lock_guard lock(mutex_);
        replaced = std::move(done_);
        done_ = std::move(done);
    }
    // The earlier completion hears false here, on the calling thread and outside the lock, before
    // the new exchange is started.
    if (replaced) replaced(false);
    reconcileWithSummaryManifest();
}

void TZCReconcileManifestController::reconcileWithSummaryManifest() {
    // Set before the work is queued, so a reader of the state sees a running reconciliation as
    // soon as this returns.
    state_ = SummaryRunning;
    onQueue([this, exchange = exchange_.load()] {
        if (!live(exchange)) return;
        auto& sync = TZCSyncController::sharedInstance();
        const std::string community = sync.communityName().value_or("");
        reconcileMessage("Generating Client Summary Manifest - Please Wait");
        auto source = ReconcileManifestSource::shared();
        // The sink is set before the build, so that messages raised while the manifest is built
        // reach the event log too.
        source->setReconcileMessageSink([](const std::string& message) { reconcileMessage(message); });
        const std::string manifest = source->buildTypeSummaryManifest();
        reconcileMessage("Generating Client Summary Manifest - Completed");
        reconcileMessage("Sending Client Summary Manifest To Server");
        TQLog("Posting Summary Data to Server");
        // The earlier file goes first, so that a failed write does not leave an old manifest to be
        // sent as the current one.
        fnd::Files::remove(summaryDataFile_);
        if (!fnd::Files::writeAtomic(summaryDataFile_, manifest, fnd::Files::kPrivateMode))
            TQLogWithFlag(kTQCLogFlagError, "Cannot write %@", summaryDataFile_);
        startUpload("summary", withEscapedBlanks(community), summaryDataFile_, "summaryManifest.json");
    });
}

void TZCReconcileManifestController::abandonExchange() {
    {
        std::lock_guard lock(mutex_);
        // Dropped without being called: whoever gives the exchange up gets no answer from it.
        done_ = nullptr;
    }
    // The increment yields the old value. With the number at 3, abandoned is 3 and the number
    // becomes 4, so requests, waits and queued blocks that captured 3 fail live() from here on.
    const std::uint64_t abandoned = exchange_++;
    onQueue([this, abandoned] {
        // Unless another exchange began meanwhile.
        if (exchange_.load() != abandoned + 1) return;
        setSessionId("");
        state_ = Idle;
    });
}

void TZCReconcileManifestController::reconcileWithDetailManifest(const std::vector<std::string>& types) {
    // Entered from the queue when the server asks for detail, but the work is queued again as its
    // own block, with the types copied into it.
    state_ = DetailRunning;
    onQueue([this, types, exchange = exchange_.load()] {
        if (!live(exchange)) return;
        const std::string community = TZCSyncController::sharedInstance().communityName().value_or("");
        // Rows that could not all be read are not sent as the device's list.
        if (!ReconcileManifestSource::shared()->buildDetailManifest(types, detailDataFile_)) {
            // Ends without reconcileComplete, so "reconcileTime" keeps its earlier value when
            // nothing was sent.
            setSessionId("");
            state_ = Idle;
            reconcileMessage("The detail manifest could not be read; nothing was sent.");
            finishExchange(false);
            return;
        }
        TQLog("Posting Detail Data to Server");
        startUpload("detail", community, detailDataFile_, "detailManifest.json");
    });
}

void TZCReconcileManifestController::getReconcileStatus() {
    onQueue([this, exchange = exchange_.load()] {
        if (!live(exchange)) return;
        TQLog("Getting Status for Reconcile");
        // The session id is read when the block runs, so an id stored before that point is the one
        // asked about.
        startStatusRequest(reconcileSessionId());
    });
}

void TZCReconcileManifestController::startUpload(const std::string& type, const std::string& community,
                                                 const std::string& file, const std::string& fileName) {
    const std::string token = TZCSyncController::sharedInstance().loginToken().value_or("");
    const std::string url = serverURL() + "/tz/manifestReconciliation";
    // Checked before a request exists, and only when there is a token to protect. A refusal takes
    // the same way as a failed request: the state goes idle and the completion hears false.
    if (!token.empty() && !credentialsMayGoTo(url)) return requestFailed(credentialsRefusedError());
    auto request = net::HttpRequest::create(url, "POST");
    request->setTimeoutSeconds(kRequestTimeoutSeconds);
    request->addMultipartField("community", community);
    request->addMultipartField("loginToken", token);
    request->addMultipartField("type", type);
    request->addMultipartField("mode", "revisionId");
    net::FileEntry entry;
    entry.fieldName = "manifest";
    entry.fileName = fileName;
    entry.contentType = "application/json";
    entry.path = file;
    request->addMultipartFile(std::move(entry));
    // Answers run on the serial queue and so do not overlap with the other queued steps of the
    // exchange.
    request->setExecutor(queue_);
    // The number is captured as the request is made; an answer that arrives after the exchange was
    // given up, or after the controller was replaced, is ignored.
    request->onFinished([this, exchange = exchange_.load()](const net::HttpResponse& response) {
        if (live(exchange)) requestFinished("POST", response);
    });
    request->onFailed([this, exchange = exchange_.load()](const fnd::Error& error) {
        if (live(exchange)) requestFailed(error);
    });
    request->startAsync();
}

void TZCReconcileManifestController::startStatusRequest(const std::string& sessionId) {
    // The id comes from the server: escaped, it cannot change the query.
    const std::string url = serverURL() + "/tz/manifestReconciliation?manifestExchangeSessionId=" +
                            fnd::percentEscape(sessionId, "!*'();:@&+$,/?%#[]=");
    auto request = net::HttpRequest::create(url, "GET");
    request->setTimeoutSeconds(kRequestTimeoutSeconds);
    request->setExecutor(queue_);
    request->onFinished([this, exchange = exchange_.load()](const net::HttpResponse& response) {
        if (live(exchange)) requestFinished("GET", response);
    });
    request->onFailed([this, exchange = exchange_.load()](const fnd::Error& error) {
        if (live(exchange)) requestFailed(error);
    });
    request->startAsync();
}

void TZCReconcileManifestController::requestFinished(const std::string& method,
                                                     const net::HttpResponse& response) {
    // The body decides what happens next; the response's status code is not looked at here.
    const fnd::Value json = TQMJsonSerialization::parseJsonData(response.body);
    if (method != "GET") {
        if (json.isNil()) {
            reconcileComplete();
            reconcileMessage(
                "Server failed to process detailed manifest. Please check Management Console for details.");
            finishExchange(false);
            return;
        }
        // Stored before the status request is queued, because that block reads the id when it
        // runs.
        setSessionId(json["manifestExchangeSessionId"].stringValue());
        // This only queues the request. On the controller's queue the wait message below is
        // therefore logged before the request starts.
        getReconcileStatus();
        reconcileMessage(state_ == SummaryRunning ? kSummaryWaitMessage : kDetailWaitMessage);
        return;
    }

    // A status answer that is no JSON object (an HTML error page, an empty
    // or cut body) is a failure: otherwise the screen would wait for good.
    if (!json.isDictionary()) {
        requestFailed(fnd::Error("Zelmore", 0));
        return;
    }
    const std::string status = json["status"].stringValue();
    if (status == "SUMMARY_ALREADY_RUNNING" || status == "DETAIL_ALREADY_RUNNING") {
        // The state is reset before the completion is called, here and in the other endings: a
        // completion that starts a new exchange would otherwise have its running state overwritten
        // with idle.
        reconcileComplete();
        reconcileMessage(kBusyMessage);
        finishExchange(false);
    } else if (status == "NOT_FOUND") {
        reconcileComplete();
        reconcileMessage("Reconcile was rejected by server.");
        finishExchange(false);
    } else if (status == "SUMMARY_STARTED" || status == "SUMMARY_PENDING" || status == "DETAIL_PENDING" ||
               status == "DETAIL_STARTED") {
        // The search from position 0 tests the prefix: "SUMMARY_PENDING" gives 0 and the summary
        // text, "DETAIL_PENDING" gives no match and the detail text.
        reconcileMessage(status.rfind("SUMMARY", 0) == 0 ? kSummaryWaitMessage : kDetailWaitMessage);
        // One round of polling, repeated until another status, a failure or an abandon ends it;
        // there is no limit on the rounds. The exchange number is checked again after the wait, as
        // the user may have given up meanwhile.
        queue_->after(kStatusWaitSeconds, [this, exchange = exchange_.load()] {
            if (live(exchange)) getReconcileStatus();
        });
    } else if (status == "SUMMARY_COMPLETE_NO_DIFFERENCES") {
        reconcileComplete();
        reconcileMessage("Reconcile Complete - no differences detected.");
        finishExchange(true);
    } else if (status == "SUMMARY_COMPLETE_DIFFERENCES") {
        // Entries that are not strings are passed over. An empty list still starts the detail
        // phase.
        std::vector<std::string> types;
        for (const auto& type : json["detailNeeded"].array())
            if (type.isString()) types.push_back(type.string());
        reconcileMessage("Server detected differences - sending detailed manifest for several types.");
        for (const auto& type : types) reconcileMessage(type + " full detail manifest requested.");
        // The completion is not called yet: it stays in place for the end of the detail phase. The
        // summary's session id also stays until the answer to the detail upload replaces it.
        reconcileWithDetailManifest(types);
    } else if (status == "DETAIL_COMPLETE") {
        reconcileComplete();
        const fnd::Value& found = json["detailFound"];
        // A missing "detailFound", or one that is no object, counts as no differences, and the
        // exchange still ends as reconciled.
        if (!found.isDictionary()) {
            reconcileMessage("Reconcile Complete - no differences detected");
            finishExchange(true);
            return;
        }
        reconcileMessage("Reconcile Complete - these differences detected and will be sent on next sync.");
        // One message for each type: an entry "Notes" with the value 3 is logged as "Notes with 3
        // changes".
        for (const auto& [type, count] : found.dictionary())
            reconcileMessage(fnd::formatPrintf("%@ with %d changes",
                                               fnd::Array{fnd::Value(type), fnd::Value(count.intValue())}));
        finishExchange(true);
    } else {
        // Any other status leaves the exchange as it is for the screen; the
        // next start recovers. A waiting repair is not held up by it.
        finishExchange(false);
    }
}

// The common end for transport errors, refused credentials and status answers that are no object.
// The error itself is not used, and unlike reconcileComplete this leaves "reconcileTime" alone.
void TZCReconcileManifestController::requestFailed(const fnd::Error&) {
    setSessionId("");
    state_ = Idle;
    reconcileMessage("Server rejected Reconcilation payload.");
    finishExchange(false);
}

// Leaves the completion to the caller, who calls finishExchange afterwards. Busy and rejected
// exchanges end here too, so "reconcileTime" tells when an exchange last ended this way, not that
// it succeeded.
void TZCReconcileManifestController::reconcileComplete() {
    setSessionId("");
    state_ = Idle;
    fnd::DateFormatter formatter;
    formatter.setPattern("MMM dd, yyyy HH:mm");
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject("reconcileTime", fnd::Value(formatter.format(fnd::Date::now())));
    defaults.synchronize();
}

}  // namespace tq
