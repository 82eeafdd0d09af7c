#include "foundation/JsonSurrogateEscapes.h"

namespace fnd {

namespace {

// The four hex digits at `at`; -1 when there are not four.
int hexValue(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= c - '0';
        else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
        else return -1;
    }
    return v;
}

bool isHigh(int cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool isLow(int cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

}  // namespace

JsonSurrogateEscapes::Step JsonSurrogateEscapes::at(std::string_view text, std::size_t at, bool complete) {
    const std::size_t n = text.size();
    // Fewer than `need` bytes from `at` on: wait for more, or judge what is there.
    const auto short_ = [&](std::size_t need) { return at + need > n; };
    if (short_(2)) return {complete ? n - at : 0, false};
    if (text[at + 1] != 'u')
        return {static_cast<unsigned char>(text[at + 1]) < 0x80 ? std::size_t{2} : std::size_t{1}, false};
    if (short_(6) && !complete) return {0, false};
    const int cp = hexValue(text, at + 2);
    if (cp < 0) return {2, false};  // yajl refuses it
    if (isLow(cp)) return {6, true};
    if (!isHigh(cp)) return {6, false};
    // A high surrogate pairs only with a low one's escape right after it.
    if (short_(7)) return complete ? Step{6, true} : Step{0, false};
    if (text[at + 6] != '\\') return {6, true};
    if (short_(8)) return complete ? Step{6, true} : Step{0, false};
    if (text[at + 7] != 'u') return {6, true};
    if (short_(12) && !complete) return {0, false};
    return isLow(hexValue(text, at + 8)) ? Step{12, false} : Step{6, true};
}

std::string JsonSurrogateEscapes::feed(std::string_view chunk) {
    std::string text = std::move(held_);
    held_.clear();
    text.append(chunk);
    std::size_t i = 0;
    while ((i = text.find('\\', i)) != std::string::npos) {
        const Step step = JsonSurrogateEscapes::at(text, i, false);
        if (step.length == 0) {
            held_.assign(text, i);
            text.resize(i);
            break;
        }
        if (step.lone) text.replace(i + 2, 4, "FFFD");
        i += step.length;
    }
    return text;
}

}  // namespace fnd
