#pragma once
// JSON text to fnd::Value and back, on yajl.
//
// Reading keeps document order of object members, gives Booleans as Booleans
// (never 1/0), integers that fit 32 bits as Int32, other integers that fit 64
// bits as Int64, and everything else numeric (fractions, exponents, integers
// beyond 64 bits) as Double. null becomes the null marker. A repeated key keeps
// the position of its first occurrence and the value of its last. A leading
// UTF-8 byte order mark is skipped. Comments, trailing garbage and nesting
// deeper than kMaxDepth are errors. Any error gives nil.
// Invalid UTF-8 (overlong forms, encoded surrogates, code points past
// U+10FFFF, truncated sequences) and a vertical tab or form feed anywhere
// (they are not JSON whitespace) give nil and a warning in the log, without
// the text. An escaped surrogate without its partner reads as U+FFFD.
//
// Writing takes arrays, dictionaries, strings, Booleans, integers, doubles,
// decimals and the null marker. Keys keep insertion order, "/" is never
// escaped and non-ASCII text is written as UTF-8. Other kinds (dates, data,
// objects, nil inside a container) go through the caller's converter; without
// one, or when it answers nil, writing fails. NaN, infinities and text that
// is not valid UTF-8 (the same rules as reading) fail too, so the output is
// always valid UTF-8. A failure gives std::nullopt, never partial text.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace fnd {

class Json {
public:
    // The deepest nesting yajl's generator can write; reading refuses deeper
    // documents too, so whatever is read can be written back, and outside
    // input cannot exhaust the stack when the result is copied or destroyed.
    static constexpr std::size_t kMaxDepth = 127;

    struct ReadOptions {
        // When false, only an array or a dictionary is accepted at the top level.
        bool allowFragments = false;
        // When streamedElement is set, the elements of an array that stands
        // as the member `streamedMember` of a top-level object are handed to
        // it one at a time, each as soon as it is read, and not kept: the
        // member reads as an empty array. So a document of many small
        // elements never stands whole in memory. streamedMemberBegins (may
        // be empty) hears each such array open: a repeated member starts
        // over. Elements already handed over stay handed over when the
        // document turns out invalid later (the parse still gives nil), and
        // a call that throws ends the parse with nil.
        std::string streamedMember;
        std::function<void()> streamedMemberBegins;
        std::function<void(Value element)> streamedElement;
    };

    // Turns a value the writer cannot write into one it can (JSON kinds only).
    // Answering nil, or throwing, makes the whole write fail.
    using Converter = std::function<Value(const Value&)>;

    struct WriteOptions {
        bool pretty = false;          // yajl's beautify with a two-space indent
        bool allowFragments = false;  // when false, the top level must be an array or a dictionary
        Converter convert;            // for non-JSON kinds; may be empty
    };

    static Value parse(std::string_view text, const ReadOptions& options);
    static Value parse(std::string_view text) { return parse(text, ReadOptions{}); }

    static std::optional<std::string> write(const Value& value, const WriteOptions& options);
    static std::optional<std::string> write(const Value& value) { return write(value, WriteOptions{}); }
};

}  // namespace fnd
