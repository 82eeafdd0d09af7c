/*
 * Keeps item fetches as parameter dictionaries in a locked queue until a thread drains it, and
 * builds the callbacks that write a reply's items to the store. The queueing methods share one
 * helper for the dictionary, whose keys are those
 * TZCGetItemsByFieldValueStateHandler::setParameter reads. Draining takes one dictionary at a time
 * and starts its handler outside the lock. The storing callbacks read the store's write mark when
 * they are made, and compare nothing until the reply comes.
 */
#include "zelmore/TZCGetItemsByFieldValueRequests.h"

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "store/TQMDataManager.h"

namespace tq {
namespace {

// An argument that is absent leaves no key behind, so the handler's member stays nil and its
// requestObject leaves the field out of the JSON.
fnd::Dictionary requestDictionary(const std::string& category, const std::string& type,
                                  const std::optional<fnd::Dictionary>& fieldValues,
                                  const std::optional<fnd::Array>& timeRanges, bool admin,
                                  TZCGetItemsByFieldValueCallback::Function callback) {
    fnd::Dictionary request;
    request["category"] = fnd::Value(category);
    request["type"] = fnd::Value(type);
    request["admin"] = fnd::Value(admin);
    if (fieldValues) request["fieldValues"] = fnd::Value(*fieldValues);
    if (timeRanges) request["timeRanges"] = fnd::Value(*timeRanges);
    // An empty function is not wrapped: the handler then has no callback and its result goes
    // nowhere.
    if (callback) request["callback"] = TZCGetItemsByFieldValueCallback::wrap(std::move(callback));
    return request;
}

}  // namespace

void TZCGetItemsByFieldValueRequests::requestGetItems(const std::string& category, const std::string& type,
                                                      const std::optional<fnd::Dictionary>& fieldValues,
                                                      const std::optional<fnd::Array>& timeRanges, bool admin,
                                                      DataCallback callback) {
    // Built before the lock is taken, so copying the arguments does not hold up other threads.
    auto request = requestDictionary(category, type, fieldValues, timeRanges, admin, std::move(callback));
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(request));
}

void TZCGetItemsByFieldValueRequests::requestEveryItemOfType(const std::string& category,
                                                             const std::string& type, DataCallback callback) {
    auto request = requestDictionary(category, type, std::nullopt, std::nullopt, false, std::move(callback));
    // requestGetItems leaves this key out, and the handler's default of false then stands.
    request["resultRequired"] = fnd::Value(true);
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(request));
}

void TZCGetItemsByFieldValueRequests::precacheItems(const std::string& category, const std::string& type,
                                                    const std::optional<fnd::Dictionary>& fieldValues,
                                                    const std::optional<fnd::Array>& timeRanges, bool admin,
                                                    PrecacheCallback callback) {
    // The callback is made as an argument, so its write mark is read before requestGetItems queues
    // anything. Absent field values become an empty dictionary for the store only; the request
    // itself still goes without them.
    requestGetItems(category, type, fieldValues, timeRanges, admin,
                    precacheCallback(fieldValues.value_or(fnd::Dictionary{}), std::move(callback)));
}

// True means a request was taken and started, not that it succeeded; the outcome comes through its
// callback.
bool TZCGetItemsByFieldValueRequests::processNextGetItemsByFieldValueRequest() {
    fnd::Dictionary request;
    {
        // Released before the handler starts: the mutex is not recursive, so code run by the start
        // could not queue another request on this thread while it was held.
        std::lock_guard<std::mutex> lock(mutex_);
        if (requests_.empty()) return false;
        request = std::move(requests_.front());
        requests_.pop_front();
    }
    TZCStateHandler::execute<TZCGetItemsByFieldValueStateHandler>(request);
    return true;
}

// The queue is looked at again after each start, so with two requests queued and a third added
// while the first starts, this call starts three.
void TZCGetItemsByFieldValueRequests::processAll() {
    while (processNextGetItemsByFieldValueRequest()) {
    }
}

std::size_t TZCGetItemsByFieldValueRequests::count() const {
    // The number may be out of date as soon as the lock is released.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

namespace {

// Received items marked as received from the server (sync status "3") and
// handed to `write` on the store; the outcome to `callback` on the main queue.
TZCGetItemsByFieldValueRequests::DataCallback storingCallback(
    std::function<bool(TQMDataManager&, const fnd::Array&)> write,
    TZCGetItemsByFieldValueRequests::PrecacheCallback callback, std::shared_ptr<TQMDataManager> target) {
    return [write = std::move(write), callback = std::move(callback), target = std::move(target)](
               const std::optional<fnd::Error>&, const fnd::Value& data) {
        // Stays false for a failure too: the handler passes a nil value with its error, which is
        // not an array.
        bool outcome = false;
        if (data.isArray()) {
            for (const auto& element : data.array()) {
                // Marked before the write, through the pointer the array holds, so the write sees
                // the status. An element that is no item or has no header is left unmarked but
                // still handed on.
                if (auto item = element.objectAs<TQMItem>(); item && item->header())
                    item->header()->setValueForKey("syncStatus", fnd::Value("3"));
            }
            TQLog("Received %lu items", static_cast<unsigned long>(data.count()));
            // The shared store is looked up when the reply comes, not when the callback is made.
            // Without one the outcome is false; an empty list still reaches the write.
            auto store = target ? target : TQMDataManager::sharedInstance();
            outcome = store && write(*store, data.array());
        } else {
            TQLog("Unknown data received.");
        }
        if (callback) fnd::DispatchQueue::main()->async([callback, outcome] { callback(outcome); });
    };
}

// The write mark of the store the reply will be written to, as the request
// is made.
TQMDataManager::WriteMark markOf(const std::shared_ptr<TQMDataManager>& target) {
    auto store = target ? target : TQMDataManager::sharedInstance();
    // Without a store the mark is 0, though one may exist by the time the reply is written.
    return store ? store->writeMark() : 0;
}

}  // namespace

TZCGetItemsByFieldValueRequests::DataCallback TZCGetItemsByFieldValueRequests::precacheCallback(
    fnd::Dictionary fieldValues, PrecacheCallback callback, std::shared_ptr<TQMDataManager> target) {
    // Made before its request is queued: a row stored since is not the reply's.
    const auto askedAt = markOf(target);
    // The target is moved only after markOf has read it.
    return storingCallback(
        [fieldValues = std::move(fieldValues), askedAt](TQMDataManager& store, const fnd::Array& items) {
            return store.cacheItemsFromArray(items, fieldValues, askedAt);
        },
        std::move(callback), std::move(target));
}

TZCGetItemsByFieldValueRequests::DataCallback TZCGetItemsByFieldValueRequests::replaceTypeCallback(
    std::string type, PrecacheCallback callback, std::shared_ptr<TQMDataManager> target) {
    // Made before its request is queued: a row stored since is not the reply's.
    const auto askedAt = markOf(target);
    // Belongs with a request that sets "resultRequired": otherwise an unreadable result would
    // arrive as an empty array, pass the array check and replace the type's rows with nothing.
    return storingCallback([type = std::move(type), askedAt](TQMDataManager& store, const fnd::Array& items) {
        return store.replaceItemsOfType(type, items, askedAt);
    },
                           std::move(callback), std::move(target));
}

}  // namespace tq
