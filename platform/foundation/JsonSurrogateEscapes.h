#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fnd {

// The one rule by which every JSON reader of the library takes a "\uXXXX"
// escape of a surrogate without its partner: it reads as U+FFFD. yajl
// itself pairs a high surrogate with whatever escape follows it (so
// "\ud83d\u00e9" would read as another character, the "é" gone) and turns a
// lone one into bytes that are no UTF-8; every reader therefore hands yajl
// its text with each such escape rewritten to "\uFFFD" first, the same
// length, whether the text comes whole or in chunks split anywhere.
class JsonSurrogateEscapes {
  public:
    // What stands at `at`, where `text` holds a backslash.
    struct Step {
        std::size_t length = 0;  // bytes to step over; 0 when more text must come to tell
        bool lone = false;       // the 6 bytes at `at` are a lone surrogate's escape
    };
    // `complete`: nothing follows `text`, so a short escape is judged as it is
    // (yajl refuses it) rather than waited for. A backslash before anything
    // but "u" is stepped over with the byte it escapes when that is ASCII.
    static Step at(std::string_view text, std::size_t at, bool complete);

    // The next chunk of a text, ready for yajl: with every lone surrogate's
    // escape rewritten, and without the bytes at its end that begin an escape
    // only the next chunk can tell, which come first with that chunk.
    std::string feed(std::string_view chunk);

  private:
    std::string held_;  // the end of the previous chunk from a backslash on, not handed on yet
};

}  // namespace fnd
