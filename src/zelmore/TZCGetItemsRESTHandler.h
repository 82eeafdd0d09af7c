#pragma once
// Pulls the server's changes into the local store: posts to
// "<urlBase>/tz/api/sync/3.1/getItems", parses the streamed answer as it
// arrives, sorts the elements into seven named batches and applies each batch
// to the store on one serial queue shared by every handler of this kind.
//
// Rules a subclass keeps:
// - It may change method, track, apiPath and setPostParams in its
//   constructor, and override createRequest, processItems, processItemDeletes,
//   finishProcessingCount and requestFailedAsync, calling this class's version.
// - Batches and the finishing step run on sharedQueue(); createRequest and the
//   failure path on the thread that started the handler.
//
// A handler started as a request finishes its stream once: the first end
// (an "eom" element or the closing bracket) counts, later ones do nothing. A
// 200 answer whose stream never ended, and a batch the store could not apply,
// count as failures, so no sync waits for ever on a bad answer. A batch the
// store could not apply (a full disk) also tells the sync threads that
// received items were lost: the server counts a response delivered once it
// wrote it whole, so nothing else would ever send those items again. The
// loss is recorded at once, when the batch fails (recordReceivedItemsLost),
// so it holds on every way out of the request, a failed one included; the
// finishing step then ends the sync as failed (receivedItemsNotStored). A
// schema, relationship or definitions element the store could not keep
// fails its batch the same way, for types not known.
//
// Items and deletions go to separate batches, yet the stream's order holds
// between them: for each client id, the last of its item and deletion
// elements in the stream is what the store ends with (an item deleted and
// put back between two syncs stays; one put back and deleted goes), however
// the elements fall into batches.
//
// A stream's copies are compared with the rows they would replace by the
// server's times and by when the stream was asked (a request's write mark
// taken when it is made, a push message's when its first element comes):
// a copy never replaces a row another path wrote after that, with a copy of
// the same server time or a later one (TQMDataManager::saveReceivedItems).
// The push socket's messages are one stream in the server's order: an
// earlier message applied after a later one was asked is no other path, so
// a burst of changes to one item ends on the last of them.
// Requests' answers are one party too: the writes of an answer that began
// before a request was made count as that request's own, however late they
// reach the store, so its copies of the same server time replace them (the
// later answer holds the server's later state). Writes of any other path
// after its mark (a user's edit, a push, an answer begun after it was made)
// still win over its copies of the same time.
//
// A request that may have reached the server and did not end cleanly
// records a loss of types not known (TZCSyncThreads::recordReceivedItemsLost)
// before it leaves the sync accounting, whatever the way it ended: a cut, a
// time-out, a content failure, an element over its limit, a body that does
// not inflate. The server may have counted the reply delivered. Only a
// failure to reach the server (a bad address, no connection, a refused
// certificate, no network) and an answer below 500 other than 200, a 501
// or a 505 (which refuse the request and carry no items) record none; any
// other 5xx may come from a gateway after the server wrote its reply (a 502
// or a 504), and records one. The elements read whole before such an ending are
// handed to the store all the same. The poll, outside the sync accounting,
// keeps the same rule.
//
// The stream has no limit on its total size (a first sync may be
// gigabytes), but one element of it (an item, a deletion, a schema) may span
// at most TZCStreamingGetItemsParser::kMaxElementBytes of inflated text. An
// element that goes on past it fails the request with
// kTZCElementTooLargeErrorMessage (kTZCErrorTooLarge), and nothing of that
// element reaches the store. A gzip body is inflated kInflateSliceBytes of
// it at a time, so what one slice inflates to stays bounded however large
// the chunks the HTTP client hands over (docs/LIMITS.md lists every limit).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/BatchOperatorCollection.h"
#include "foundation/DispatchQueue.h"
#include "store/TQMDataManager.h"
#include "foundation/Gzip.h"
#include "store/TQMZelmoreEvent.h"
#include "zelmore/TZCRestStateHandler.h"
#include "zelmore/TZCStreamingGetItemsDelegate.h"

namespace tq {

class TQMDataManager;
class TZCStreamingGetItemsParser;
class TZCSyncThreads;

class TZCGetItemsRESTHandler : public TZCRestStateHandler, public TZCStreamingGetItemsDelegate {
  public:
    // The most one response holds, asked of the server with every request,
    // and the limits of one batch of items or deletions: a batch is handed
    // over when it holds kBatchCount elements or its weight reaches
    // kBatchWeight, whichever comes first, so a large response is written in
    // a few large transactions. A whole batch is built before it is
    // written: its memory is mostly new to the process (docs/LIMITS.md).
    static constexpr std::int32_t kBatchCount = 5000;
    static constexpr std::int32_t kBatchWeight = 250000;
    // The compressed bytes of a gzip body inflated at a time (what the HTTP
    // client mostly hands over as one chunk): a slice inflates to at most
    // about a thousand times its size, some 16 MiB.
    static constexpr std::size_t kInflateSliceBytes = 16 * 1024;

    TZCGetItemsRESTHandler();
    ~TZCGetItemsRESTHandler() override;

    std::string className() const override { return "TZCGetItemsRESTHandler"; }
    std::string description() const override { return "REST Get Items"; }

    // "com.tarvex.GetItems.TQMQueue": every batch and finishing step of every
    // get-items handler runs on it, in hand-over order, on one thread of its
    // own; the parse queues run their blocks on that thread too.
    static fnd::DispatchQueuePtr sharedQueue();

    // Settings.
    std::string method() const;
    bool track() const { return track_; }
    std::optional<std::string> syncReason() const;
    std::string apiPath() const;
    bool setPostParams() const { return setPostParams_; }

    // The response parser, made on first use with this handler as delegate.
    std::shared_ptr<TZCStreamingGetItemsParser> parser();

    // Delegate of the parser.
    void parserDidBegin(TZCStreamingGetItemsParser& parser) override;
    void parserDidEnd(TZCStreamingGetItemsParser& parser) override;
    void parserDidReceiveSchema(TZCStreamingGetItemsParser& parser, const fnd::Value& schema) override;
    void parserDidReceiveRelationship(TZCStreamingGetItemsParser& parser,
                                      const fnd::Value& relationship) override;
    void parserDidReceiveDefinitions(TZCStreamingGetItemsParser& parser,
                                     const fnd::Value& definitions) override;
    void parserDidReceiveDeleteItemDictionary(TZCStreamingGetItemsParser& parser,
                                              const fnd::Value& item) override;
    void parserDidReceiveItemDictionaryWeight(TZCStreamingGetItemsParser& parser, const fnd::Value& item,
                                              std::int32_t weight) override;
    void parserDidReceiveBlockForFieldOnItem(TZCStreamingGetItemsParser& parser, const fnd::Value& block,
                                             const fnd::Value& field, const fnd::Value& item) override;
    void parserDidReceiveTruncateMessage(TZCStreamingGetItemsParser& parser,
                                         const fnd::Value& payload) override;
    void parserDidReceivePrepareMessage(TZCStreamingGetItemsParser& parser,
                                        const fnd::Value& payload) override;
    void parserDidReceiveUnhandledElement(TZCStreamingGetItemsParser& parser,
                                          const fnd::Value& element) override;

    // Batch handlers (on sharedQueue()).
    void processSchemas(const fnd::Array& batch);
    void processRelationships(const fnd::Array& batch);
    void processDefinitions(const fnd::Array& batch);
    // The item batches are taken apart: their dictionaries become the items.
    virtual void processItems(fnd::Array& batch);
    virtual void processItemDeletes(fnd::Array& batch);
    void processTruncates(const fnd::Array& batch);
    void processPrepares(const fnd::Array& batch);
    // Item dictionaries to items of their schemas; unknown types are left
    // out. A type without a schema while the store's stored schemas are
    // unread (their load failed) is no unknown type: its items are not made,
    // the stream fails and the type is recorded lost, so the repair asks for
    // them again. Items of local changes waiting to be submitted are left
    // out by the store, in the transaction that writes the others
    // (TQMDataManager::saveReceivedItems, deleteReceivedItems).
    fnd::Array processItemDicts(fnd::Array dicts, bool itemDelete);

    // End of processing (on sharedQueue()).
    virtual void finishProcessingCount(std::int32_t count, std::int32_t weight);
    static std::string logPart(const std::string& name, std::int32_t count);

    // Whether a batch of this stream could not be applied.
    bool storeFailed() const { return storeFailed_; }
    // Items and deletions received but not yet handed over (no "eom" yet).
    std::int32_t pendingCount() const;

  protected:
    // A handler that is never started and finishes on every "eom" (the push
    // socket's): call number 0, and each end writes its own success line.
    explicit TZCGetItemsRESTHandler(NeverStarted tag);

    bool setParameter(const std::string& key, const fnd::Value& value) override;
    void createRequest(net::HttpRequest& request) override;
    bool wantsStreamedData() const override { return true; }
    void didReceiveData(fnd::Data&& data) override;
    void streamedResponseDidFinish() override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;
    // Received data goes to the store under the login it was asked for.
    bool appliesData() const override { return true; }
    // An answer of an earlier login: nothing more of it is applied, it
    // leaves the accounting of the threads that started it without asking
    // for a retry, and a reply that may have reached the server counts as a
    // loss of the login it was asked for (a later identity's threads ignore
    // it, see TZCSyncThreads::forgetLostItems).
    void droppedAsStale() override;
    // The sync threads that started the request: every report of this
    // request goes to them, never to whichever instance is current when it
    // ends (none once they are gone). A handler fed without a request (the
    // push socket's, a parser fed by hand) reports to the shared instance.
    std::shared_ptr<TZCSyncThreads> startedBy() const;

    void setMethod(std::string method);
    void setTrack(bool track) { track_ = track; }
    void setSyncReason(std::string reason);
    void setApiPath(std::string path);
    void setSetPostParams(bool v) { setPostParams_ = v; }

    std::shared_ptr<TQMDataManager> store() const;
    std::shared_ptr<TZCGetItemsRESTHandler> self();
    // Marks the stream failed, and its received items lost, of types not
    // known: its finishing step reports a failure.
    void markStoreFailed();
    // The same for a batch of these items, whose types the repair asks for.
    void markStoreFailed(const fnd::Array& items);
    void markStoreFailed(std::set<std::string> types);
    // On sharedQueue(): opens the verify events of the items saved since the
    // last time. The events of saved pages are gathered and written a
    // response (kBatchCount items) at a time: each write of the event table
    // rewrites the index pages its random ids and client ids land on, which
    // cost as much for a page of 1000 as for 5000. Done before anything
    // that reads or settles events of the items (deletions, truncates, the
    // end of the stream, a failure).
    void openPendingVerifyEvents();

  private:
    void addOperators();
    // Whether a failed request may have reached the server (see above):
    // `status` is the answer's, 0 when none came whole.
    bool mayHaveReachedServer(int status, const std::optional<fnd::Error>& transportError) const;
    // Marks the stream failed and records the loss with the sync threads.
    void recordStoreFailure(const std::optional<std::set<std::string>>& types);
    void logSync(const std::string& line) const;
    std::string callText() const;
    // After each parsed chunk: holds the handler until the batches that chunk
    // handed over have run, since their blocks hold it only weakly.
    void keepAliveBehindBatches();
    // Where the chunks are parsed and the end of the stream is checked, in
    // arrival order: the get-items thread's queue, or without the data
    // threads this handler's own serial queue; both run on sharedQueue()'s
    // thread.
    fnd::DispatchQueuePtr parseQueue() const;
    // On the parse queue: one chunk as it came, inflated first when the body
    // is gzip. A gzip body is inflated here rather than by the HTTP client,
    // a slice at a time into one buffer kept for the whole response: only the
    // compressed chunks are held while they wait, and the inflated text is
    // never copied.
    void parseChunk(const fnd::Data& chunk);
    // On the parse queue, at the end of the response: the failure the HTTP
    // client would have reported for a gzip body that did not inflate to its
    // end, if this one did not.
    std::optional<fnd::Error> gzipBodyError() const;

    mutable std::mutex settingsMutex_;
    std::string method_ = "getItems";
    std::optional<std::string> syncReason_;
    std::string apiPath_ = "sync/3.1";
    std::atomic<bool> track_{true};
    std::atomic<bool> setPostParams_{true};

    const fnd::DispatchQueuePtr ownParseQueue_ =
        fnd::DispatchQueue::serial("com.tarvex.ZelmoreGetItems", sharedQueue());
    std::shared_ptr<TZCStreamingGetItemsParser> parser_;
    std::shared_ptr<BatchOperatorCollection> operators_;
    // The operators in the order they were added, which is the order of the
    // hand-over at the end and of the parts of the success line.
    std::vector<std::pair<std::string, std::shared_ptr<TQCBatchOperator>>> operatorList_;
    // The "items" operator, which takes nearly every element: held to spare
    // looking it up by name for each.
    std::shared_ptr<TQCBatchOperator> itemsOperator_;
    std::shared_ptr<TQCBatchOperator> deletesOperator_;
    // Adds an item or a deletion to its batch, first handing on the other
    // kind's pending batch when it holds an element of the same client id:
    // both run on one serial queue, so the later element is applied later.
    void addInStreamOrder(const fnd::Value& element, std::int32_t weight, bool deletion);
    // The client ids of the elements in the pending items and deletes
    // batches; used on the parse queue only.
    std::set<std::string> pendingItemIds_, pendingDeleteIds_;
    // A push message has begun (its mark is taken); on the parse queue only.
    bool messageBegun_ = false;
    // When the stream was asked (a write mark; -1: not told), and the spans
    // of write numbers its own pages drew since (for the push socket, those
    // of its earlier messages too: they were taken from the server before
    // this one); on sharedQueue() only, but for the mark a request sets
    // before its answer.
    std::atomic<std::int64_t> askedAt_{-1};
    TQMDataManager::WriteSpans ownWrites_;
    // For a request: how many answers had begun when it was made (their
    // writes count as its own), the number of its own answer once it began
    // (0: not yet), the store its mark is of, and whether its mark is among
    // the open ones. Set in createRequest, but answerOrder_.
    std::uint64_t answersBefore_ = 0;
    std::atomic<std::uint64_t> answerOrder_{0};
    const TQMDataManager* markStore_ = nullptr;
    std::uint64_t markGeneration_ = 0;
    bool markOpen_ = false;
    // With the earlier answers' writes after the mark added to ownWrites_.
    std::optional<TQMDataManager::AskedAt> askedForStore();
    // Shares the spans ownWrites_ gained from `from` on with later requests.
    void recordAnswerWrites(std::size_t from);

    // Set from the response's headers, before its first chunk is read.
    std::atomic<bool> gzipBody_{false};
    // Used on the parse queue only.
    std::optional<fnd::StreamingInflater> inflater_;
    fnd::Data inflated_;

    std::atomic<int> responseStatus_{0};
    std::string statusLine_;  // on the starting thread only
    std::atomic<bool> streamEnded_{false};
    std::atomic<bool> storeFailed_{false};
    std::set<std::string> lostTypes_;  // on sharedQueue() only
    bool lostTypesKnown_ = true;       // on sharedQueue() only
    std::atomic<bool> failedAsRequest_{false};
    // The sync threads' loss generation when the request was made; none for
    // a handler never started, whose losses always count.
    std::optional<std::uint64_t> lossGeneration_;
    std::weak_ptr<TZCSyncThreads> threads_;
    std::atomic<bool> requested_{false};  // createRequest ran: threads_ is set
    const bool endsOnEveryEom_ = false;
    std::mutex concludeMutex_;
    std::optional<std::string> failureText_;
    // Rows of saved items whose verify events are not written yet; used on
    // sharedQueue() only.
    TQMVerifyEventRows pendingVerifyRows_;
};

}  // namespace tq
