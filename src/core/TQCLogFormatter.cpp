/*
 * Turns a log message into one line of text: a letter for the flag, a date, the escaped message,
 * then one of four layouts. The date comes from an ICU formatter cached per thread, so formatting
 * takes no lock here. Escaping walks the UTF-8 bytes and decodes only the sequences that could be
 * a character to escape.
 */
#include "core/TQCLogFormatter.h"

#include <cstdio>
#include <memory>

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "core/TQCLog.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Object.h"
#include "foundation/Thread.h"
#include "foundation/TimeZone.h"

namespace tq {
namespace {

icu::UnicodeString toIcu(const std::string& s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// A thread's date formatter, kept in its thread dictionary. It remembers the
// locale and zone it was made for, so it follows a device zone that changed.
class ThreadDateFormatter : public fnd::Object {
public:
    // A pattern or locale that ICU rejects leaves format_ null, and format() then answers an empty
    // date instead of failing.
    ThreadDateFormatter(std::string localeId, std::string zoneName)
        : localeId_(std::move(localeId)), zoneName_(std::move(zoneName)) {
        UErrorCode status = U_ZERO_ERROR;
        format_ = std::make_unique<icu::SimpleDateFormat>(toIcu(TQCLogFormatter::kDateFormat),
                                                          icu::Locale(localeId_.c_str()), status);
        if (U_FAILURE(status)) {
            format_.reset();
            return;
        }
        // The format takes ownership of the zone, so it is not deleted here.
        format_->adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(zoneName_)));
    }

    bool madeFor(const std::string& localeId, const std::string& zoneName) const {
        return localeId == localeId_ && zoneName == zoneName_;
    }

    std::string format(fnd::Date date) const {
        if (!format_) return "";
        icu::UnicodeString text;
        // ICU counts dates in milliseconds since 1970, hence the factor: 1.5 seconds becomes 1500.
        format_->format(date.timeIntervalSince1970() * 1000.0, text);
        std::string out;
        text.toUTF8String(out);
        return out;
    }

    std::string className() const override { return "ThreadDateFormatter"; }

private:
    std::string localeId_;
    std::string zoneName_;
    std::unique_ptr<icu::SimpleDateFormat> format_;
};

const char* letterFor(int flag) {
    switch (flag) {
        case kTQCLogFlagInfo: return "I";
        case kTQCLogFlagWarning: return "W";
        case kTQCLogFlagError: return "E";
        default: return "V";
    }
}

// UTF-8 continuation bytes have the form 10xxxxxx, 0x80 to 0xBF.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void appendEscape(std::string& out, unsigned codePoint) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, codePoint < 0x100 ? "\\x%02X" : "\\u%04X", codePoint);
    out += buffer;
}

// Line and paragraph separators, and the bidirectional marks, embeddings,
// overrides and isolates.
bool isEscapedFormatCharacter(unsigned cp) {
    return cp == 0x2028 || cp == 0x2029 || cp == 0x200E || cp == 0x200F || cp == 0x061C ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string TQCLogFormatter::escapedMessage(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        // Unsigned on purpose: where char is signed, bytes from 0x80 up would be negative and pass
        // the test for control characters below.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else appendEscape(out, c);
            ++i;
            continue;
        }
        // C1 controls (NEL among them): U+0080-U+009F.
        if (c == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // After the lead byte 0xC2 the second byte equals the code point: C2 85 is U+0085 and
            // gives "\x85".
            appendEscape(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
            continue;
        }
        // The escaped format characters start with 0xD8 (U+061C) or 0xE2 (the U+20xx ones) in
        // UTF-8, so other lead bytes need no decoding. A character added to
        // isEscapedFormatCharacter with another lead byte would also have to be admitted here.
        if ((c == 0xD8 || c == 0xE2) && i + 1 < n && isContinuation(static_cast<unsigned char>(text[i + 1]))) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            if (c == 0xD8) {
                // D8 9C gives 0x18 << 6 | 0x1C, which is 0x61C.
                const unsigned cp = ((c & 0x1Fu) << 6) | (b1 & 0x3Fu);
                if (isEscapedFormatCharacter(cp)) {
                    appendEscape(out, cp);
                    i += 2;
                    continue;
                }
            } else if (i + 2 < n && isContinuation(static_cast<unsigned char>(text[i + 2]))) {
                const auto b2 = static_cast<unsigned char>(text[i + 2]);
                // E2 80 A8 gives 0x2000 | 0 | 0x28, which is 0x2028.
                const unsigned cp = ((c & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
                if (isEscapedFormatCharacter(cp)) {
                    appendEscape(out, cp);
                    i += 3;
                    continue;
                }
            }
        }
        // Everything else is copied one byte at a time, so ordinary multibyte characters come out
        // whole and truncated or malformed sequences pass through unchanged.
        out += static_cast<char>(c);
        ++i;
    }
    return out;
}

std::string TQCLogFormatter::stringFromDate(fnd::Date date) const {
    std::string localeId = fnd::Locale::current().identifier();
    std::string zoneName = fnd::TimeZone::defaultZone().name();
    auto& dictionary = fnd::Thread::current()->threadDictionary();
    auto formatter = dictionary[kDateFormatterKey].objectAs<ThreadDateFormatter>();
    // Locale and zone are read on each call, and a change replaces the cached entry under the same
    // key. A formatter that could not be built is cached too, so it is not retried until one of
    // them changes.
    if (!formatter || !formatter->madeFor(localeId, zoneName)) {
        formatter = std::make_shared<ThreadDateFormatter>(localeId, zoneName);
        dictionary[kDateFormatterKey] = fnd::Value(formatter);
    }
    return formatter->format(date);
}

std::string TQCLogFormatter::formatLogMessage(const fnd::LogMessage& message) {
    const char* letter = letterFor(message.flag);
    std::string date = stringFromDate(message.timestamp);
    const std::string text = escapedMessage(message.message);
    // The metric flags are tested before the tag, so a metric carrying the library tag still gets
    // its metric label.
    if (message.flag == kTQCLogFlagAppMetric)
        return fnd::formatPrintf("%@ %@ [Line %d] %@ AppMetric: %@",
                                 {date, message.function, message.line, letter, text});
    if (message.flag == kTQCLogFlagUsageMetric)
        return fnd::formatPrintf("%@ %@ [Line %d] %@ UXMetric: %@",
                                 {date, message.function, message.line, letter, text});
    if (message.tag == kTQCLogTag)
        return fnd::formatPrintf("%@ %@ [Line %d] %@ %@", {date, message.function, message.line, letter, text});
    return fnd::formatPrintf("%@ %@ %@ [Line %d] %@ %@",
                             {date, message.fileName(), message.function, message.line, letter, text});
}

}  // namespace tq
