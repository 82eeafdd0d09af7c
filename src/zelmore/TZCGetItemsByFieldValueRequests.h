#pragma once
// The queue of get-items-by-field-value requests that the get-items thread
// sends on its next tick, and the pre-caching callback that stores what such
// a request receives.
//
// A queued request is the parameter dictionary of
// TZCGetItemsByFieldValueStateHandler: "category", "type", "admin" and, when
// given, "fieldValues", "timeRanges" and "callback". Queueing is safe from
// any thread; the queue has its own lock. Starting happens on the calling
// thread, which must run its run loop (the get-items thread).
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "zelmore/TZCGetItemsByFieldValueStateHandler.h"

namespace tq {

class TQMDataManager;

class TZCGetItemsByFieldValueRequests {
  public:
    using DataCallback = TZCGetItemsByFieldValueCallback::Function;
    using PrecacheCallback = std::function<void(bool success)>;

    // Queues a request; the callback hears the items or the first error.
    void requestGetItems(const std::string& category, const std::string& type,
                         const std::optional<fnd::Dictionary>& fieldValues,
                         const std::optional<fnd::Array>& timeRanges, bool admin, DataCallback callback);
    // Queues a request for every item of a type (no field values) whose reply
    // must hold its list: a "result" payload that is missing, does not
    // inflate or is not a JSON list reaches the callback as an error
    // (kTZCErrorContent), never as an empty type.
    void requestEveryItemOfType(const std::string& category, const std::string& type, DataCallback callback);
    // Queues the same request with precacheCallback around the caller's.
    void precacheItems(const std::string& category, const std::string& type,
                       const std::optional<fnd::Dictionary>& fieldValues,
                       const std::optional<fnd::Array>& timeRanges, bool admin, PrecacheCallback callback);

    // Removes the first queued request and starts its handler on this
    // thread; false when none was queued.
    bool processNextGetItemsByFieldValueRequest();
    // Starts every queued request, in order (the get-items tick).
    void processAll();
    std::size_t count() const;

    // Marks received items as received from the server (sync status "3") and
    // replaces the stored rows matching the field values with them, but
    // those another path wrote (stored since this callback was made among
    // them; TQMDataManager::cacheItemsFromArray); anything but a list of
    // items is "Unknown data received." and NO. Made just before its
    // request is queued. The outcome
    // reaches `callback` (when given) on the main queue; the error is not
    // looked at. The items go to `store`, by default the shared store.
    static DataCallback precacheCallback(fnd::Dictionary fieldValues, PrecacheCallback callback,
                                         std::shared_ptr<TQMDataManager> store = nullptr);
    // The same for every item of `type` (requestEveryItemOfType): the
    // items replace the stored rows of the type
    // (TQMDataManager::replaceItemsOfType), so rows the server no longer
    // holds go, but those another path wrote (stored since this callback
    // was made among them). Only for a type whose one source is that
    // reply; made just before its request is queued.
    static DataCallback replaceTypeCallback(std::string type, PrecacheCallback callback,
                                            std::shared_ptr<TQMDataManager> store = nullptr);

  private:
    mutable std::mutex mutex_;
    std::deque<fnd::Dictionary> requests_;
};

}  // namespace tq
