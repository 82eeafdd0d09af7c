#pragma once
// Reads the get-items stream chunk by chunk and hands each element to its
// delegate as soon as the element's closing brace has been read.
//
// The stream is one JSON array (comments allowed) whose object members are
// elements: one-key objects naming their kind ("item", "schema",
// "relationship", "definitions", "deleteItem", "truncate", "prepare", "eom").
// Only the element being read is held in memory; members of the array that
// are not objects are not elements and are dropped at once. An element's
// weight is the number of scalar values anywhere inside it.
//
// Rules for callers:
// - Feed one stream's chunks in order from one serial context; chunks may
//   split tokens anywhere. Delegate calls happen inside parse().
// - A syntax error is logged once ("Error: %@\n Data was: %@"); the parser
//   then ignores every later chunk, so no delegate call follows an error.
// - A document whose top level is not an array makes no delegate call.
// - Nesting deeper than fnd::Json::kMaxDepth is treated as a syntax error,
//   so outside input cannot exhaust the stack.
// - The stream as a whole has no size limit, but one member of the
//   document's array (an element, or anything else standing there) may span
//   at most kMaxElementBytes of the text, counted from the end of the member
//   before it (separators included): the parser never reads past that
//   point of an open member, so the text it buffers and the element it
//   builds stay within a bounded size whatever the stream holds. A member
//   that goes on past it stops the stream like a syntax error (logged once,
//   elementTooLarge() answers true) and is never handed to the delegate.
//   Outside an array document the same limit holds between the places where
//   the parser stands at the top level.
// - Text reads as fnd::Json::parse reads it: an escape of a surrogate
//   without its partner is U+FFFD (fnd::JsonSurrogateEscapes), however
//   the chunks split it.
// - The delegate is held weakly.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/JsonSurrogateEscapes.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "zelmore/TZCStreamingGetItemsContext.h"
#include "zelmore/TZCStreamingGetItemsDelegate.h"

struct yajl_handle_t;

namespace tq {

class TZCStreamingGetItemsParser : public fnd::Object {
  public:
    TZCStreamingGetItemsParser();
    ~TZCStreamingGetItemsParser() override;
    TZCStreamingGetItemsParser(const TZCStreamingGetItemsParser&) = delete;
    TZCStreamingGetItemsParser& operator=(const TZCStreamingGetItemsParser&) = delete;

    std::shared_ptr<TZCStreamingGetItemsDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<TZCStreamingGetItemsDelegate>& delegate);

    // Feeds one chunk; every element the chunk completes is dispatched before
    // the call returns.
    void parse(const fnd::Data& data);

    // Dispatches one complete element by its first key to the delegate. YES
    // for the eight kinds (the delegate may be gone), NO for anything else,
    // which makes no call. For "item" the weight goes on as a 32-bit integer.
    // For callers that already hold whole elements.
    bool handleElement(const fnd::Value& element, const fnd::Value& weight);

    // The innermost open array or object, and the root of the open stream;
    // both null between streams.
    std::shared_ptr<TZCStreamingGetItemsContext> context() const;
    std::shared_ptr<TZCStreamingGetItemsContext> rootContext() const;

    // Writes the open stream's node tree to the verbose log.
    void print() const;

    // Whether the stream stopped because one member went on past
    // kMaxElementBytes.
    bool elementTooLarge() const { return elementTooLarge_; }

    std::string className() const override { return "TZCStreamingGetItemsParser"; }

    // The most text one member of the stream may span: some thousand times a
    // real item (a few kilobytes; a picture carried as text stays far
    // below), and small enough that the member's text and the values built
    // from it fit in memory.
    static constexpr std::size_t kMaxElementBytes = 16 * 1024 * 1024;

  private:
    friend struct StreamingGetItemsEvents;

    // The push events of the JSON reader; false cancels the parse.
    bool arrayStart();
    bool arrayEnd();
    bool objectStart();
    bool objectEnd();
    bool key(std::string_view key);
    bool scalarValue(fnd::Value&& value);

    bool enter();
    // Objects at one place of the stream (depth and the key they stand
    // under) mostly have as many members as the last one there had: room for
    // them is made at once instead of growing the table member by member.
    // The key is empty for an object in an array.
    std::size_t* memberCountSlot(std::size_t depth, const std::string& key);
    static const std::string& keyUnder(const TZCStreamingGetItemsContext& parent);
    void setContexts(std::shared_ptr<TZCStreamingGetItemsContext> context,
                     std::shared_ptr<TZCStreamingGetItemsContext> root);
    // As setContexts when the root stays.
    void setContext(std::shared_ptr<TZCStreamingGetItemsContext> context);
    bool isTopLevelArray(const std::shared_ptr<TZCStreamingGetItemsContext>& node) const;
    // After each event: where the parser stands at the top level, the next
    // member starts (for the limit on one member's text).
    void noteTopLevelPosition();

    yajl_handle_t* handle_ = nullptr;
    fnd::JsonSurrogateEscapes escapes_;  // what reaches yajl, lone surrogate escapes rewritten
    // Open containers of the document, whether or not they are being built.
    std::size_t depth_ = 0;
    bool failed_ = false;
    bool elementTooLarge_ = false;
    std::string cancelReason_;
    // Offsets in the stream's text: of the slice being read, and of the
    // point after the last event that left the parser at the top level.
    std::uint64_t sliceStart_ = 0;
    std::uint64_t memberStart_ = 0;
    // By depth: the keys met there and the member count of the last object
    // under each. A stream has few places, so a short list per depth.
    std::vector<std::vector<std::pair<std::string, std::size_t>>> memberCounts_;
    std::size_t unrecordedCount_ = 0;

    // Written only by the feeding thread; the lock lets other threads read.
    mutable std::mutex mutex_;
    std::weak_ptr<TZCStreamingGetItemsDelegate> delegate_;
    std::shared_ptr<TZCStreamingGetItemsContext> context_;
    std::shared_ptr<TZCStreamingGetItemsContext> rootContext_;
};

}  // namespace tq
