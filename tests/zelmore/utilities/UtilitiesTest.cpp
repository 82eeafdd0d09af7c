// The sync client's small utilities: named stopwatches and their observers,
// the push token as text, the community's configured endpoints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/FileLocations.h"
#include "foundation/Json.h"
#include "foundation/testing/ScopedManualClock.h"
#include "store/TQMDataManager.h"
#include "zelmore/TQKEndpoint.h"
#include "zelmore/TZCInfrastructureUtils.h"
#include "zelmore/TZCTimeTracker.h"

namespace {

namespace fs = std::filesystem;

// Keeps the calls it receives in order, so a test can check the count and the contents of each.
class Observer : public tq::TZCTimeTrackerDelegate {
  public:
    // The call is recorded before the tracker is entered again. The start below runs inside the
    // tracker's own end("outer"), so a tracker that could not be re-entered from a callback would
    // fail here.
    void trackEndedForKey(const std::string& key, fnd::Date endTime, double duration) override {
        ended.push_back({key, endTime.timeIntervalSince1970(), duration});
        // An observer may use the tracker while it is being called.
        if (key == "outer") tq::TZCTimeTracker::sharedInstance().start("restarted by observer");
    }
    struct Call {
        std::string key;
        double endTime;
        double duration;
    };
    std::vector<Call> ended;
};

class TimeTrackerTest : public ::testing::Test {
  protected:
    // The tracker is one instance for the whole process, so names and observers left by one test
    // would still be there in the next. It is cleared on both sides of each test.
    void SetUp() override { tracker.resetForTesting(); }
    void TearDown() override { tracker.resetForTesting(); }
    // Time stands still at 1000 seconds until a test advances it, which is why durations can be
    // compared exactly.
    fnd::testing::ScopedManualClock clock{fnd::Date(1000.0)};
    tq::TZCTimeTracker& tracker = tq::TZCTimeTracker::sharedInstance();
};

TEST_F(TimeTrackerTest, EndReportsOnceAndTellsTheNamesObserver) {
    auto observer = std::make_shared<Observer>();
    tracker.registerDelegate(observer, "outer");
    EXPECT_EQ(tracker.end("outer"), 0);  // never started: nobody is called
    EXPECT_EQ(tracker.peek("outer"), 0);
    EXPECT_TRUE(observer->ended.empty());

    // Both names start at 1000. After 1.5 and then 1 second, "outer" has run 2.5 seconds and ends
    // at 1002.5. The peek in between reads 1.5 without stopping the watch.
    tracker.start("outer");
    tracker.start("other");
    clock->advance(1.5);
    EXPECT_EQ(tracker.peek("outer"), 1.5);
    clock->advance(1);
    EXPECT_EQ(tracker.end("outer"), 2.5);
    // The first end took the name away, so a second end gives 0 and the observer hears nothing
    // more.
    EXPECT_EQ(tracker.end("outer"), 0);
    ASSERT_EQ(observer->ended.size(), 1u);
    EXPECT_EQ(observer->ended[0].key, "outer");
    EXPECT_EQ(observer->ended[0].endTime, 1002.5);
    EXPECT_EQ(observer->ended[0].duration, 2.5);
    EXPECT_EQ(tracker.peek("restarted by observer"), 0);  // started at the end time

    EXPECT_EQ(tracker.end("other"), 2.5);  // no observer for that name
    // The watch itself still works without its observer; the count below stays at 1 because nobody
    // is told.
    tracker.unregisterDelegateForKey("outer");
    tracker.start("outer");
    tracker.end("outer");
    EXPECT_EQ(observer->ended.size(), 1u);
    EXPECT_EQ(tq::TZCTimeTracker::getTimeStamp(), 1002.5);
}

TEST(InfrastructureUtils, DeviceTokenTextAndThreadIds) {
    // Each byte becomes two upper-case hex digits with the leading zero kept: 0x0a gives "0A", not
    // "A".
    EXPECT_EQ(tq::TZCInfrastructureUtils::serializeDeviceToken(fnd::Data{0x0a, 0xff}), "0AFF");
    // Parentheses matter here: they ask for 32 bytes of 0x5c, where braces would list two bytes.
    // 32 bytes make 64 characters.
    const std::string full = tq::TZCInfrastructureUtils::serializeDeviceToken(fnd::Data(32, 0x5c));
    EXPECT_EQ(full.size(), 64u);
    EXPECT_EQ(full.substr(0, 4), "5C5C");
    EXPECT_EQ(tq::TZCInfrastructureUtils::serializeDeviceToken({}), "");
    // True comes back even for a path that does not exist, so the result says nothing about the
    // file.
    EXPECT_TRUE(tq::TZCInfrastructureUtils::addSkipBackupAttributeToFile("/no/such/file"));
    EXPECT_TRUE(tq::TZCInfrastructureUtils::iPad3orNewer());

    const std::string here = tq::uniqueIdentifier();
    std::string there;
    // The join ends the other thread before its text is read, so the two threads never touch the
    // string at once.
    std::thread([&] { there = tq::uniqueIdentifier(); }).join();
    EXPECT_EQ(here, std::to_string(::gettid()));
    EXPECT_NE(here, there);

    EXPECT_TRUE(tq::isBoolean(fnd::Value(true)));
    // The stored kind decides, not the number: 1 is no boolean, and a 7 held as 64 bits or as a
    // double is not an integer to isInteger.
    EXPECT_FALSE(tq::isBoolean(fnd::Value(1)));
    EXPECT_TRUE(tq::isInteger(fnd::Value(std::int32_t{7})));
    EXPECT_FALSE(tq::isInteger(fnd::Value::int64(7)));
    EXPECT_FALSE(tq::isInteger(fnd::Value(7.0)));
}

class EndpointTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders.
        // Whatever an earlier run left under the same name is removed first.
        dir = fs::temp_directory_path() / ("zelmore-endpoint-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fnd::FileLocations::setRoot(dir.string());
        ASSERT_TRUE(store->openDatabaseWithName("Endpoints"));
    }
    void TearDown() override {
        // The database is closed before the root is reset and its folder deleted, the reverse of
        // the order in SetUp.
        store->closeDatabase();
        fnd::FileLocations::resetForTesting();
        fs::remove_all(dir);
    }
    fs::path dir;
    // The endpoint calls take no store, so the definitions have to be loaded into the shared one.
    std::shared_ptr<tq::TQMDataManager> store = tq::TQMDataManager::sharedInstance();
};

TEST_F(EndpointTest, EndpointsComeFromTheEnvironmentsClientConfig) {
    EXPECT_TRUE(tq::TQKEndpoint::membersConfig().isNil());  // no environment definition
    EXPECT_TRUE(tq::TQKEndpoint::endPointForName("quoteShare").isNil());

    // The environment arrives as a Definition item.
    const fnd::Value schemaDict = fnd::Json::parse(R"({"type": "Definition", "category": "config",
        "fields": [{"name": "defType"}, {"name": "type"}, {"name": "definition"}]})");
    auto schema = std::make_shared<tq::TQMItemSchema>();
    schema->setupWithDict(schemaDict);
    ASSERT_TRUE(store->processItemSchema(schema, *fnd::Json::write(schemaDict)));
    // Puts the environment into the item as JSON text, not as a nested value. The inner dictionary
    // is a local variable, so it is put back into the outer one after the change.
    auto load = [&](const std::string& environment) {
        const fnd::Value item = fnd::Json::parse(
            R"({"headers": {"type": "Definition", "id": "Definition-community-environment"},
                "data": {"defType": "community", "type": "environment"}})");
        fnd::Dictionary dict = item.dictionary();
        fnd::Dictionary data = dict["data"].dictionary();
        data["definition"] = fnd::Value(environment);
        dict["data"] = fnd::Value(data);
        store->updateDefinitionItem(store->itemInstanceForItemSchema(schema, dict, true, false));
    };
    load(R"({"theme": "dark"})");
    // Shows that the definition did arrive, so the nil below comes from its missing section and
    // not from a failed load.
    ASSERT_NE(store->definitionOfType("community", "environment"), nullptr);
    EXPECT_TRUE(tq::TQKEndpoint::membersConfig().isNil());  // no "clientConfig"

    // Same item id as the first load, so this environment takes the place of the dark theme one.
    load(R"({"clientConfig": {"members": {
              "endpoints": {"quoteShare": "https://quotes.example.test/share", "workflow": {"url": "https://w"}},
              "feedBackEmail": {"to": "help@example.test"}}}})");
    // An endpoint is handed back as configured, whether plain text or a dictionary with a "url"; a
    // name that is not listed gives nil.
    EXPECT_EQ(tq::TQKEndpoint::endPointForName("quoteShare").stringValue(),
              "https://quotes.example.test/share");
    EXPECT_EQ(tq::TQKEndpoint::endPointForName("workflow")["url"].stringValue(), "https://w");
    EXPECT_TRUE(tq::TQKEndpoint::endPointForName("goalDetail").isNil());
    EXPECT_EQ(tq::TQKEndpoint::feedBackEmailConfig()["to"].stringValue(), "help@example.test");
}

}  // namespace
