#pragma once
// JSON documents both readers must refuse for their bytes (invalid UTF-8, or
// a vertical tab or form feed, which are not JSON whitespace), and escapes
// whose surrogate has no partner, with the text each reads as (whole or
// streamed in chunks).
#include <string>
#include <vector>

namespace tqtest {

struct RefusedJsonText {
    std::string text;
    const char* why;
};

inline std::vector<RefusedJsonText> refusedJsonTexts() {
    return {
        {"[\"\xC0\xAF\"]", "overlong 2-byte"},
        {"[\"\xE0\x80\xAF\"]", "overlong 3-byte"},
        {"[\"\xF0\x80\x80\xAF\"]", "overlong 4-byte"},
        {"[\"\xED\xA0\x80\"]", "encoded high surrogate"},
        {"[\"\xED\xBF\xBF\"]", "encoded low surrogate"},
        {"[\"\xF4\x90\x80\x80\"]", "U+110000"},
        {"[\"\xF5\x80\x80\x80\"]", "lead byte past U+10FFFF"},
        {"[\"\xE2\x82\"]", "truncated 3-byte"},
        {"[\"\xF0\x9F\x98", "truncated at the end"},
        {"[\"\x80\"]", "lone continuation byte"},
        {"[\"\xFF\"]", "never valid byte"},
        {"{\"\xC0\xAF\":1}", "overlong in a key"},
        {"[\f]", "form feed as white space"},
        {"[1,\v2]", "vertical tab as white space"},
        {"[\"a\fb\"]", "raw form feed in a string"},
    };
}

struct SurrogateEscape {
    std::string json;
    std::string reads;  // the one string of the array
};

inline std::vector<SurrogateEscape> surrogateEscapes() {
    return {
        {R"(["\uDFAA"])", "\xEF\xBF\xBD"},
        {R"(["\uD800"])", "\xEF\xBF\xBD"},
        {R"(["\uD800x"])", "\xEF\xBF\xBDx"},
        {R"(["\uD800\u0041"])", "\xEF\xBF\xBD" "A"},
        {R"(["\ud83d\u00e9"])", "\xEF\xBF\xBD\xC3\xA9"},  // the escape after a lone high one stays its own
        {R"(["\uDC00\uD800"])", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"(["\uD800\uD800\uDC00"])", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {R"(["\uD83D\uDE00"])", "\xF0\x9F\x98\x80"},
        {R"(["\\uD800"])", "\\uD800"},  // an escaped backslash, then plain text
    };
}

}  // namespace tqtest
