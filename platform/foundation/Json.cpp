#include "foundation/Json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/JsonSurrogateEscapes.h"
#include "foundation/LogDispatcher.h"
#include "foundation/Text.h"

#include <unicode/utf8.h>
#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

namespace fnd {
namespace {

// ---- reading ----------------------------------------------------------------

struct Frame {
    Value container;
    std::string key;        // the member name waiting for its value (dictionaries)
    bool streamed = false;  // an array whose elements go to the streamed-element call
};

struct Builder {
    explicit Builder(const Json::ReadOptions& options) : options(options) {}
    const Json::ReadOptions& options;
    std::vector<Frame> stack;
    Value root;
    bool haveRoot = false;

    bool add(Value v) {
        if (stack.empty()) {
            root = std::move(v);
            haveRoot = true;
            return true;
        }
        Frame& top = stack.back();
        if (top.streamed) {
            options.streamedElement(std::move(v));
        } else if (top.container.isArray()) {
            top.container.mutableArray().push_back(std::move(v));
        } else {
            // A repeated key keeps its first position and takes the last value.
            top.container.mutableDictionary().insert_or_assign(std::move(top.key), std::move(v));
            top.key.clear();
        }
        return true;
    }

    bool open(Value container) {
        if (stack.size() >= Json::kMaxDepth) return false;
        const bool streamed = options.streamedElement && container.isArray() && stack.size() == 1 &&
                              stack.front().container.isDictionary() &&
                              stack.front().key == options.streamedMember;
        if (streamed && options.streamedMemberBegins) options.streamedMemberBegins();
        stack.push_back(Frame{std::move(container), {}, streamed});
        return true;
    }

    bool close() {
        if (stack.empty()) return false;
        Value done = std::move(stack.back().container);
        stack.pop_back();
        return add(std::move(done));
    }
};

Builder& builderOf(void* ctx) { return *static_cast<Builder*>(ctx); }

// Integers are classified from their text, so one beyond 64 bits becomes a
// double instead of a parse error.
// The power of ten of a JSON number's first significant digit ("1234e-2": 1,
// "0.05": -2), read from the digits and the exponent together: a long run of
// digits outweighs a negative exponent (1 and 400 zeros, then "e-10", is
// 1e390). The exponent is read bounded, far past any double's range.
long long decimalMagnitude(std::string_view text) {
    std::size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    long long magnitude = 0;
    bool found = false;
    long long integerDigits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (found) {
            ++integerDigits;
        } else if (text[i] != '0') {
            found = true;
            integerDigits = 0;
        }
    }
    if (found) magnitude = integerDigits;
    if (i < text.size() && text[i] == '.') {
        long long position = 0;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            --position;
            if (!found && text[i] != '0') {
                found = true;
                magnitude = position;
            }
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        long long exponent = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
}

Value numberFromText(std::string_view text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const bool integral = text.find_first_of(".eE") == std::string_view::npos;
    if (integral) {
        std::int64_t i = 0;
        auto [ptr, ec] = std::from_chars(first, last, i);
        if (ec == std::errc() && ptr == last) {
            if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max()) {
                return Value::int32(static_cast<std::int32_t>(i));
            }
            return Value::int64(i);
        }
    }
    double d = 0.0;
    auto [ptr, ec] = std::from_chars(first, last, d);
    if (ec == std::errc() && ptr == last) return Value(d);
    if (ec == std::errc::result_out_of_range) {
        // Too small to represent is zero; too large has no finite value.
        if (decimalMagnitude(text) < 0) return Value(text.front() == '-' ? -0.0 : 0.0);
    }
    return Value();
}

// Exceptions must not unwind through yajl's C frames: a failure inside a
// call-back (out of memory) cancels the parse instead.
template <class F>
int guarded(F&& f) noexcept {
    try {
        return f() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int onNull(void* ctx) {
    return guarded([&] { return builderOf(ctx).add(Value::null()); });
}
int onBoolean(void* ctx, int b) {
    return guarded([&] { return builderOf(ctx).add(Value(b != 0)); });
}
int onNumber(void* ctx, const char* s, size_t len) {
    return guarded([&] {
        Value v = numberFromText(std::string_view(s, len));
        return !v.isNil() && builderOf(ctx).add(std::move(v));
    });
}
int onString(void* ctx, const unsigned char* s, size_t len) {
    return guarded([&] { return builderOf(ctx).add(Value(std::string(reinterpret_cast<const char*>(s), len))); });
}
int onStartMap(void* ctx) {
    return guarded([&] { return builderOf(ctx).open(Value(Dictionary{})); });
}
int onMapKey(void* ctx, const unsigned char* s, size_t len) {
    return guarded([&] {
        Builder& b = builderOf(ctx);
        if (b.stack.empty()) return false;
        b.stack.back().key.assign(reinterpret_cast<const char*>(s), len);
        return true;
    });
}
int onEnd(void* ctx) {
    return guarded([&] { return builderOf(ctx).close(); });
}
int onStartArray(void* ctx) {
    return guarded([&] { return builderOf(ctx).open(Value(Array{})); });
}

const yajl_callbacks kCallbacks = {
    onNull, onBoolean, nullptr, nullptr, onNumber, onString, onStartMap, onMapKey, onEnd, onStartArray, onEnd,
};

// ---- input check --------------------------------------------------------------

// yajl takes overlong forms, encoded surrogates, code points past U+10FFFF,
// vertical tab and form feed as whitespace, and turns a lone surrogate escape
// into invalid bytes. One pass before yajl refuses the first four and finds
// the lone surrogate escapes, which read as U+FFFD (JsonSurrogateEscapes).
struct JsonInputCheck {
    bool valid = true;
    std::size_t invalidAt = 0;
    std::vector<std::size_t> loneSurrogates;  // offsets of "\uXXXX" escapes to read as U+FFFD
};

JsonInputCheck checkJsonInput(std::string_view text) {
    // Bytes the plain ASCII loop must stop at.
    static const auto kStops = [] {
        std::array<bool, 256> stops{};
        for (std::size_t b = 0x80; b < 256; ++b) stops[b] = true;
        stops['\\'] = stops['\v'] = stops['\f'] = true;
        return stops;
    }();
    JsonInputCheck check;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        while (i < n && !kStops[bytes[i]]) ++i;
        if (i == n) break;
        const std::uint8_t b = bytes[i];
        if (b == '\v' || b == '\f') {
            // Not JSON whitespace, and never allowed raw inside a string.
            check.valid = false;
            check.invalidAt = i;
            return check;
        }
        if (b == '\\') {
            // The one rule the streaming reader keeps too.
            const auto step = JsonSurrogateEscapes::at(text, i, true);
            if (step.lone) check.loneSurrogates.push_back(i);
            i += step.length;
            continue;
        }
        const auto length = static_cast<std::int32_t>(std::min<std::size_t>(n - i, 4));
        std::int32_t at = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + i, at, length, c);
        if (c < 0) {
            check.valid = false;
            check.invalidAt = i;
            return check;
        }
        i += static_cast<std::size_t>(at);
    }
    return check;
}

void logRefusedJsonInput(std::size_t at) {
    LogMessage m;
    m.message = "JSON text refused: invalid UTF-8 or whitespace at byte " + std::to_string(at);
    m.flag = LogMessage::kWarning;
    m.timestamp = Clock::current().now();
    m.file = __FILE__;
    m.function = __func__;
    m.line = __LINE__;
    LogDispatcher::shared().log(std::move(m));
}

struct ParserDeleter {
    void operator()(yajl_handle h) const { yajl_free(h); }
};
using YajlParser = std::unique_ptr<std::remove_pointer_t<yajl_handle>, ParserDeleter>;

// ---- writing ----------------------------------------------------------------

struct GenDeleter {
    void operator()(yajl_gen g) const { yajl_gen_free(g); }
};
using Generator = std::unique_ptr<std::remove_pointer_t<yajl_gen>, GenDeleter>;

class JsonWriter {
public:
    JsonWriter(yajl_gen g, const Json::Converter& convert) : g_(g), convert_(convert) {}

    bool write(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Null:
                return yajl_gen_null(g_) == yajl_gen_status_ok;
            case Value::Kind::Boolean:
                return yajl_gen_bool(g_, v.boolValue()) == yajl_gen_status_ok;
            case Value::Kind::Int32:
            case Value::Kind::Int64:
                return yajl_gen_integer(g_, v.integerValue()) == yajl_gen_status_ok;
            case Value::Kind::Double:
                return writeDouble(v.doubleValue());
            case Value::Kind::Decimal: {
                // Canonical decimal text is a JSON number; anything else would be invalid output.
                const std::string& text = v.decimal().toString();
                if (text.empty() || text.find_first_not_of("-0123456789.") != std::string::npos) return false;
                return yajl_gen_number(g_, text.data(), text.size()) == yajl_gen_status_ok;
            }
            case Value::Kind::String:
                return writeString(v.string());
            case Value::Kind::Array:
                if (yajl_gen_array_open(g_) != yajl_gen_status_ok) return false;
                for (const Value& e : v.array()) {
                    if (!write(e)) return false;
                }
                return yajl_gen_array_close(g_) == yajl_gen_status_ok;
            case Value::Kind::Dictionary:
                if (yajl_gen_map_open(g_) != yajl_gen_status_ok) return false;
                for (const auto& [key, e] : v.dictionary()) {
                    if (!writeString(key) || !write(e)) return false;
                }
                return yajl_gen_map_close(g_) == yajl_gen_status_ok;
            case Value::Kind::Nil:
            case Value::Kind::Date:
            case Value::Kind::Data:
            case Value::Kind::Object:
                return writeConverted(v);
        }
        return false;
    }

private:
    bool writeDouble(double d) {
        if (!std::isfinite(d)) return false;
        // Shortest text that reads back as the same double.
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
        if (ec != std::errc()) return false;
        return yajl_gen_number(g_, buf, static_cast<size_t>(end - buf)) == yajl_gen_status_ok;
    }

    bool writeString(const std::string& s) {
        // yajl's own check lets overlong forms and encoded surrogates through.
        if (!text::isValidUtf8(s)) return false;
        return yajl_gen_string(g_, reinterpret_cast<const unsigned char*>(s.data()), s.size()) ==
               yajl_gen_status_ok;
    }

    bool writeConverted(const Value& v) {
        if (!convert_) return false;
        Value converted = convert_(v);
        // A converter must give a JSON kind; anything else would loop.
        switch (converted.kind()) {
            case Value::Kind::Nil:
            case Value::Kind::Date:
            case Value::Kind::Data:
            case Value::Kind::Object:
                return false;
            default:
                return write(converted);
        }
    }

    yajl_gen g_;
    const Json::Converter& convert_;
};

bool isContainer(const Value& v) { return v.isArray() || v.isDictionary(); }

}  // namespace

Value Json::parse(std::string_view text, const ReadOptions& options) try {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());

    const JsonInputCheck check = checkJsonInput(text);
    if (!check.valid) {
        logRefusedJsonInput(check.invalidAt);
        return Value();
    }
    std::string mended;
    if (!check.loneSurrogates.empty()) {
        // Same length: each lone "\uXXXX" becomes "\uFFFD".
        mended.assign(text);
        for (const std::size_t at : check.loneSurrogates) mended.replace(at + 2, 4, "FFFD");
        text = mended;
    }

    Builder builder(options);
    YajlParser parser(yajl_alloc(&kCallbacks, nullptr, &builder));
    if (!parser) return Value();
    // The input check above is stricter than yajl's own UTF-8 check.
    yajl_config(parser.get(), yajl_dont_validate_strings, 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (yajl_parse(parser.get(), bytes, text.size()) != yajl_status_ok) return Value();
    if (yajl_complete_parse(parser.get()) != yajl_status_ok) return Value();
    if (!builder.haveRoot || !builder.stack.empty()) return Value();
    if (!options.allowFragments && !isContainer(builder.root)) return Value();
    return std::move(builder.root);
} catch (...) {
    return Value();
}

std::optional<std::string> Json::write(const Value& value, const WriteOptions& options) try {
    if (value.isNil()) return std::nullopt;
    if (!options.allowFragments && !isContainer(value)) return std::nullopt;

    Generator gen(yajl_gen_alloc(nullptr));
    if (!gen) return std::nullopt;
    // Strings are checked strictly by the writer itself (writeString).
    yajl_gen_config(gen.get(), yajl_gen_escape_solidus, 0);
    if (options.pretty) {
        yajl_gen_config(gen.get(), yajl_gen_beautify, 1);
        yajl_gen_config(gen.get(), yajl_gen_indent_string, "  ");
    }
    JsonWriter writer(gen.get(), options.convert);
    if (!writer.write(value)) return std::nullopt;

    const unsigned char* buf = nullptr;
    size_t len = 0;
    if (yajl_gen_get_buf(gen.get(), &buf, &len) != yajl_gen_status_ok) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(buf), len);
    // Beautified output ends with a newline; the text itself does not need it.
    if (options.pretty && !out.empty() && out.back() == '\n') out.pop_back();
    return out;
} catch (...) {
    // Out of memory, or a converter that threw: a failed write like any other.
    return std::nullopt;
}

}  // namespace fnd
