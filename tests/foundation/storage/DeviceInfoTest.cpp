#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "support/TempDir.h"
#include "foundation/Bundle.h"
#include "foundation/DeviceInfo.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "foundation/Uuid.h"

namespace fnd {
namespace {

using tqtest::TempDir;

class DeviceInfoTest : public ::testing::Test {
  protected:
    void SetUp() override { UserDefaults::resetForTesting(defaultsFile()); }
    void TearDown() override {
        DeviceInfo::resetForTesting();
        Uuid::setGenerator({});
        Bundle::resetForTesting();
    }
    std::string defaultsFile() const { return tmp_ / "defaults"; }
    TempDir tmp_;
};

TEST_F(DeviceInfoTest, VendorIdentifierIsMadeOnceAndSurvivesARestart) {
    int made = 0;
    Uuid::setGenerator([&made] {
        ++made;
        return std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    });
    EXPECT_EQ(DeviceInfo::current().vendorIdentifier(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(DeviceInfo::current().vendorIdentifier(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(made, 1);
    // A new run reads it back from the defaults file instead of making another.
    UserDefaults::resetForTesting(defaultsFile());
    Uuid::setGenerator([] { return std::string("00000000-0000-0000-0000-000000000000"); });
    EXPECT_EQ(DeviceInfo::current().vendorIdentifier(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST_F(DeviceInfoTest, ConcurrentFirstAsksAndAnObserverAskingAgainGetOneIdentifier) {
    std::atomic<int> made{0};
    Uuid::setGenerator([&made] { return "ID-" + std::to_string(++made); });
    std::vector<std::string> seenByObserver;
    auto token = NotificationCenter::defaultCenter().addObserver(
        UserDefaults::kDidChangeNotification, Value(), nullptr,
        [&](const Notification&) { seenByObserver.push_back(DeviceInfo::current().vendorIdentifier()); });
    // Run on other threads with a real-time limit, so a deadlock fails the test
    // instead of hanging it.
    auto done = std::make_shared<std::promise<std::vector<std::string>>>();
    std::thread([done] {
        std::vector<std::string> ids(4);
        std::vector<std::thread> askers;
        for (auto& id : ids) askers.emplace_back([&id] { id = DeviceInfo::current().vendorIdentifier(); });
        for (auto& t : askers) t.join();
        done->set_value(ids);
    }).detach();
    auto result = done->get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "deadlocked";
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(made.load(), 1);
    for (const auto& id : result.get()) EXPECT_EQ(id, "ID-1");
    EXPECT_EQ(seenByObserver, std::vector<std::string>{"ID-1"});
}

TEST_F(DeviceInfoTest, RealVendorIdentifierIsAnUpperCaseUuid) {
    std::string id = DeviceInfo::current().vendorIdentifier();
    EXPECT_TRUE(
        std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << id;
}

TEST_F(DeviceInfoTest, SystemValuesUntilSetThenTheSetOnes) {
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    DeviceInfo& info = DeviceInfo::current();
    Bundle::setMain(Bundle::make("/nowhere", Dictionary{{"CFBundleIdentifier", Value("com.example.host")}}));
    EXPECT_EQ(info.machine(), u.machine);
    EXPECT_EQ(info.systemName(), u.sysname);
    EXPECT_EQ(info.systemVersion(), u.release);
    EXPECT_EQ(info.bundleIdentifier(), "com.example.host");
    EXPECT_EQ(info.model(), "PC");
    EXPECT_FALSE(info.name().empty());

    info.setVendorIdentifier("V");
    info.setBundleIdentifier("com.example.other");
    info.setName("Front desk");
    info.setModel("Tablet");
    info.setMachine("arm64");
    info.setSystemName("TestOS");
    info.setSystemVersion("17.2");
    info.setResidentMemoryBytes(123);
    EXPECT_EQ(info.vendorIdentifier(), "V");
    EXPECT_EQ(info.bundleIdentifier(), "com.example.other");
    EXPECT_EQ(info.name(), "Front desk");
    EXPECT_EQ(info.model(), "Tablet");
    EXPECT_EQ(info.machine(), "arm64");
    EXPECT_EQ(info.systemName(), "TestOS");
    EXPECT_EQ(info.systemVersion(), "17.2");
    EXPECT_EQ(info.residentMemoryBytes(), 123u);
    EXPECT_TRUE(UserDefaults::standard().objectForKey(DeviceInfo::kVendorIdentifierKey).isNil());

    DeviceInfo::resetForTesting();
    EXPECT_EQ(info.machine(), u.machine);
}

TEST_F(DeviceInfoTest, ResidentMemoryIsReadFromTheProcess) {
    std::uint64_t bytes = DeviceInfo::current().residentMemoryBytes();
    EXPECT_GT(bytes, 1024u * 1024u);  // a running test program holds more than a megabyte
    EXPECT_EQ(bytes % 4096, 0u);
}

TEST(DeviceInfoStatm, ResidentBytesFromStatmText) {
    struct Case {
        const char* text;
        long page;
        std::uint64_t expected;
    } cases[] = {
        {"2210 645 420 1 0 191 0\n", 4096, 645ull * 4096},
        {"1 0 0 0 0 0 0", 4096, 0},
        {"5 7", 16384, 7ull * 16384},
        {"", 4096, 0},
        {"2210", 4096, 0},
        {"2210 x 1", 4096, 0},
        {"2210 -5 1", 4096, 0},
        {"2210 645 420", 0, 0},
        {"2210 645 420", -1, 0},
        {"1 99999999999999999999 0", 4096, 0},
        {"1 18446744073709551615 0", 4096, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceInfo::residentBytesFromStatm(c.text, c.page), c.expected)
            << c.text << " / " << c.page;
}

}  // namespace
}  // namespace fnd
