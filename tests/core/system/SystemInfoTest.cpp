/*
 * Checks the system helpers: the device identifier, the memory figures and their log line, the
 * property table of a class, and calls to methods registered by name. They draw on process-wide
 * state, namely the device information, the method registry and the log dispatcher, so a fixture
 * resets all three around each test. The fixture also installs a capturing logger, through which
 * tests check both what was logged and that nothing was.
 */
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DeviceIdentifier.h"
#include "core/PropertyUtil.h"
#include "core/TQCInvocation.h"
#include "core/TQCSystemInfo.h"
#include "foundation/DeviceInfo.h"
#include "foundation/LogDispatcher.h"
#include "foundation/Md5.h"
#include "foundation/testing/Pin.h"

namespace tq {
namespace {

// Stores messages under a lock, because the dispatcher may deliver them on a thread other than the
// one that reads them.
class CapturingLogger : public fnd::Logger {
public:
    void logMessage(const fnd::LogMessage& m) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(m);
    }
    std::vector<fnd::LogMessage> messages() {
        // Flushes first so that messages still on their way are included. This must stay ahead of
        // the lock: logMessage takes the same mutex, so waiting for delivery while holding it
        // could deadlock.
        fnd::LogDispatcher::shared().flush();
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<fnd::LogMessage> messages_;
};

class SystemTest : public ::testing::Test {
protected:
    // The logger is added after the dispatcher's reset, so that the reset cannot drop it.
    void SetUp() override {
        fnd::DeviceInfo::resetForTesting();
        TQCInvocation::resetForTesting();
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(logger, nullptr);
    }
    // Repeats the resets so that made-up device values, registered methods and this logger do not
    // reach later tests.
    void TearDown() override {
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::DeviceInfo::resetForTesting();
        TQCInvocation::resetForTesting();
    }
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    // The memory texts expect a decimal point and commas between groups of digits, which depend on
    // the locale.
    fnd::testing::LocalePin locale{"en_US"};
};

TEST_F(SystemTest, DeviceIdentifierIsMd5OfVendorAndBundle) {
    fnd::DeviceInfo& device = fnd::DeviceInfo::current();
    device.setVendorIdentifier("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    device.setBundleIdentifier("com.example.host");
    const std::string id = uniqueDeviceIdentifier();
    // The hash covers the vendor identifier directly followed by the bundle identifier, with no
    // separator. Another order or an added character would change the identifier of every device.
    EXPECT_EQ(id, fnd::md5Hex(std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5Fcom.example.host")));
    EXPECT_EQ(id, uniqueDeviceIdentifier());
    // MD5 gives 128 bits, written as 32 lowercase hexadecimal digits.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A new bundle identifier must show at once, so the result cannot be cached from the first
    // call.
    device.setBundleIdentifier("com.example.other");
    EXPECT_NE(uniqueDeviceIdentifier(), id);
}

TEST_F(SystemTest, MemoryFigureAndItsLogLine) {
    struct Case {
        std::uint64_t bytes;
        double mb;
        const char* text;
    };
    // One MB is 1,048,576 bytes here: 123,456,789 / 1,048,576 = 117.737568855, shown as 117.74.
    // The byte count beside it stays exact.
    const Case cases[] = {
        {123456789, 117.737568855, "117.74 MB (123,456,789 B)"},
        {1048576, 1.0, "1.00 MB (1,048,576 B)"},
        {0, 0.0, "0.00 MB (0 B)"},  // what an unreadable figure gives
    };
    for (const Case& c : cases) {
        fnd::DeviceInfo::current().setResidentMemoryBytes(c.bytes);
        EXPECT_EQ(TQCSystemInfo::currentMemoryUsageBytes(), static_cast<double>(c.bytes));
        EXPECT_NEAR(TQCSystemInfo::currentMemoryUsageMb(), c.mb, 1e-6);
        EXPECT_EQ(TQCSystemInfo::memoryUsage(), c.text);
    }
    // The loop ends on 0 bytes, so a figure is set again for the log line.
    fnd::DeviceInfo::current().setResidentMemoryBytes(1048576);
    TQCSystemInfo::logMemoryUsage();
    const auto messages = logger->messages();
    // Ends the test when nothing was logged, as the checks below read the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, "Tarvex Quorvelin is using 1.00 MB (1,048,576 B) of memory.");
    EXPECT_EQ(messages[0].flag, fnd::LogMessage::kVerbose);
}

TEST_F(SystemTest, ItemHeaderPropertyTable) {
    const fnd::Value props = PropertyUtil::classPropsFor("TQMItemHeader");
    ASSERT_TRUE(props.isDictionary());
    // Compared as a sequence, so the order counts as well as names and types. createdAt, updatedAt
    // and processedAt are dates, while expiresAt and receiptOccuredAt are strings.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"id", "NSString"}, {"clientId", "NSString"}, {"action", "NSString"}, {"state", "NSString"},
        {"checksum", "NSString"}, {"type", "NSString"}, {"revisionId", "NSString"}, {"createdAt", "NSDate"},
        {"createdBy", "NSString"}, {"updatedAt", "NSDate"}, {"processedAt", "NSDate"}, {"category", "NSString"},
        {"applicationId", "NSString"}, {"client", "NSString"}, {"syncStatus", "NSString"}, {"name", "NSString"},
        {"community", "NSString"}, {"receiptMessage", "NSString"}, {"receiptOccuredAt", "NSString"},
        {"receiptType", "NSString"}, {"parent_id", "NSString"}, {"parent_type", "NSString"},
        {"parent_fieldName", "NSString"}, {"parent_sequence", "NSNumber"}, {"expiresAt", "NSString"},
        {"updatedByUserId", "NSString"}, {"receiptRelatedItems", "NSString"},
    };
    std::vector<std::pair<std::string, std::string>> actual;
    for (const auto& [name, type] : props.dictionary()) actual.emplace_back(name, type.string());
    EXPECT_EQ(actual, expected);
    // An empty or unknown class name gives nil and not an empty table.
    EXPECT_TRUE(PropertyUtil::classPropsFor("").isNil());
    EXPECT_TRUE(PropertyUtil::classPropsFor("NoSuchClass").isNil());
}

// The name returned by className is the one its methods are registered under, which is how a call
// on an instance finds them.
class Greeter : public fnd::Object {
public:
    std::string className() const override { return "Greeter"; }
    std::string name = "Ann";
};

TEST_F(SystemTest, PerformSelectorReachesOnlyRegisteredMethods) {
    // Reads both arguments without checking how many were passed, relying on absent ones to read
    // as nil. "Hello" and "!" give "Hello Ann!".
    TQCInvocation::registerMethod("Greeter", "greet:with:", [](const fnd::Value& target, const fnd::Array& args) {
        const auto self = target.objectAs<Greeter>();
        return fnd::Value(args[0].stringValue() + " " + self->name + args[1].stringValue());
    });
    TQCInvocation::registerMethod("Greeter", "forget", [](const fnd::Value&, const fnd::Array&) { return fnd::Value(); });
    TQCInvocation::registerMethod("Colour", "colourWithName:", [](const fnd::Value& target, const fnd::Array& args) {
        return fnd::Value(target.string() + ":" + args[0].string());
    });

    const fnd::Value greeter(std::make_shared<Greeter>());
    EXPECT_EQ(TQCInvocation::performSelector("greet:with:", greeter, {fnd::Value("Hello"), fnd::Value("!")}),
              fnd::Value("Hello Ann!"));
    // The second argument is absent and adds nothing to the text, so the result ends after the
    // name.
    EXPECT_EQ(TQCInvocation::performSelector("greet:with:", greeter, {fnd::Value("Hi")}),  // missing reads nil
              fnd::Value("Hi Ann"));
    EXPECT_TRUE(TQCInvocation::performSelector("forget", greeter, {}).isNil());
    // A class target is its name.
    EXPECT_EQ(TQCInvocation::performSelector("colourWithName:", fnd::Value("Colour"), {fnd::Value("red")}),
              fnd::Value("Colour:red"));
    EXPECT_TRUE(TQCInvocation::respondsToSelector(greeter, "forget"));

    // Unregistered names, other kinds of target, or too many arguments: nil, nothing logged.
    EXPECT_TRUE(TQCInvocation::performSelector("greet", greeter, {}).isNil());
    // The selector exists, but for Colour and not for Greeter, so registration counts per class.
    EXPECT_TRUE(TQCInvocation::performSelector("colourWithName:", greeter, {fnd::Value("red")}).isNil());
    // Nil and a number name no class, so there is no method to find.
    EXPECT_TRUE(TQCInvocation::performSelector("greet:with:", fnd::Value(), {}).isNil());
    EXPECT_TRUE(TQCInvocation::performSelector("greet:with:", fnd::Value(3), {}).isNil());
    EXPECT_TRUE(TQCInvocation::performSelector("forget", greeter, {fnd::Value(1)}).isNil());
    EXPECT_FALSE(TQCInvocation::respondsToSelector(greeter, "greet"));
    // Reading the messages flushes the dispatcher first, so a line logged late by one of the
    // failed calls would still be caught here.
    EXPECT_TRUE(logger->messages().empty());
}

}  // namespace
}  // namespace tq
