#include "zelmore/TZCStreamingGetItemsParser.h"

#include <yajl/yajl_parse.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "core/TQCLog.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace tq {

using Context = TZCStreamingGetItemsContext;

namespace {

// The decimal exponent of the leading significant digit of a JSON number, for
// telling a number too small for a double (read as zero) from one too large.
int magnitude(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    const auto e = text.find_first_of("eE");
    int exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        long long parsed = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        (void)ptr;
        if (ec == std::errc::result_out_of_range) return digits.front() == '-' ? -1000000 : 1000000;
        exponent = static_cast<int>(std::max(-1000000LL, std::min(1000000LL, parsed)));
        text = text.substr(0, e);
    }
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    if (whole != "0") return exponent + static_cast<int>(std::min<std::size_t>(whole.size(), 1000000)) - 1;
    if (dot == std::string_view::npos) return -1000000;  // zero itself
    const std::string_view fraction = text.substr(dot + 1);
    const auto first = fraction.find_first_not_of('0');
    if (first == std::string_view::npos) return -1000000;
    return exponent - static_cast<int>(std::min<std::size_t>(first, 1000000)) - 1;
}

// Integers stay 64-bit (the item data keeps them exact); anything with a
// fraction or an exponent, and integers beyond 64 bits, become doubles. yajl
// hands the number's text over, so no integer overflow can stop the stream.
bool numberFromText(std::string_view text, fnd::Value& out) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // One pass over the digits (find_first_of asks memchr once per character).
    bool integral = true;
    for (const char c : text) {
        if (c == '.' || c == 'e' || c == 'E') {
            integral = false;
            break;
        }
    }
    if (integral) {
        std::int64_t i = 0;
        const auto [ptr, ec] = std::from_chars(first, last, i);
        if (ec == std::errc() && ptr == last) {
            out = fnd::Value::int64(i);
            return true;
        }
    }
    double d = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, d);
    if (ec == std::errc() && ptr == last) {
        out = fnd::Value(d);
        return true;
    }
    if (ec == std::errc::result_out_of_range && magnitude(text) < 0) {
        out = fnd::Value(text.front() == '-' ? -0.0 : 0.0);
        return true;
    }
    return false;
}

// yajl lets overlong forms and encoded surrogates through (lone surrogate
// escapes are rewritten before yajl sees them). Each bad sequence reads as
// U+FFFD, so every text the stream hands on is UTF-8 that can be written back.
std::string streamedText(const unsigned char* bytes, std::size_t len) {
    const std::string_view in(reinterpret_cast<const char*>(bytes), len);
    if (fnd::text::isValidUtf8(in)) return std::string(in);
    std::string out;
    out.reserve(len);
    std::size_t i = 0;
    while (i < len) {
        const unsigned char b = bytes[i];
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        std::size_t follow = 0;  // continuation bytes that are really there
        while (follow + 1 < n && i + 1 + follow < len && (bytes[i + 1 + follow] & 0xC0) == 0x80) ++follow;
        const std::string_view sequence = in.substr(i, 1 + follow);
        if (follow + 1 == n && fnd::text::isValidUtf8(sequence)) {
            out.append(sequence);
        } else {
            fnd::text::appendUtf8(out, 0xFFFD);
        }
        i += 1 + follow;
    }
    return out;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

// yajl's C call-backs. Nothing may unwind through yajl's frames: an exception
// (from a delegate or out of memory) cancels the parse instead.
struct StreamingGetItemsEvents {
    static TZCStreamingGetItemsParser& parser(void* ctx) {
        return *static_cast<TZCStreamingGetItemsParser*>(ctx);
    }

    template <class F>
    static int guarded(void* ctx, F&& f) noexcept {
        try {
            if (!f()) return 0;
            parser(ctx).noteTopLevelPosition();
            return 1;
        } catch (const std::exception& e) {
            parser(ctx).cancelReason_ = e.what();
        } catch (...) {
            parser(ctx).cancelReason_ = "unknown exception";
        }
        return 0;
    }

    static int onNull(void* ctx) {
        return guarded(ctx, [&] { return parser(ctx).scalarValue(fnd::Value::null()); });
    }
    static int onBoolean(void* ctx, int b) {
        return guarded(ctx, [&] { return parser(ctx).scalarValue(fnd::Value(b != 0)); });
    }
    static int onNumber(void* ctx, const char* s, size_t len) {
        return guarded(ctx, [&] {
            fnd::Value v;
            if (!numberFromText(std::string_view(s, len), v)) {
                parser(ctx).cancelReason_ = "number out of range: " + std::string(s, len);
                return false;
            }
            return parser(ctx).scalarValue(std::move(v));
        });
    }
    static int onString(void* ctx, const unsigned char* s, size_t len) {
        return guarded(ctx, [&] {
            return parser(ctx).scalarValue(fnd::Value(streamedText(s, len)));
        });
    }
    static int onStartMap(void* ctx) {
        return guarded(ctx, [&] { return parser(ctx).objectStart(); });
    }
    static int onMapKey(void* ctx, const unsigned char* s, size_t len) {
        return guarded(ctx, [&] {
            // Keys are short and mostly valid: read in place, no text made.
            const std::string_view in(reinterpret_cast<const char*>(s), len);
            if (fnd::text::isValidUtf8(in)) return parser(ctx).key(in);
            return parser(ctx).key(streamedText(s, len));
        });
    }
    static int onEndMap(void* ctx) {
        return guarded(ctx, [&] { return parser(ctx).objectEnd(); });
    }
    static int onStartArray(void* ctx) {
        return guarded(ctx, [&] { return parser(ctx).arrayStart(); });
    }
    static int onEndArray(void* ctx) {
        return guarded(ctx, [&] { return parser(ctx).arrayEnd(); });
    }

    static constexpr yajl_callbacks kCallbacks = {
        onNull,     onBoolean, nullptr,  nullptr,      onNumber,   onString,
        onStartMap, onMapKey,  onEndMap, onStartArray, onEndArray,
    };
};

TZCStreamingGetItemsParser::TZCStreamingGetItemsParser() {
    handle_ = yajl_alloc(&StreamingGetItemsEvents::kCallbacks, nullptr, this);
    yajl_config(handle_, yajl_allow_comments, 1);
}

TZCStreamingGetItemsParser::~TZCStreamingGetItemsParser() {
    yajl_free(handle_);
}

std::shared_ptr<TZCStreamingGetItemsDelegate> TZCStreamingGetItemsParser::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void TZCStreamingGetItemsParser::setDelegate(const std::shared_ptr<TZCStreamingGetItemsDelegate>& delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
}

std::shared_ptr<Context> TZCStreamingGetItemsParser::context() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return context_;
}

std::shared_ptr<Context> TZCStreamingGetItemsParser::rootContext() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rootContext_;
}

void TZCStreamingGetItemsParser::setContexts(std::shared_ptr<Context> context,
                                             std::shared_ptr<Context> root) {
    std::lock_guard<std::mutex> lock(mutex_);
    context_ = std::move(context);
    rootContext_ = std::move(root);
}

void TZCStreamingGetItemsParser::setContext(std::shared_ptr<Context> context) {
    std::lock_guard<std::mutex> lock(mutex_);
    context_.swap(context);
}

void TZCStreamingGetItemsParser::parse(const fnd::Data& data) {
    // yajl stays in its error state; feeding it more would only log again.
    if (failed_) return;
    // A delegate may drop its last reference to this parser from a call-back.
    const auto keepAlive = weak_from_this().lock();
    // Lone surrogate escapes read as the whole-text reader reads them, even
    // when a chunk ends inside one.
    const std::string ready =
        escapes_.feed(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    const auto* readyBytes = reinterpret_cast<const unsigned char*>(ready.data());
    std::size_t at = 0;
    while (at < ready.size()) {
        // The chunk is read no further than the open member may reach, so
        // neither yajl's token buffer nor the element grows past the limit.
        const std::uint64_t memberEnd = memberStart_ + kMaxElementBytes;
        if (sliceStart_ >= memberEnd) {
            failed_ = true;
            elementTooLarge_ = true;
            TQLog("Error: an element of the stream goes on past %lu bytes", static_cast<unsigned long>(kMaxElementBytes));
            return;
        }
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(ready.size() - at, memberEnd - sliceStart_));
        const yajl_status status = yajl_parse(handle_, readyBytes + at, length);
        sliceStart_ += length;
        at += length;
        if (status == yajl_status_ok) continue;
        failed_ = true;
        std::string error = cancelReason_;
        if (error.empty()) {
            unsigned char* text = yajl_get_error(handle_, 0, nullptr, 0);
            error = trimmed(reinterpret_cast<const char*>(text));
            yajl_free_error(handle_, text);
        }
        // The chunk may end inside a character: decode it leniently for the log.
        const std::string_view chunk(reinterpret_cast<const char*>(data.data()), data.size());
        TQLog("Error: %@\n Data was: %@", error, fnd::text::fromUtf16(fnd::text::toUtf16(chunk)));
        return;
    }
}

void TZCStreamingGetItemsParser::noteTopLevelPosition() {
    // Inside a call-back yajl counts the slice's bytes up to the end of the
    // token it reports.
    if (depth_ <= 1) memberStart_ = sliceStart_ + yajl_get_bytes_consumed(handle_);
}

bool TZCStreamingGetItemsParser::handleElement(const fnd::Value& element, const fnd::Value& weight) {
    const fnd::Dictionary& members = element.dictionary();
    if (members.empty()) return false;
    const std::string& kind = members.begin()->first;
    const fnd::Value& payload = members.begin()->second;
    const auto d = delegate();
    if (kind == "item") {
        if (d) d->parserDidReceiveItemDictionaryWeight(*this, payload, weight.intValue());
    } else if (kind == "schema") {
        if (d) d->parserDidReceiveSchema(*this, payload);
    } else if (kind == "relationship") {
        if (d) d->parserDidReceiveRelationship(*this, payload);
    } else if (kind == "definitions") {
        if (d) d->parserDidReceiveDefinitions(*this, payload);
    } else if (kind == "deleteItem") {
        if (d) d->parserDidReceiveDeleteItemDictionary(*this, payload);
    } else if (kind == "truncate") {
        if (d) d->parserDidReceiveTruncateMessage(*this, payload);
    } else if (kind == "prepare") {
        if (d) d->parserDidReceivePrepareMessage(*this, payload);
    } else if (kind == "eom") {
        // The end of the message; the stream itself stays open.
        if (d) d->parserDidEnd(*this);
    } else {
        return false;
    }
    return true;
}

void TZCStreamingGetItemsParser::print() const {
    const auto root = rootContext();
    const auto node = root ? root : context();
    if (node) node->print();
}

bool TZCStreamingGetItemsParser::enter() {
    if (depth_ >= fnd::Json::kMaxDepth) {
        cancelReason_ = "nesting deeper than " + std::to_string(fnd::Json::kMaxDepth);
        return false;
    }
    ++depth_;
    return true;
}

bool TZCStreamingGetItemsParser::isTopLevelArray(const std::shared_ptr<Context>& node) const {
    if (!node) return false;
    const auto parent = node->parent();
    return parent && parent->type() == Context::kTypeRoot;
}

bool TZCStreamingGetItemsParser::arrayStart() {
    if (!enter()) return false;
    if (depth_ == 1) {
        // The document's own array: a stream begins, and that array becomes
        // the root's value.
        auto root = std::make_shared<Context>();
        root->setType(Context::kTypeRoot);
        setContexts(root, root);
        if (const auto d = delegate()) d->parserDidBegin(*this);
    }
    // Inside a document that is not an array nothing is built.
    if (!context_) return true;
    setContext(Context::pushArrayWithParent(context_));
    return true;
}

bool TZCStreamingGetItemsParser::arrayEnd() {
    --depth_;
    if (!context_) return true;
    const auto parent = context_->parent();
    setContext(parent);
    if (parent && parent->type() == Context::kTypeRoot) {
        if (const auto d = delegate()) d->parserDidEnd(*this);
        setContexts(nullptr, nullptr);
    } else if (isTopLevelArray(parent) && !parent->array().empty()) {
        // An array among the elements is not an element; keeping it would
        // only hold memory until the stream ends.
        parent->array().pop_back();
    }
    return true;
}

const std::string& TZCStreamingGetItemsParser::keyUnder(const Context& parent) {
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::string& none = *new std::string();
    return parent.type() == Context::kTypeDictionary ? parent.key() : none;
}

std::size_t* TZCStreamingGetItemsParser::memberCountSlot(std::size_t depth, const std::string& key) {
    if (memberCounts_.size() <= depth) memberCounts_.resize(depth + 1);
    auto& slots = memberCounts_[depth];
    for (auto& [slotKey, count] : slots)
        if (slotKey == key) return &count;
    // Beyond a few places a depth is not worth a list to search: objects
    // under further keys make room as they grow.
    constexpr std::size_t kMaxPlacesPerDepth = 16;
    if (slots.size() >= kMaxPlacesPerDepth) {
        unrecordedCount_ = 0;
        return &unrecordedCount_;
    }
    return &slots.emplace_back(key, 0).second;
}

bool TZCStreamingGetItemsParser::objectStart() {
    if (!enter()) return false;
    if (!context_) return true;
    const std::size_t expected = *memberCountSlot(depth_, keyUnder(*context_));
    setContext(Context::pushDictionaryWithParent(context_));
    if (expected != 0) context_->dictionary().reserve(expected);
    return true;
}

bool TZCStreamingGetItemsParser::objectEnd() {
    // Counts beyond this are not worth holding room for.
    constexpr std::size_t kMaxExpectedMembers = 64;
    --depth_;
    if (!context_) return true;
    auto ended = context_;
    const auto parent = ended->parent();
    if (parent) {
        *memberCountSlot(depth_ + 1, keyUnder(*parent)) = std::min(ended->dictionary().size(), kMaxExpectedMembers);
    }
    setContext(parent);
    if (!isTopLevelArray(parent)) return true;  // nested objects stay in their parent

    std::int64_t weight = 0;
    const fnd::Value value = ended->takeValue(weight);
    ended.reset();
    const bool handled = value.isDictionary() && handleElement(value, fnd::Value::int64(weight));
    if (!handled) {
        TQLog("Received unexpected json in getItems stream");
        if (const auto d = delegate()) d->parserDidReceiveUnhandledElement(*this, value);
    }
    if (!parent->array().empty()) parent->array().pop_back();
    return true;
}

bool TZCStreamingGetItemsParser::key(std::string_view key) {
    if (context_) context_->setKey(key);
    return true;
}

bool TZCStreamingGetItemsParser::scalarValue(fnd::Value&& value) {
    if (!context_) return true;  // a top-level scalar, or inside a non-array document
    // Directly in the document's array (depth 1 while a stream is open) a
    // scalar is not an element, and nothing needs to keep it.
    if (depth_ == 1) return true;
    context_->addValue(std::move(value));
    return true;
}

}  // namespace tq
