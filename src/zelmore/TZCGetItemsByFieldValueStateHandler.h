#pragma once
// The command that fetches items on demand by field values: posts
// "GetItemsByFieldValue" with one plain JSON payload "request" and hands the
// items of the reply's "result" payload to its callback. Nothing is saved
// here; the callback decides.
//
// Parameters (set by key): "category", "type", "fieldValues" (dictionary),
// "timeRanges" (array), "admin" (Boolean), "callback" (a
// TZCGetItemsByFieldValueCallback object) and "resultRequired" (Boolean).
//
// A reply without a readable "result" list (the payload missing, not
// inflating, or not a JSON list) reaches the callback as an empty list and no
// error; with "resultRequired" it is a failure instead: the callback hears a
// kTZCErrorContent error (kTZCNoResultListErrorMessage) and no items, so a
// caller that asked for a whole type can tell a bad reply from an empty type.
//
// Rules a caller keeps: start it on a thread whose run loop runs (the
// get-items thread); the callback runs on that thread, exactly once, with the
// items or with the first error of a failure.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "zelmore/TZCRestStateHandler.h"

namespace tq {

// The callback as a parameter value: a callable wrapped in an object.
class TZCGetItemsByFieldValueCallback : public fnd::Object {
  public:
    // The error of a failure and no items, or no error and the items (an
    // array of TQMItem objects).
    using Function = std::function<void(const std::optional<fnd::Error>& error, const fnd::Value& items)>;

    explicit TZCGetItemsByFieldValueCallback(Function function) : function_(std::move(function)) {}
    static fnd::Value wrap(Function function) {
        return fnd::Value(std::make_shared<TZCGetItemsByFieldValueCallback>(std::move(function)));
    }
    void operator()(const std::optional<fnd::Error>& error, const fnd::Value& items) const {
        if (function_) function_(error, items);
    }
    std::string className() const override { return "TZCGetItemsByFieldValueCallback"; }

  private:
    Function function_;
};

class TZCGetItemsByFieldValueStateHandler : public TZCRestStateHandler {
  public:
    static constexpr const char* kVerb = "GetItemsByFieldValue";

    std::string className() const override { return "TZCGetItemsByFieldValueStateHandler"; }
    std::string description() const override { return "Get Items By Field Value State"; }

    // The request object of the "request" payload.
    fnd::Value requestObject() const;

  protected:
    bool appliesData() const override { return true; }
    // The caller hears a failure: nothing of the answer is handed on.
    void droppedAsStale() override;
    bool setParameter(const std::string& key, const fnd::Value& value) override;
    bool RESTful() const override { return false; }
    bool useFileSystemCache() const override { return true; }
    TZCCommandPtr createCommand() override;
    void processResponse(const TZCCommand& command) override;
    void requestFailedWithError(const std::optional<fnd::Error>& error) override;

  private:
    void call(const std::optional<fnd::Error>& error, const fnd::Value& items);

    fnd::Value category_;
    fnd::Value type_;
    fnd::Value fieldValues_;
    fnd::Value timeRanges_;
    fnd::Value admin_;
    bool resultRequired_ = false;
    std::shared_ptr<TZCGetItemsByFieldValueCallback> callback_;
    bool called_ = false;
};

}  // namespace tq
