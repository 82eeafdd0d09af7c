/*
 * Turns a printf-style format and a list of values into text. A Formatter runs once per call: run
 * copies plain text up to each percent sign, and directive parses what follows in the order
 * position, flags, width, precision, length, conversion. For numbers and strings it then rebuilds
 * a format of its own and passes it with one value of matching type to snprintf. The steps share
 * the output and the counter of the next unnumbered value, so star sizes and values must be taken
 * from left to right.
 */
#include "foundation/Format.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <locale.h>

namespace fnd {
namespace {

constexpr int kMaxWidth = 4096;

// Numbers are written with the C locale's "." whatever the process locale is;
// uselocale only affects the calling thread.
class CLocaleScope {
public:
    // The C locale is made once and kept for the process, while each scope switches its own thread
    // to it. If it could not be made, previous_ stays null and the destructor leaves the thread's
    // locale alone.
    CLocaleScope() {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        previous_ = cLocale ? uselocale(cLocale) : static_cast<locale_t>(nullptr);
    }
    ~CLocaleScope() {
        if (previous_) uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

// The type T must match the conversion in printfFormat, because snprintf cannot check it. snprintf
// answers the full length without the terminator, so 128 or more means the text was cut: a width
// of 200 answers 200, and the second pass writes into 201 bytes.
template <class T>
void appendPrintf(std::string& out, const std::string& printfFormat, T value) {
    char buffer[128];
    int n = std::snprintf(buffer, sizeof buffer, printfFormat.c_str(), value);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), printfFormat.c_str(), value);
    out.append(big.data(), static_cast<std::size_t>(n));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at pos; answers -1 when there is none.
int readNumber(std::string_view f, std::size_t& pos) {
    if (pos >= f.size() || !isDigit(f[pos])) return -1;
    long long n = 0;
    while (pos < f.size() && isDigit(f[pos])) {
        // Digits past this bound are consumed but no longer counted, so "12345678" reads as
        // 1234567. The largest result, 9999999, fits an int.
        if (n < 1000000) n = n * 10 + (f[pos] - '0');
        ++pos;
    }
    return static_cast<int>(n);
}

// Caps from above only; callers deal with a negative size themselves.
int clampSize(long long n) { return n > kMaxWidth ? kMaxWidth : static_cast<int>(n); }

enum class Length { None, Char, Short, Long };

class Formatter {
public:
    Formatter(std::string_view format, const Array& values) : f_(format), values_(values) {}

    std::string run() {
        // Has to live through the whole loop, since snprintf takes the decimal separator from the
        // thread's locale.
        CLocaleScope cLocale;
        std::size_t i = 0;
        while (i < f_.size()) {
            std::size_t percent = f_.find('%', i);
            if (percent == std::string_view::npos) {
                out_.append(f_.substr(i));
                break;
            }
            out_.append(f_.substr(i, percent - i));
            // The index answered lies past the percent sign, so the loop moves on even when the
            // directive was copied literally.
            i = directive(percent);
        }
        return std::move(out_);
    }

private:
    // A numbered position leaves next_ alone: in "%2$d %d" the second directive reads the first
    // value.
    const Value& value(int position) {
        if (position > 0) return at(static_cast<std::size_t>(position - 1));
        return at(next_++);
    }
    const Value& at(std::size_t index) { return index < values_.size() ? values_[index] : Value::nilValue(); }

    // Formats the directive starting at the "%" at start; answers the index just
    // after it. Anything not understood is copied literally.
    std::size_t directive(std::size_t start) {
        std::size_t pos = start + 1;
        auto literal = [&](std::size_t end) {
            out_.append(f_.substr(start, end - start));
            return end;
        };
        if (pos >= f_.size()) return literal(pos);
        if (f_[pos] == '%') {
            out_.push_back('%');
            return pos + 1;
        }

        // Position "n$".
        int position = 0;
        {
            // Reads ahead on a copy of pos, because digits are a position only when "$" follows.
            // In "%05d" the number 5 is read, no "$" is found, and pos still stands at the "0",
            // which then counts as a flag.
            std::size_t p = pos;
            int n = readNumber(f_, p);
            if (n > 0 && p < f_.size() && f_[p] == '$') {
                position = n;
                pos = p + 1;
            }
        }

        std::string flags;
        while (pos < f_.size() && std::string_view("-+ #0'").find(f_[pos]) != std::string_view::npos) {
            if (f_[pos] != '\'') flags.push_back(f_[pos]);  // grouping means nothing in the C locale
            ++pos;
        }

        int width = -1;
        if (pos < f_.size() && f_[pos] == '*') {
            ++pos;
            // A star takes its value before the conversion does, so "%*d" with 6 and 42 pads 42 to
            // six columns. With -6 the width is still 6, but left-aligned through the "-" flag.
            long long w = value(0).intValue();
            if (w < 0) {
                flags.push_back('-');
                w = -w;
            }
            width = clampSize(w);
        } else {
            int w = readNumber(f_, pos);
            if (w >= 0) width = clampSize(w);
        }

        int precision = -1;
        if (pos < f_.size() && f_[pos] == '.') {
            ++pos;
            if (pos < f_.size() && f_[pos] == '*') {
                ++pos;
                long long p = value(0).intValue();
                // A negative star precision counts as none given, unlike a bare "." which means 0.
                precision = p < 0 ? -1 : clampSize(p);
            } else {
                int p = readNumber(f_, pos);
                precision = p < 0 ? 0 : clampSize(p);  // "%.f" is precision 0
            }
        }

        Length length = Length::None;
        while (pos < f_.size()) {
            char c = f_[pos];
            if (c == 'h') {
                // A second "h" narrows Short to Char. Otherwise a later length letter replaces an
                // earlier one, and "L" is skipped without effect.
                length = length == Length::Short ? Length::Char : Length::Short;
            } else if (c == 'l' || c == 'q' || c == 'z' || c == 'j' || c == 't') {
                length = Length::Long;
            } else if (c != 'L') {
                break;
            }
            ++pos;
        }
        if (pos >= f_.size()) return literal(pos);

        char conversion = f_[pos];
        // Only parsed flags and capped sizes go into the rebuilt format. The caller's length
        // letters are left out; integers get "ll" instead, as they arrive already narrowed and
        // widened to 64 bits.
        std::string printfFormat = "%" + flags;
        if (width >= 0) printfFormat += std::to_string(width);
        if (precision >= 0) printfFormat += "." + std::to_string(precision);

        switch (conversion) {
            case '@':
                out_.append(value(position).description());
                break;
            case 'd':
            case 'i': {
                long long n = signedValue(value(position), length);
                appendPrintf(out_, printfFormat + "ll" + conversion, n);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                unsigned long long n = unsignedValue(value(position), length);
                appendPrintf(out_, printfFormat + "ll" + conversion, n);
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'a':
            case 'A':
                appendPrintf(out_, printfFormat + conversion, value(position).doubleValue());
                break;
            case 'g':
            case 'G':
                appendPrintf(out_, printfFormat + conversion, static_cast<double>(value(position).floatValue()));
                break;
            case 'c':
                // Keeps the low byte, so 300 becomes 44, a comma. A zero byte is kept too, as
                // appendPrintf appends by length.
                appendPrintf(out_, printfFormat + 'c', static_cast<int>(static_cast<unsigned char>(value(position).intValue())));
                break;
            case 's': {
                const Value& v = value(position);
                std::string text = v.isNil() ? std::string("(null)") : v.stringValue();
                appendPrintf(out_, printfFormat + 's', text.c_str());
                break;
            }
            default:
                return literal(pos + 1);
        }
        return pos + 1;
    }

    // Narrows first, then widens with the sign: 300 under "hh" keeps its low byte and gives 44.
    static long long signedValue(const Value& v, Length length) {
        switch (length) {
            case Length::Char: return static_cast<signed char>(v.integerValue());
            case Length::Short: return static_cast<std::int16_t>(v.integerValue());
            case Length::Long: return v.integerValue();
            case Length::None: break;
        }
        return v.intValue();
    }

    // Cuts the 64-bit pattern down to the length asked for, so -1 prints as 4294967295 without a
    // length and as 65535 with "h".
    static unsigned long long unsignedValue(const Value& v, Length length) {
        auto bits = static_cast<std::uint64_t>(v.integerValue());
        switch (length) {
            case Length::Char: return static_cast<std::uint8_t>(bits);
            case Length::Short: return static_cast<std::uint16_t>(bits);
            case Length::Long: return bits;
            case Length::None: break;
        }
        return static_cast<std::uint32_t>(bits);
    }

    std::string_view f_;
    const Array& values_;
    std::size_t next_ = 0;
    std::string out_;
};

}  // namespace

std::string formatPrintf(std::string_view format, const Array& values) { return Formatter(format, values).run(); }

}  // namespace fnd
