#pragma once
// Writes every line that any logger prints.
//
//   flag 64:          "<date> <function> [Line <n>] V AppMetric: <message>"
//   flag 32:          "<date> <function> [Line <n>] V UXMetric: <message>"
//   the library tag:  "<date> <function> [Line <n>] <letter> <message>"
//   otherwise:        "<date> <file name> <function> [Line <n>] <letter> <message>"
//
// The letter is "E", "W" or "I" for a flag equal to 1, 2 or 4, else "V"; a flag
// is compared whole, so 48 is neither metric. No line break is added.
//
// Messages carry text from outside (a shared item's type, a user's search
// text), so one message stays one line that reads as it is stored: its
// control characters are escaped (escapedMessage), "\n", "\r" and "\t" as
// those two characters, other C0 and C1 controls as "\xHH", and the line and
// paragraph separators and bidirectional controls (U+2028, U+2029, U+200E,
// U+200F, U+061C, U+202A-U+202E, U+2066-U+2069) as "\uHHHH".
// Dates read "yyyy-MM-dd HH:mm:ss.SSS z" in the device locale and time zone.
//
// Safe to call from several threads at once: the only state, the date
// formatter, is kept per thread (thread dictionary key
// "DSLLogFormatter_NSDateFormatter").
#include <string>

#include "foundation/Date.h"
#include "foundation/LogDispatcher.h"

namespace tq {

class TQCLogFormatter : public fnd::LogFormatter {
public:
    static constexpr const char* kDateFormatterKey = "DSLLogFormatter_NSDateFormatter";
    static constexpr const char* kDateFormat = "yyyy-MM-dd HH:mm:ss.SSS z";

    std::string formatLogMessage(const fnd::LogMessage& message) override;
    std::string stringFromDate(fnd::Date date) const;
    static std::string escapedMessage(const std::string& text);
};

}  // namespace tq
