#include "zelmore/TZCGetItemsRESTHandler.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "foundation/OrderedLookup.h"
#include "foundation/Uuid.h"
#include "net/HttpRequest.h"
#include "net/NetError.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCStreamingGetItemsParser.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCSyncThreads.h"

namespace tq {
namespace {

// Makes room once, in blocks below the allocator's mmap threshold, for the
// memory the calling thread's allocator arena reaches during a download. An
// arena other than the main one grows its heap by just what each allocation
// lacks, a protection change of a page or two at a time; on a first download
// that was some 1500 system calls, each flushing the address translations of
// every processor the process runs on, before the first page was stored.
// The heap keeps its protected size when it is trimmed, so the memory given
// back here is not made accessible again piece by piece; nothing is written
// but the blocks' headers, so the resident memory does not grow.
void reserveArenaOfThisThread() {
    constexpr std::size_t kReserve = 16 * 1024 * 1024;
    constexpr std::size_t kBlock = 96 * 1024;
    std::vector<void*> blocks;
    blocks.reserve(kReserve / kBlock);
    for (std::size_t held = 0; held < kReserve; held += kBlock) blocks.push_back(std::malloc(kBlock));
    // Freed in the order they were made, so they merge into one free
    // stretch that reaches the top only with the last.
    for (void* block : blocks) std::free(block);
}

}  // namespace

TZCGetItemsRESTHandler::TZCGetItemsRESTHandler() = default;

TZCGetItemsRESTHandler::TZCGetItemsRESTHandler(NeverStarted tag)
    : TZCRestStateHandler(tag), endsOnEveryEom_(true) {}

namespace {

// The write spans of server answers, shared by the requests: a request
// takes as its own the writes of the answers that began before it was made
// (see the header). `begun` numbers the answers in the order they began;
// `openMarks` holds the marks of the requests still alive, below which no
// span is wanted any more.
struct AnswerWrites {
    struct Span {
        std::uint64_t answer = 0;
        const TQMDataManager* store = nullptr;
        std::uint64_t generation = 0;
        std::pair<TQMDataManager::WriteMark, TQMDataManager::WriteMark> writes;
    };
    std::mutex mutex;
    std::uint64_t begun = 0;
    std::multiset<std::int64_t> openMarks;
    std::vector<Span> spans;

    // Under `mutex`.
    void prune() {
        if (openMarks.empty()) {
            spans.clear();
            return;
        }
        const std::int64_t lowest = *openMarks.begin();
        std::erase_if(spans, [lowest](const Span& span) { return span.writes.second <= lowest; });
    }
};

AnswerWrites& answerWrites() {
    static AnswerWrites& writes = *new AnswerWrites;
    return writes;
}

}  // namespace

TZCGetItemsRESTHandler::~TZCGetItemsRESTHandler() {
    if (!markOpen_) return;
    auto& answers = answerWrites();
    std::lock_guard lock(answers.mutex);
    if (auto it = answers.openMarks.find(askedAt_); it != answers.openMarks.end()) answers.openMarks.erase(it);
    answers.prune();
}

fnd::DispatchQueuePtr TZCGetItemsRESTHandler::sharedQueue() {
    // On a thread of its own, never destroyed: the pages a sync builds are
    // allocated and freed by one thread, so one allocator arena serves the
    // whole download instead of every pool thread's arena growing to its peak.
    static const auto* queue = [] {
        auto* made = new fnd::DispatchQueuePtr(fnd::DispatchQueue::serialOnOwnThread("com.tarvex.GetItems.TQMQueue"));
        (*made)->async(reserveArenaOfThisThread);
        return made;
    }();
    return *queue;
}

void TZCGetItemsRESTHandler::addOperators() {
    operators_ = std::make_shared<BatchOperatorCollection>();
    auto queue = sharedQueue();
    std::weak_ptr<TZCGetItemsRESTHandler> weakSelf = self();
    // The blocks hold the handler weakly; keepAliveBehindBatches and the
    // finishing step hold it until they ran.
    auto add = [&](const std::string& name, std::int32_t count, auto handler) {
        // A batch is applied under a Pass of the request's login: after a
        // logout or another login it is dropped, never written.
        auto op = operators_->addOperator(name, count, queue, [weakSelf, handler](fnd::Array& batch) {
            auto strong = weakSelf.lock();
            if (!strong) return;
            const auto pass = TZCLoginFence::enter(strong->loginGeneration());
            if (pass) ((*strong).*handler)(batch);
        });
        operatorList_.emplace_back(name, op);
        return op;
    };
    add("schemas", 1, &TZCGetItemsRESTHandler::processSchemas);
    add("relationships", 1, &TZCGetItemsRESTHandler::processRelationships);
    add("definitions", 1, &TZCGetItemsRESTHandler::processDefinitions);
    itemsOperator_ = add("items", kBatchCount, &TZCGetItemsRESTHandler::processItems);
    deletesOperator_ = add("deletes", kBatchCount, &TZCGetItemsRESTHandler::processItemDeletes);
    add("truncates", 1, &TZCGetItemsRESTHandler::processTruncates);
    add("prepares", 1, &TZCGetItemsRESTHandler::processPrepares);
}

std::shared_ptr<TZCGetItemsRESTHandler> TZCGetItemsRESTHandler::self() {
    return std::static_pointer_cast<TZCGetItemsRESTHandler>(shared_from_this());
}

std::shared_ptr<TZCStreamingGetItemsParser> TZCGetItemsRESTHandler::parser() {
    if (!parser_) {
        addOperators();
        parser_ = std::make_shared<TZCStreamingGetItemsParser>();
        std::shared_ptr<TZCStreamingGetItemsDelegate> delegate = self();
        parser_->setDelegate(delegate);
    }
    return parser_;
}

std::shared_ptr<TZCSyncThreads> TZCGetItemsRESTHandler::startedBy() const {
    if (requested_) return threads_.lock();
    return TZCSyncThreads::shared();
}

std::shared_ptr<TQMDataManager> TZCGetItemsRESTHandler::store() const {
    if (auto threads = startedBy()) return threads->dataManager();
    return TZCSyncThreads::sharedDataManager();
}

// Settings.

std::string TZCGetItemsRESTHandler::method() const {
    std::lock_guard lock(settingsMutex_);
    return method_;
}
void TZCGetItemsRESTHandler::setMethod(std::string method) {
    std::lock_guard lock(settingsMutex_);
    method_ = std::move(method);
}
std::optional<std::string> TZCGetItemsRESTHandler::syncReason() const {
    std::lock_guard lock(settingsMutex_);
    return syncReason_;
}
void TZCGetItemsRESTHandler::setSyncReason(std::string reason) {
    std::lock_guard lock(settingsMutex_);
    syncReason_ = std::move(reason);
}
std::string TZCGetItemsRESTHandler::apiPath() const {
    std::lock_guard lock(settingsMutex_);
    return apiPath_;
}
void TZCGetItemsRESTHandler::setApiPath(std::string path) {
    std::lock_guard lock(settingsMutex_);
    apiPath_ = std::move(path);
}

bool TZCGetItemsRESTHandler::setParameter(const std::string& key, const fnd::Value& value) {
    if (key == "syncReason") {
        setSyncReason(value.stringValue());
        return true;
    }
    return TZCRestStateHandler::setParameter(key, value);
}

void TZCGetItemsRESTHandler::logSync(const std::string& line) const {
    TZCSyncEventLogger::sharedInstance().logMessage(line);
}

std::string TZCGetItemsRESTHandler::callText() const {
    return std::to_string(callNumber());
}

// Request.

void TZCGetItemsRESTHandler::createRequest(net::HttpRequest& request) {
    auto threads = TZCSyncThreads::shared();
    threads_ = threads;
    requested_ = true;
    if (threads) lossGeneration_ = threads->lossGeneration();
    // Before the request leaves: a row written after it is newer than the
    // answer's copies of the same second.
    if (auto dataManager = store()) {
        // The mark and the answers begun before it are taken together, so
        // no earlier answer's span is pruned before this request is counted.
        auto& answers = answerWrites();
        std::lock_guard lock(answers.mutex);
        if (markOpen_)
            if (auto it = answers.openMarks.find(askedAt_); it != answers.openMarks.end()) answers.openMarks.erase(it);
        askedAt_ = dataManager->writeMark();
        answersBefore_ = answers.begun;
        markStore_ = dataManager.get();
        markGeneration_ = dataManager->openGeneration();
        answers.openMarks.insert(askedAt_);
        markOpen_ = true;
    }
    if (track() && threads) threads->requestStarted(self());
    request.setUrl(urlBase() + "/tz/api/" + apiPath() + "/" + method());
    if (setPostParams()) {
        request.addFormField("requestId", fnd::Uuid::make());
        request.addFormField("count", std::to_string(kBatchCount));
        request.addFormField("weight", std::to_string(kBatchWeight));
    }
    // The status arrives before the body: the body of a refusal is never parsed.
    std::weak_ptr<TZCGetItemsRESTHandler> weakSelf = self();
    request.onResponseHeaders([weakSelf](const net::HttpResponse& response) {
        if (auto handler = weakSelf.lock()) {
            handler->responseStatus_ = response.status;
            handler->statusLine_ = response.statusLine;
            handler->gzipBody_ = net::isGzipEncoding(response.headers.get("Content-Encoding"));
        }
    });
    request.setDeliversEncodedData(true);
    logSync(method() + " {request " + callText() + "} " + syncReason().value_or(""));
}

fnd::DispatchQueuePtr TZCGetItemsRESTHandler::parseQueue() const {
    // The starter's thread; once the starter is gone, the handler's own.
    auto threads = startedBy();
    return threads ? threads->dispatchQueueForThread(threads->getItemsThread()) : ownParseQueue_;
}

void TZCGetItemsRESTHandler::didReceiveData(fnd::Data&& data) {
    if (responseStatus_ != 200) return;
    auto handler = self();
    // The chunk moves on to the parse: a copy of every inflated byte is spared.
    parseQueue()->async([handler, data = std::move(data)] {
        handler->parseChunk(data);
        handler->keepAliveBehindBatches();
    });
}

void TZCGetItemsRESTHandler::parseChunk(const fnd::Data& chunk) {
    const auto streamParser = parser();
    if (!gzipBody_) {
        streamParser->parse(chunk);
        return;
    }
    // Past an element over its limit nothing more of the body is worth
    // inflating.
    if (streamParser->elementTooLarge()) return;
    if (!inflater_) inflater_.emplace(fnd::ZFraming::Auto);
    for (std::size_t at = 0; at < chunk.size(); at += kInflateSliceBytes) {
        inflated_.clear();
        const std::size_t length = std::min(kInflateSliceBytes, chunk.size() - at);
        // As the HTTP client does: once the body does not inflate, nothing
        // more of it is read, the failing slice included.
        if (!inflater_->feed(fnd::ByteSpan(chunk.data() + at, length), inflated_)) return;
        if (!inflated_.empty()) streamParser->parse(inflated_);
        if (streamParser->elementTooLarge()) return;
    }
}

std::optional<fnd::Error> TZCGetItemsRESTHandler::gzipBodyError() const {
    if (!gzipBody_ || (inflater_ && inflater_->finished())) return std::nullopt;
    if (inflater_ && inflater_->failed())
        return net::makeNetError(net::kNetErrorBadBody, "The response body does not inflate.");
    return net::makeNetError(net::kNetErrorBadBody, "The response body ends before its gzip stream does.");
}

void TZCGetItemsRESTHandler::keepAliveBehindBatches() {
    sharedQueue()->async([handler = self()] {});
}

void TZCGetItemsRESTHandler::streamedResponseDidFinish() {
    auto handler = self();
    auto check = [handler] {
        // A failure runs on the thread that started the request and, as an
        // answer's failure does (TZCRestStateHandler), under a Pass of its
        // login: one of an earlier login is dropped.
        const auto failWith = [handler, loop = handler->runLoop()](std::function<void()> fail) {
            auto admitted = [handler, fail = std::move(fail)] {
                const auto pass = TZCLoginFence::enter(handler->loginGeneration());
                if (!pass) return handler->droppedAsStale();
                fail();
            };
            if (loop)
                loop->perform(std::move(admitted));
            else
                admitted();
        };
        // A 200 answer whose body is not a stream that could be read whole.
        const auto failAsContent = [&failWith, handler](const char* text, long long code) {
            failWith([handler, text, code] {
                handler->failureText_ = text;
                handler->failWithDescription(text, code);
                handler->requestFailedAsync(200, std::nullopt);
            });
        };
        if (handler->parser()->elementTooLarge()) {
            // Like a command reply whose payloads inflate past their limit.
            failAsContent(kTZCElementTooLargeErrorMessage, kTZCErrorTooLarge);
            return;
        }
        if (auto error = handler->gzipBodyError()) {
            // The failure the HTTP client reports when it inflates the body.
            failWith([handler, error = *error] { handler->requestFailedAsync(0, error); });
            return;
        }
        if (handler->streamEnded_) return;
        // An empty body, an object, HTML, or a stream cut short or malformed:
        // the stream never ended, so the request failed.
        failAsContent(kTZCContentErrorMessage, kTZCErrorContent);
    };
    // Behind the last chunk's parse.
    parseQueue()->async(check);
}

namespace {
// Whether an answer with this status may come after the server wrote its
// reply: a 200 whose body failed, or a 5xx a gateway or the server gave
// once the reply was under way (a 502 or 504 after the server counted it
// delivered). A 501 or 505 refuses the request itself, as a 4xx does.
bool getItemsAnswerMayFollowReply(int status) {
    if (status == 200) return true;
    return status >= 500 && status <= 599 && status != 501 && status != 505;
}
}  // namespace

bool TZCGetItemsRESTHandler::mayHaveReachedServer(int status, const std::optional<fnd::Error>& transportError) const {
    // An answer's status says what the server did: a refusal carries no
    // items; a 200 body that failed, or a server error, may have been
    // counted delivered.
    if (status != 0) return getItemsAnswerMayFollowReply(status);
    const int answered = responseStatus_;
    if (answered != 0) return getItemsAnswerMayFollowReply(answered);
    // No answer: only a failure to reach the server at all sends nothing.
    if (!transportError) return true;
    if (transportError->domain() == kTZCErrorDomain) return transportError->code() != kTZCErrorUnreachable;
    if (transportError->domain() != net::kNetErrorDomain) return true;
    switch (transportError->code()) {
        case net::kNetErrorBadUrl:
        case net::kNetErrorCannotConnect:
        case net::kNetErrorCertificateRejected:
        case net::kNetErrorNotReachable:
            return false;
        default:
            return true;
    }
}

void TZCGetItemsRESTHandler::requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) {
    bool concluded = false;
    {
        // The first of end and failure decides; the other does nothing. Under
        // the lock, so a processing cannot start after the failure removed it.
        std::lock_guard lock(concludeMutex_);
        concluded = streamEnded_.exchange(true);
        if (!concluded) {
            failedAsRequest_ = true;
            auto threads = startedBy();
            // Recorded before the request leaves the accounting, so nothing
            // clears the mark in between.
            if (threads && mayHaveReachedServer(status, transportError)) {
                threads->recordReceivedItemsLost(std::nullopt, lossGeneration_);
                threads->setSyncRequested(true);
            }
            if (track() && threads) threads->requestFailed(self());
        }
    }
    std::string text;
    if (failureText_) {
        text = *failureText_;
    } else if (status == 0) {
        text = transportErrorText(transportError);
    } else {
        text = statusLine_;
    }
    if (text.empty()) text = "Unknown connection error";
    logSync(method() + " {failed " + callText() + "} " + text);
    // Behind the last chunk's parse: the elements read whole before the
    // failure are good data and are stored; then the pages saved keep their
    // verify events.
    parseQueue()->async([handler = self(), concluded] {
        if (!concluded)
            for (const auto& entry : handler->operatorList_) entry.second->handleCurrent();
        sharedQueue()->async([handler] { handler->openPendingVerifyEvents(); });
    });
    TZCRestStateHandler::requestFailedAsync(status, transportError);
}

void TZCGetItemsRESTHandler::droppedAsStale() {
    {
        std::lock_guard lock(concludeMutex_);
        if (!streamEnded_.exchange(true)) {
            failedAsRequest_ = true;
            auto threads = track() ? startedBy() : nullptr;
            if (threads) {
                // Only a request that went out can have been counted delivered.
                if (lossGeneration_ && mayHaveReachedServer(0, std::nullopt))
                    threads->recordReceivedItemsLost(std::nullopt, lossGeneration_);
                threads->requestFinished(self());
                threads->processingFinished(self(), -1, -1);
            }
        }
    }
    logSync(method() + " {failed " + callText() + "} " + kTZCLoginChangedMessage);
    // The verify rows gathered so far are an earlier login's, as in
    // finishProcessingCount: dropped on the queue that gathers them.
    sharedQueue()->async([handler = self()] { handler->pendingVerifyRows_.clear(); });
    TZCRestStateHandler::droppedAsStale();
}

std::int32_t TZCGetItemsRESTHandler::pendingCount() const {
    std::int32_t pending = 0;
    for (const auto& [name, op] : operatorList_)
        if (name == "items" || name == "deletes") pending += op->count();
    return pending;
}

// Delegate of the parser.

void TZCGetItemsRESTHandler::parserDidBegin(TZCStreamingGetItemsParser&) {
    if (requested_ && answerOrder_ == 0) {
        auto& answers = answerWrites();
        std::lock_guard lock(answers.mutex);
        answerOrder_ = ++answers.begun;
    }
    std::lock_guard lock(concludeMutex_);
    if (!track() || failedAsRequest_) return;
    if (auto threads = startedBy()) {
        threads->processingStarted(self());
        threads->requestFinished(self());
    }
}

void TZCGetItemsRESTHandler::parserDidEnd(TZCStreamingGetItemsParser&) {
    // A stream ends once: a later "eom" or bracket, or an end after a failure,
    // does nothing.
    if (streamEnded_.exchange(true) && !endsOnEveryEom_) return;
    messageBegun_ = false;
    std::int32_t count = 0;
    std::int32_t weight = 0;
    for (const auto& [name, op] : operatorList_) {
        op->handleCurrent();
        count += op->totalCount();
        weight += op->totalWeight();
    }
    sharedQueue()->async(
        [handler = self(), count, weight] { handler->finishProcessingCount(count, weight); });
}

void TZCGetItemsRESTHandler::parserDidReceiveSchema(TZCStreamingGetItemsParser&, const fnd::Value& schema) {
    operators_->add("schemas", schema, 1, 1);
}

void TZCGetItemsRESTHandler::parserDidReceiveRelationship(TZCStreamingGetItemsParser&,
                                                          const fnd::Value& relationship) {
    operators_->add("relationships", relationship, 1, 1);
}

void TZCGetItemsRESTHandler::parserDidReceiveDefinitions(TZCStreamingGetItemsParser&,
                                                         const fnd::Value& definitions) {
    const auto entries = definitions.isDictionary() ? definitions.dictionary().size() : 0;
    operators_->add("definitions", definitions, static_cast<std::int32_t>(entries), 1);
}

void TZCGetItemsRESTHandler::parserDidReceiveDeleteItemDictionary(TZCStreamingGetItemsParser&,
                                                                  const fnd::Value& item) {
    addInStreamOrder(item, 1, true);
}

void TZCGetItemsRESTHandler::parserDidReceiveItemDictionaryWeight(TZCStreamingGetItemsParser&,
                                                                  const fnd::Value& item,
                                                                  std::int32_t weight) {
    addInStreamOrder(item, weight, false);
}

namespace {
// The client id a received element names; its id when it names none.
std::string clientIdOfElement(const fnd::Value& element) {
    const fnd::Value& headers = element["headers"];
    std::string clientId = headers["clientId"].stringValue();
    return clientId.empty() ? headers["id"].stringValue() : clientId;
}
}  // namespace

void TZCGetItemsRESTHandler::addInStreamOrder(const fnd::Value& element, std::int32_t weight, bool deletion) {
    const auto& own = deletion ? deletesOperator_ : itemsOperator_;
    const auto& other = deletion ? itemsOperator_ : deletesOperator_;
    if (!own || !other) return;
    std::set<std::string>& ownIds = deletion ? pendingDeleteIds_ : pendingItemIds_;
    std::set<std::string>& otherIds = deletion ? pendingItemIds_ : pendingDeleteIds_;
    if (endsOnEveryEom_ && !messageBegun_) {
        // A push message is asked when its first element comes; its mark
        // reaches the batches behind those of the message before. Those
        // batches may still be waiting on the queue when the mark is taken,
        // so the socket's earlier messages can write after it: they stay
        // this stream's own writes (the socket delivers the server's changes
        // in the order it made them), or a later change of the same second
        // would count as older than the earlier one and be left out. Spans
        // at or below the mark are dropped: such writes precede the message.
        messageBegun_ = true;
        auto dataManager = store();
        const std::int64_t mark = dataManager ? dataManager->writeMark() : 0;
        sharedQueue()->async([handler = self(), mark] {
            handler->askedAt_ = mark;
            std::erase_if(handler->ownWrites_, [mark](const auto& span) { return span.second <= mark; });
        });
    }
    const std::string clientId = clientIdOfElement(element);
    if (other->count() == 0) otherIds.clear();  // handed on meanwhile (an end, a failure)
    if (!clientId.empty() && otherIds.count(clientId) != 0) {
        other->handleCurrent();
        otherIds.clear();
    }
    own->addObject(element, 1, weight);
    // A full batch is handed on as it is added to.
    if (own->count() == 0) {
        ownIds.clear();
    } else if (!clientId.empty()) {
        ownIds.insert(clientId);
    }
}

void TZCGetItemsRESTHandler::parserDidReceiveBlockForFieldOnItem(TZCStreamingGetItemsParser&,
                                                                 const fnd::Value& block, const fnd::Value&,
                                                                 const fnd::Value&) {
    TQLog("didReceiveBlock %@", block);
}

void TZCGetItemsRESTHandler::parserDidReceiveTruncateMessage(TZCStreamingGetItemsParser&,
                                                             const fnd::Value& payload) {
    operators_->add("truncates", payload, 1, 1);
}

void TZCGetItemsRESTHandler::parserDidReceivePrepareMessage(TZCStreamingGetItemsParser&,
                                                            const fnd::Value& payload) {
    operators_->add("prepares", payload, 1, 1);
}

void TZCGetItemsRESTHandler::parserDidReceiveUnhandledElement(TZCStreamingGetItemsParser&,
                                                              const fnd::Value& element) {
    TQLog("didReceiveUnhandledElement %@", element);
}

// Batch handlers.

// A schema, relationship or definition the store did not keep fails the
// batch as items do: the server sent it once.
void TZCGetItemsRESTHandler::processSchemas(const fnd::Array& batch) {
    auto dataManager = store();
    for (const auto& dict : batch) {
        auto schema = std::make_shared<TQMItemSchema>();
        schema->setupWithDict(dict);
        const auto json = TQMJsonSerialization::serializeJsonObjectToString(dict).value_or("");
        // A schema refused for what it names is the server's fault and was
        // logged; asking for it again would bring the same refusal.
        if (dataManager->storeItemSchema(schema, json) == TQMDataManager::SchemaOutcome::Failed)
            markStoreFailed();
    }
}

void TZCGetItemsRESTHandler::processRelationships(const fnd::Array& batch) {
    auto dataManager = store();
    for (const auto& dict : batch) {
        if (!dict.isDictionary()) continue;
        auto relationship = TQMRelationshipSchema::withDict(dict.dictionary());
        if (!relationship) continue;
        const auto json = TQMJsonSerialization::serializeJsonObjectToString(dict).value_or("");
        if (!dataManager->processRelationshipSchema(relationship, json)) markStoreFailed();
    }
}

void TZCGetItemsRESTHandler::processDefinitions(const fnd::Array& batch) {
    auto dataManager = store();
    for (const auto& payload : batch) {
        if (!payload.isDictionary()) continue;
        // Each key is a definition type, its value the definitions of that type.
        for (const auto& [definitionType, definitions] : payload.dictionary())
            if (!dataManager->loadDefinitionsFromDictionary(definitions, definitionType)) markStoreFailed();
    }
}

void TZCGetItemsRESTHandler::processItems(fnd::Array& batch) {
    TQLog("DETAIL LOG: processing items");
    const fnd::Array items = processItemDicts(std::move(batch), false);
    auto dataManager = store();
    fnd::Array stored;
    const auto asked = askedForStore();
    const std::size_t spansBefore = ownWrites_.size();
    const bool saved = dataManager->saveReceivedItems(items, stored, TQMDataManager::CopyTimes::ServerStamped, asked);
    recordAnswerWrites(spansBefore);
    if (!saved) {
        markStoreFailed(items);
        return;
    }
    // Only saved revisions are worth verifying. Their rows are read here
    // rather than on the store's background queue: the page's items are
    // then freed by the thread that made them, and no page is held while
    // its events wait.
    // Room for a response's rows at once: grown by doubling, the rows would
    // be copied and held twice.
    if (pendingVerifyRows_.empty()) pendingVerifyRows_.reserve(static_cast<std::size_t>(kBatchCount));
    TQMDataManager::appendVerifyEventRows(stored, pendingVerifyRows_);
    if (pendingVerifyRows_.size() >= static_cast<std::size_t>(kBatchCount)) openPendingVerifyEvents();
}

std::optional<TQMDataManager::AskedAt> TZCGetItemsRESTHandler::askedForStore() {
    if (askedAt_ < 0) return std::nullopt;
    if (markOpen_ && answersBefore_ > 0) {
        // The answers that began before this request was made: their writes
        // after its mark are older server states, not another path's.
        auto& answers = answerWrites();
        std::lock_guard lock(answers.mutex);
        for (const auto& span : answers.spans) {
            if (span.answer > answersBefore_ || span.store != markStore_ || span.generation != markGeneration_ ||
                span.writes.second <= askedAt_)
                continue;
            if (std::find(ownWrites_.begin(), ownWrites_.end(), span.writes) == ownWrites_.end())
                ownWrites_.push_back(span.writes);
        }
    }
    return TQMDataManager::AskedAt{askedAt_, &ownWrites_};
}

void TZCGetItemsRESTHandler::recordAnswerWrites(std::size_t from) {
    if (answerOrder_ == 0 || from >= ownWrites_.size()) return;
    auto& answers = answerWrites();
    std::lock_guard lock(answers.mutex);
    for (std::size_t i = from; i < ownWrites_.size(); ++i)
        answers.spans.push_back({answerOrder_, markStore_, markGeneration_, ownWrites_[i]});
    answers.prune();
}

void TZCGetItemsRESTHandler::markStoreFailed() {
    lostTypesKnown_ = false;
    recordStoreFailure(std::nullopt);
}

void TZCGetItemsRESTHandler::markStoreFailed(const fnd::Array& items) {
    std::set<std::string> types;
    for (const auto& value : items)
        if (auto item = value.objectAs<TQMItem>(); item && item->header()) types.insert(item->header()->type());
    markStoreFailed(std::move(types));
}

void TZCGetItemsRESTHandler::markStoreFailed(std::set<std::string> types) {
    lostTypes_.insert(types.begin(), types.end());
    recordStoreFailure(std::move(types));
}

void TZCGetItemsRESTHandler::recordStoreFailure(const std::optional<std::set<std::string>>& types) {
    storeFailed_ = true;
    // Recorded now, not when the stream ends: the request may still fail
    // (a cut connection) and never reach its finishing step.
    if (track())
        if (auto threads = startedBy()) threads->recordReceivedItemsLost(types, lossGeneration_);
}

void TZCGetItemsRESTHandler::openPendingVerifyEvents() {
    if (pendingVerifyRows_.empty()) return;
    // The items are stored, but the check that they are the server's latest
    // is not: the repair's reconciliation does that check instead.
    if (!store()->openVerifyEvents(pendingVerifyRows_)) markStoreFailed();
    pendingVerifyRows_.clear();
    pendingVerifyRows_.shrink_to_fit();
}

void TZCGetItemsRESTHandler::processItemDeletes(fnd::Array& batch) {
    TQLog("DETAIL LOG: processing item deletes");
    openPendingVerifyEvents();
    const fnd::Array items = processItemDicts(std::move(batch), true);
    auto dataManager = store();
    fnd::Array deleted;
    const auto asked = askedForStore();
    const std::size_t spansBefore = ownWrites_.size();
    const bool applied = dataManager->deleteReceivedItems(items, deleted, asked);
    recordAnswerWrites(spansBefore);
    if (!applied) {
        markStoreFailed(items);
        return;
    }
    if (deleted.empty()) return;
    // Opened later, off this thread: only while the login that asked for the
    // deletes is in force and the store they were applied to is still open.
    dataManager->executeAsynch(
        [dataManager, deleted, login = loginGeneration(), opened = dataManager->openGeneration()] {
            const auto pass = TZCLoginFence::enter(login);
            if (pass && dataManager->openGeneration() == opened) dataManager->openVerifyEvents(deleted);
        });
}

void TZCGetItemsRESTHandler::processTruncates(const fnd::Array& batch) {
    TQLog("DETAIL LOG: processing truncates");
    openPendingVerifyEvents();
    auto dataManager = store();
    // The store is this identity's alone (another's is set aside before it
    // logs in), so a truncation keeps the rows of its unsent changes, which
    // are then sent as it. The other rows go: the server's share may have
    // changed. A failure leaves them, so it counts as a loss of types not
    // known: the repair's reconciliation removes them from the types the
    // summary covers; the others it asks for whole, and their replies
    // replace every row of their type.
    for (const auto& type : batch)
        if (!dataManager->truncateType(type.stringValue())) markStoreFailed();
}

void TZCGetItemsRESTHandler::processPrepares(const fnd::Array& batch) {
    TQLog("DETAIL LOG: processing prepares");
    openPendingVerifyEvents();
    auto dataManager = store();
    for (const auto& type : batch)
        if (!dataManager->prepareType(type.stringValue())) markStoreFailed();
}

fnd::Array TZCGetItemsRESTHandler::processItemDicts(fnd::Array dicts, bool itemDelete) {
    static const auto position = [](const char* property) {
        return static_cast<std::size_t>(TQMItemHeader::propertyIndex(property));
    };
    static const std::size_t kAction = position("action");
    static const std::size_t kRevisionId = position("revisionId");
    static const std::size_t kSyncStatus = position("syncStatus");
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::string& kHeaders = *new std::string("headers");
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::string& kType = *new std::string("type");
    auto dataManager = store();
    fnd::Array items;
    items.reserve(dicts.size());
    // The elements of a page mostly share their layout and their type: each
    // name is compared where the last element had it before it is hashed,
    // and the schema is looked up again only when the type changes.
    std::size_t headersAt = 0;
    std::size_t typeAt = 0;
    std::string lastType;
    std::shared_ptr<TQMItemSchema> lastSchema;
    std::set<std::string> unreadTypes;
    for (auto& dict : dicts) {
        std::shared_ptr<TQMItemSchema> schema;
        if (dict.isDictionary()) {
            const fnd::Dictionary& members = dict.dictionary();
            const auto headers = fnd::findInInsertionOrder(members, kHeaders, headersAt);
            const fnd::Value* typeValue = &fnd::Value::nilValue();
            if (headers != members.end() && headers->second.isDictionary()) {
                const fnd::Dictionary& fields = headers->second.dictionary();
                const auto type = fnd::findInInsertionOrder(fields, kType, typeAt);
                if (type != fields.end()) typeValue = &type->second;
            }
            if (!lastSchema || !typeValue->isString() || typeValue->string() != lastType) {
                lastType = typeValue->stringValue();
                lastSchema = dataManager->itemSchemaByNameForItemType(lastType);
            }
            schema = lastSchema;
        }
        if (!schema) {
            // Its schema may be among the stored ones the store could not
            // read: not kept, so asked for again, never dropped as unknown.
            if (dict.isDictionary() && dataManager->itemSchemasUnread()) {
                unreadTypes.insert(lastType);
            } else {
                TQLog("got item of unknown type! %@", dict);
            }
            continue;
        }
        // The item takes the received dictionary over (no copy while nobody
        // else holds it). A deletion names only its headers; without "data"
        // the dictionary would be read as a flat row and lose them.
        fnd::Dictionary itemDict = std::move(dict.mutableDictionary());
        dict = fnd::Value();
        if (!itemDict.contains("data")) itemDict.insert_or_assign("data", fnd::Value(fnd::Dictionary{}));
        std::shared_ptr<TQMItem> item =
            dataManager->itemInstanceTakingDictionary(schema, std::move(itemDict), true, false);
        if (!item) continue;
        // By position, set at once: room is made for exactly what is added.
        if (itemDelete) {
            item->header()->setValuesAtIndexes({{kAction, fnd::Value("Delete")}, {kRevisionId, fnd::Value("Deleted")}});
        } else {
            item->header()->setValuesAtIndexes({{kSyncStatus, fnd::Value("3")}});
        }
        items.push_back(fnd::Value(item));
    }
    if (!unreadTypes.empty()) markStoreFailed(std::move(unreadTypes));
    return items;
}

// End of processing.

std::string TZCGetItemsRESTHandler::logPart(const std::string& name, std::int32_t count) {
    return count == 0 ? std::string() : " " + name + ":" + std::to_string(count);
}

void TZCGetItemsRESTHandler::finishProcessingCount(std::int32_t count, std::int32_t weight) {
    auto threads = track() ? startedBy() : nullptr;
    {
        // A stream of an earlier login: its counts and verify events are
        // not this login's; the request only leaves the accounting.
        const auto pass = TZCLoginFence::enter(loginGeneration());
        if (!pass) {
            pendingVerifyRows_.clear();
            if (threads) threads->processingFinished(self(), -1, -1);
            logSync(method() + " {failed " + callText() + "} " + kTZCLoginChangedMessage);
            return;
        }
        openPendingVerifyEvents();
    }
    if (storeFailed_) {
        // A handler that ends on every "eom" starts each message afresh.
        if (endsOnEveryEom_) storeFailed_ = false;
        for (const auto& entry : operatorList_) entry.second->resetTotals();
        logSync(method() + " {failed " + callText() + "} " + kTZCStoreFailedMessage);
        if (threads) {
            threads->processingFinished(self(), -1, -1);
            // The server moved its delivery position past this response when
            // it wrote it: what the store did not keep must be asked for.
            threads->receivedItemsNotStored(
                kTZCStoreFailedMessage,
                lostTypesKnown_ ? std::optional<std::set<std::string>>(std::move(lostTypes_)) : std::nullopt,
                lossGeneration_);
            lostTypes_.clear();
            lostTypesKnown_ = true;
            threads->setSyncRequested(true);
        }
        return;
    }
    std::string text = method() + " {success " + callText() + "}";
    for (const auto& [name, op] : operatorList_) {
        text += logPart(name, op->totalCount());
        op->resetTotals();
    }
    logSync(text);
    if (threads) threads->processingFinished(self(), count, weight);
}

}  // namespace tq
