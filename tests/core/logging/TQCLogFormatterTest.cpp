/*
 * Checks the line the formatter builds from a message: date with zone, source, severity letter,
 * metric label and the text with its control characters escaped. The fixture pins locale and time
 * zone, because the date text would otherwise vary with the machine. Expected dates are literals
 * or come from ICU with the same pattern. The formatter keeps its ICU date formatter in the
 * current thread's dictionary, so the last tests check that it follows a zone change and is not
 * shared between threads.
 */
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "core/TQCLog.h"
#include "core/TQCLogFormatter.h"
#include "foundation/Thread.h"
#include "foundation/testing/Pin.h"

namespace {

using fnd::Date;
using fnd::LogMessage;
using tq::TQCLogFormatter;

// The percent sign in the text has to come out unchanged, which shows that the message is not read
// as a format string again.
fnd::LogMessage formattedMessage(int flag, const std::string& tag, int line = 12) {
    LogMessage m;
    m.message = "hello 100%";
    m.flag = flag;
    m.timestamp = Date(1600000000.123);
    m.file = "/src/shell/TQCGadgetController.m";
    m.function = "-[TQCGadgetController reset]";
    m.line = line;
    m.tag = tag;
    return m;
}

// The expected date text, written by ICU with the same pattern, so the test
// does not depend on how ICU names a zone.
std::string icuDate(Date date, const char* zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat f(icu::UnicodeString("yyyy-MM-dd HH:mm:ss.SSS z"), icu::Locale("en_US"), status);
    // ICU takes ownership of the zone here, so it must not be deleted.
    f.adoptTimeZone(icu::TimeZone::createTimeZone(zone));
    icu::UnicodeString text;
    // ICU counts milliseconds where Date counts seconds: 1600000000.123 becomes 1600000000123.
    f.format(date.timeIntervalSince1970() * 1000.0, text);
    std::string out;
    return text.toUTF8String(out);
}

class TQCLogFormatterTest : public ::testing::Test {
protected:
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"America/New_York"};
    TQCLogFormatter formatter;
};

TEST_F(TQCLogFormatterTest, DateTextInDeviceZone) {
    // The instant is 12:26:40 UTC, and New York is four hours behind in September.
    EXPECT_EQ(formatter.stringFromDate(Date(1600000000.123)), "2020-09-13 08:26:40.123 EDT");
    EXPECT_EQ(formatter.stringFromDate(Date(1600000000.123)), icuDate(Date(1600000000.123), "America/New_York"));
}

TEST_F(TQCLogFormatterTest, LineFormsByFlagAndTag) {
    const std::string d = "2020-09-13 08:26:40.123 EDT ";
    const std::string fn = "-[TQCGadgetController reset] [Line 12] ";
    // The file name appears only when the tag is not the usual one and the flag is not exactly 32
    // or 64. Flags 1, 2 and 4 give E, W and I, and the others here give V. Flag 3 combines 1 and 2
    // but equals neither, so it is V as well.
    struct Case {
        int flag;
        std::string tag;
        std::string expected;
    } cases[] = {
        {16, tq::kTQCLogTag, d + fn + "V hello 100%"},
        {16, "", d + "TQCGadgetController.m " + fn + "V hello 100%"},
        {16, "Other", d + "TQCGadgetController.m " + fn + "V hello 100%"},
        {1, tq::kTQCLogTag, d + fn + "E hello 100%"},
        {2, tq::kTQCLogTag, d + fn + "W hello 100%"},
        {4, tq::kTQCLogTag, d + fn + "I hello 100%"},
        {8, tq::kTQCLogTag, d + fn + "V hello 100%"},
        {32, "", d + fn + "V UXMetric: hello 100%"},
        {32, tq::kTQCLogTag, d + fn + "V UXMetric: hello 100%"},
        {64, "", d + fn + "V AppMetric: hello 100%"},
        // Flags are compared whole: 48 is neither metric.
        {48, tq::kTQCLogTag, d + fn + "V hello 100%"},
        {48, "", d + "TQCGadgetController.m " + fn + "V hello 100%"},
        {3, tq::kTQCLogTag, d + fn + "V hello 100%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatter.formatLogMessage(formattedMessage(c.flag, c.tag)), c.expected) << "flag " << c.flag << " tag '" << c.tag << "'";
    }
}

TEST_F(TQCLogFormatterTest, NegativeLineNumberAndNoTrailingNewline) {
    std::string line = formatter.formatLogMessage(formattedMessage(16, tq::kTQCLogTag, -3));
    EXPECT_NE(line.find("[Line -3] V hello 100%"), std::string::npos) << line;
    // The formatter leaves the newline to whoever writes the line.
    EXPECT_NE(line.back(), '\n');
}

TEST_F(TQCLogFormatterTest, OutsideTextCannotForgeALine) {
    struct Case {
        std::string message;
        std::string written;
    } cases[] = {
        {"type x\n2020-09-13 08:26:40.123 EDT forged [Line 1] E hacked",
         "type x\\n2020-09-13 08:26:40.123 EDT forged [Line 1] E hacked"},
        {"a\r\tb", "a\\r\\tb"},
        {std::string("nul\0bell\a esc\x1B[31m del\x7F", 23), "nul\\x00bell\\x07 esc\\x1B[31m del\\x7F"},
        {"next\xC2\x85line", "next\\x85line"},                        // NEL
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a\\u2028b\\u2029c"},  // line, paragraph separators
        {"\xE2\x80\xAEtxt.exe", "\\u202Etxt.exe"},                    // right-to-left override
        {"\xE2\x81\xA6x\xE2\x81\xA9\xD8\x9C", "\\u2066x\\u2069\\u061C"},
        // Letters, marks and other scripts stay as they are.
        {"M\xC3\xBCller \xE2\x80\x94 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 100%",
         "M\xC3\xBCller \xE2\x80\x94 \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 100%"},
    };
    for (const auto& c : cases) {
        auto m = formattedMessage(16, tq::kTQCLogTag);
        m.message = c.message;
        const std::string line = formatter.formatLogMessage(m);
        // Cuts off everything up to the first "] V ", four characters that end the prefix, and
        // leaves the message text.
        EXPECT_EQ(line.substr(line.find("] V ") + 4), c.written);
    }
}

TEST_F(TQCLogFormatterTest, UtcZoneUsesIcuName) {
    fnd::testing::TimeZonePin utc("UTC");
    EXPECT_EQ(formatter.stringFromDate(Date(0.5)), icuDate(Date(0.5), "UTC"));
}

// The first call leaves a date formatter for New York in this thread's dictionary. The second must
// not reuse that zone: 12:26:40 UTC is 21:26:40 in Tokyo.
TEST_F(TQCLogFormatterTest, FollowsDeviceZoneChange) {
    EXPECT_EQ(formatter.stringFromDate(Date(1600000000.0)), "2020-09-13 08:26:40.000 EDT");
    fnd::testing::TimeZonePin tokyo("Asia/Tokyo");
    EXPECT_EQ(formatter.stringFromDate(Date(1600000000.0)), icuDate(Date(1600000000.0), "Asia/Tokyo"));
}

TEST_F(TQCLogFormatterTest, EachThreadKeepsItsOwnDateFormatter) {
    auto formatterObject = [&] {
        // Formatting a date first ensures that this thread has its formatter stored under the key.
        formatter.stringFromDate(Date(1.0));
        return fnd::Thread::current()->threadDictionary()[TQCLogFormatter::kDateFormatterKey].object();
    };
    auto mine = formatterObject();
    ASSERT_TRUE(mine);
    EXPECT_EQ(formatterObject(), mine);  // reused within the thread

    // These references keep the formatters alive after their threads end. Otherwise a freed
    // address could be used again, and comparing the pointers would prove nothing.
    std::shared_ptr<fnd::Object> a, b;
    std::string textA, textB;
    std::thread ta([&] {
        a = formatterObject();
        // Both threads format through the same TQCLogFormatter at once. An ICU date format must
        // not be used by two threads at a time, hence one for each thread.
        for (int i = 0; i < 200; ++i) textA = formatter.stringFromDate(Date(1600000000.123));
    });
    std::thread tb([&] {
        b = formatterObject();
        for (int i = 0; i < 200; ++i) textB = formatter.stringFromDate(Date(1600000000.123));
    });
    // The joins make it valid to read the objects and texts below without a lock.
    ta.join();
    tb.join();
    EXPECT_NE(a, mine);
    EXPECT_NE(b, mine);
    EXPECT_NE(a, b);
    EXPECT_EQ(textA, "2020-09-13 08:26:40.123 EDT");
    EXPECT_EQ(textB, textA);
}

}  // namespace
