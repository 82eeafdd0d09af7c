#include "core/TQCLogFormatter.h"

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
    ThreadDateFormatter(std::string localeId, std::string zoneName)
        : localeId_(std::move(localeId)), zoneName_(std::move(zoneName)) {
        UErrorCode status = U_ZERO_ERROR;
        format_ = std::make_unique<icu::SimpleDateFormat>(toIcu(TQCLogFormatter::kDateFormat),
                                                          icu::Locale(localeId_.c_str()), status);
        if (U_FAILURE(status)) {
            format_.reset();
            return;
        }
        format_->adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(zoneName_)));
    }

    bool madeFor(const std::string& localeId, const std::string& zoneName) const {
        return localeId == localeId_ && zoneName == zoneName_;
    }

    std::string format(fnd::Date date) const {
        if (!format_) return "";
        icu::UnicodeString text;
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

}  // namespace

std::string TQCLogFormatter::stringFromDate(fnd::Date date) const {
    std::string localeId = fnd::Locale::current().identifier();
    std::string zoneName = fnd::TimeZone::defaultZone().name();
    auto& dictionary = fnd::Thread::current()->threadDictionary();
    auto formatter = dictionary[kDateFormatterKey].objectAs<ThreadDateFormatter>();
    if (!formatter || !formatter->madeFor(localeId, zoneName)) {
        formatter = std::make_shared<ThreadDateFormatter>(localeId, zoneName);
        dictionary[kDateFormatterKey] = fnd::Value(formatter);
    }
    return formatter->format(date);
}

std::string TQCLogFormatter::formatLogMessage(const fnd::LogMessage& message) {
    const char* letter = letterFor(message.flag);
    std::string date = stringFromDate(message.timestamp);
    if (message.flag == kTQCLogFlagAppMetric)
        return fnd::formatPrintf("%@ %@ [Line %d] %@ AppMetric: %@",
                                 {date, message.function, message.line, letter, message.message});
    if (message.flag == kTQCLogFlagUsageMetric)
        return fnd::formatPrintf("%@ %@ [Line %d] %@ UXMetric: %@",
                                 {date, message.function, message.line, letter, message.message});
    if (message.tag == kTQCLogTag)
        return fnd::formatPrintf("%@ %@ [Line %d] %@ %@", {date, message.function, message.line, letter, message.message});
    return fnd::formatPrintf("%@ %@ %@ [Line %d] %@ %@",
                             {date, message.fileName(), message.function, message.line, letter, message.message});
}

}  // namespace tq
