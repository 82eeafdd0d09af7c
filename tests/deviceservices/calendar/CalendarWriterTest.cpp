/*
 * Tests how appointments from the item store are written to the device calendar, and the watcher
 * that posts when the current appointment changes. The shared fixture opens a temporary store with
 * two item types and resets the event store; a test then saves an item, writes it and compares the
 * saved events with the link left in "appleEventId". Writing sets that link on the item in memory,
 * so tests that act as a form commit the item to the store afterwards. Derived fixtures swap
 * calendars and defaults to play two devices, or move a manual clock to fire the watcher's timer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "device/EventCalendar.h"
#include "device/EventStore.h"
#include "device/testing/EventStoreTesting.h"
#include "deviceservices/TQMCalendarEventManager.h"
#include "deviceservices/TQMCalendarManager.h"
#include "forms/FormSeams.h"
#include "foundation/FileLocations.h"
#include "foundation/Iso8601.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/NotificationRecorder.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "tqkit/FormsDeviceServices.h"

namespace {

using Calendar = dev::EventCalendar;

// Community, category and type make up the table name, here north_sales_Activity, which one test
// below uses in plain SQL. A change to any of them has to be made there too.
const char* kActivitySchema = R"({"type":"Activity","category":"sales","community":"north","fields":[
  {"name":"activityId","dataType":"string","primary":true},{"name":"title","dataType":"string"},
  {"name":"startDateTime","dataType":"date"},{"name":"endDateTime","dataType":"date"},
  {"name":"location","dataType":"string"},{"name":"reminder","dataType":"dimension"},
  {"name":"activityType","dataType":"dimension"},{"name":"appleEventId","dataType":"string"},
  {"name":"referenceObjectType","dataType":"string"},{"name":"referenceObjectId","dataType":"string"}]})";
// An activity that refers to an account gets the account's name in front of its event title.
const char* kAccountSchema = R"({"type":"Account","category":"sales","community":"north","fields":[
  {"name":"accountId","dataType":"string","primary":true},{"name":"name","dataType":"string"}]})";

// Dereferences the parse result without a check, so the text must be a valid ISO 8601 time.
fnd::Date at(const char* text) {
    return *fnd::Iso8601::parse(text);
}

class CalendarFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The file root and the defaults are moved to the temporary folder before the database is
        // opened by name, which keeps the tests apart from the user's own files.
        fnd::FileLocations::setRoot(dir.path());
        fnd::UserDefaults::resetForTesting(dir.path() + "/prefs.defaults");
        // The same community as in the two schemas.
        sync->community = "north";
        tq::SyncServices::setShared(sync);
        store = tq::TQMDataManager::sharedInstance();
        ASSERT_TRUE(store->openDatabaseWithName("Calendar"));
        for (const char* schema : {kActivitySchema, kAccountSchema})
            ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(schema), schema));
        dev::testing::resetEventStore();
    }
    void TearDown() override {
        // The watcher goes first and pending work is waited for, because a check still under way
        // could read the store that is closed below.
        tq::TQMCalendarEventManager::resetForTesting();
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        dev::testing::resetEventStore();
        store->closeDatabase();
        tq::SyncServices::setShared(nullptr);
        fnd::FileLocations::resetForTesting();
    }

    // Uses one id as both client id and server id, and returns the item as looked up in the store,
    // not the object built here.
    std::shared_ptr<tq::TQMItem> save(const std::string& type, const std::string& id, fnd::Dictionary data) {
        auto item = tq::TQMItem::initWithType(
            type, data,
            fnd::Dictionary{
                {"clientId", fnd::Value(id)}, {"id", fnd::Value(id)}, {"type", fnd::Value(type)}});
        EXPECT_TRUE(item);
        EXPECT_TRUE(
            store->saveItemsFromArray(fnd::Array{fnd::Value(std::static_pointer_cast<fnd::Object>(item))}));
        return store->itemOfType(type, id);
    }
    // The appointment refers to account A1 whether or not the test has saved it. Without A1 the
    // event title is plain "Review"; with it the account's name comes first.
    std::shared_ptr<tq::TQMItem> appointment(const std::string& id, const char* start, const char* end,
                                             const char* reminder) {
        return save("Activity", id,
                    fnd::Dictionary{{"activityId", fnd::Value(id)},
                                    {"title", fnd::Value("Review")},
                                    {"startDateTime", fnd::Value(at(start))},
                                    {"endDateTime", fnd::Value(at(end))},
                                    {"location", fnd::Value("Room 4")},
                                    {"reminder", fnd::Value(reminder)},
                                    {"activityType", fnd::Value("/Activity/activityType[Appointment]")},
                                    {"referenceObjectType", fnd::Value("Account")},
                                    {"referenceObjectId", fnd::Value("A1")}});
    }
    // Runs the loop until the callback has answered. If no answer comes the result stays empty,
    // which equals neither true nor false, so a caller's comparison fails as well.
    std::optional<bool> write(const std::shared_ptr<tq::TQMItem>& item) {
        std::optional<bool> outcome;
        tq::TQMCalendarManager::sharedInstance().addOrUpdateActivityInCalendar(
            item, [&](bool ok) { outcome = ok; });
        EXPECT_TRUE(fnd::testing::runUntil([&] { return outcome.has_value(); }));
        return outcome;
    }
    // The calendars differ in how an item gets linked: CalDAV "cal-work" by the calendar item
    // identifier, Exchange "cal-lotus" by the event identifier. "Lotus Notes Traveler" is also the
    // title found when the default calendar no longer exists.
    void seedCalendars() {
        dev::testing::seedCalendar(
            std::make_shared<Calendar>("cal-home", "Home", "On My Phone", Calendar::Type::Local), true);
        dev::testing::seedCalendar(
            std::make_shared<Calendar>("cal-work", "Work", "Server", Calendar::Type::CalDAV));
        dev::testing::seedCalendar(std::make_shared<Calendar>("cal-lotus", "Lotus Notes Traveler", "Exchange",
                                                              Calendar::Type::Exchange));
        // Access is granted here, so a test of refused access has to withdraw it after this call.
        dev::testing::grantCalendarAccess();
    }

    fnd::testing::LocalePin locale{"en_US"};
    // The appointment times are given in UTC. With the zone pinned, 00:00 to 23:59 is also one
    // whole local day, whatever zone the machine is in.
    fnd::testing::TimeZonePin zone{"UTC"};
    storetest::TempDir dir;
    std::shared_ptr<storetest::FakeSync> sync = std::make_shared<storetest::FakeSync>();
    std::shared_ptr<tq::TQMDataManager> store;
};

using CalendarWriterTest = CalendarFixture;

TEST_F(CalendarWriterTest, AnAppointmentIsWrittenOnceAndUpdatedWithExactlyOneAlarm) {
    seedCalendars();
    fnd::UserDefaults::standard().setObject("defaultCalendar", fnd::Value("cal-work"));
    // The account must be in the store before the write, as the event title takes "Acme" from it.
    save("Account", "A1", fnd::Dictionary{{"accountId", fnd::Value("A1")}, {"name", fnd::Value("Acme")}});
    auto item =
        appointment("ACT-1", "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z", "/Data/alert[15MinBefore]");

    ASSERT_EQ(write(item), true);
    auto saved = dev::testing::savedEvents();
    ASSERT_EQ(saved.size(), 1u);
    const dev::Event& first = saved[0].event;
    EXPECT_EQ(first.title(), "Acme - Review");
    EXPECT_EQ(first.location(), "Room 4");
    EXPECT_EQ(first.calendar()->identifier(), "cal-work");
    EXPECT_FALSE(first.allDay());
    // Alarms are offsets in seconds from the start: 15 minutes before is -(15 * 60) = -900.
    EXPECT_EQ(first.alarms(), (std::vector<dev::Alarm>{{-900}}));
    EXPECT_EQ(saved[0].span, dev::EventStore::Span::ThisEvent);
    // A CalDAV calendar links the item by the calendar item identifier.
    const std::string linked = item->valueForKey("appleEventId").stringValue();
    EXPECT_EQ(linked, first.calendarItemIdentifier());
    const std::string eventId = first.eventIdentifier();

    // The change is made to the item in memory and not stored; the write takes the reminder from
    // the item it is given.
    item->setValueForKey("reminder", fnd::Value("/Data/alert[1HourBefore]"));
    ASSERT_EQ(write(item), true);
    saved = dev::testing::savedEvents();
    // The list records saves, not events, so an update adds a second entry. The equal event
    // identifier below shows that both entries are the same event.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].event.eventIdentifier(), eventId);
    // One hour is 3600 seconds. The new alarm takes the place of the -900 one; a list of both
    // would mean that alarms pile up with each update.
    EXPECT_EQ(saved[1].event.alarms(), (std::vector<dev::Alarm>{{-3600}}));
    EXPECT_EQ(item->valueForKey("appleEventId").stringValue(), linked);

    // A reminder of none has to clear the alarm left by the previous write.
    item->setValueForKey("reminder", fnd::Value("/Data/alert[None]"));
    ASSERT_EQ(write(item), true);
    EXPECT_TRUE(dev::testing::savedEvents().back().event.alarms().empty());
}

TEST_F(CalendarWriterTest, AnEventDeletedInTheCalendarIsMadeOnceAgainAndRelinked) {
    for (const char* calendarId : {"cal-work", "cal-lotus"}) {  // linked by either identifier
        SCOPED_TRACE(calendarId);
        dev::testing::resetEventStore();
        seedCalendars();
        fnd::UserDefaults::standard().setObject("defaultCalendar", fnd::Value(calendarId));
        // The item store is kept from one round to the next while the event store is reset, so
        // each calendar gets an activity of its own, such as "ACT-cal-work".
        const std::string id = std::string("ACT-") + calendarId;
        appointment(id, "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z", "/Data/alert[None]");
        // Saved as the forms save it: the calendar first, then the store.
        const auto saveLikeAForm = [&](const char* title) {
            // Reads the item afresh, so a link reaches the next save only if the previous one
            // committed it.
            auto item = store->itemOfType("Activity", id);
            item->setValueForKey("title", fnd::Value(title));
            EXPECT_EQ(write(item), true);
            EXPECT_TRUE(store->transactCreateOrUpdateWithItem(item));
        };
        // Searches the whole day around the 09:00 to 10:00 appointment, so an extra event made by
        // mistake would be counted.
        const auto events = [&] {
            return tq::TQMCalendarManager::sharedInstance().eventStore().events(at("2024-05-06T00:00:00Z"),
                                                                                at("2024-05-07T00:00:00Z"));
        };
        saveLikeAForm("First");
        ASSERT_EQ(events().size(), 1u);
        // The old link is noted before the event goes, to show later that the item was given a new
        // one.
        const std::string deleted =
            store->itemOfType("Activity", id)->valueForKey("appleEventId").stringValue();
        fnd::Error error;
        // Removes the event behind the item's back: the item in the store still carries a link
        // that now leads nowhere.
        ASSERT_TRUE(tq::TQMCalendarManager::sharedInstance().eventStore().remove(
            *events()[0], dev::EventStore::Span::ThisEvent, &error));

        // The first save has to make a new event and the second has to find it. If the new link
        // were not kept, "Second" and "Third" would both be in the calendar.
        saveLikeAForm("Second");
        saveLikeAForm("Third");
        const auto left = events();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0]->title(), "Third");
        const std::string linked =
            store->itemOfType("Activity", id)->valueForKey("appleEventId").stringValue();
        EXPECT_NE(linked, deleted);
        // Which identifier is the link depends on the calendar of this round, so either one is
        // accepted.
        EXPECT_TRUE(linked == left[0]->eventIdentifier() || linked == left[0]->calendarItemIdentifier())
            << linked;
    }
}

// An appointment linked by its calendar item identifier on a device that
// kept no link is searched for over its stored time span. A read of the
// stored appointment cut at its time limit makes no second event: the write
// says no, and the next one finds the event and updates it.
TEST_F(CalendarWriterTest, ACutReadOfTheStoredAppointmentMakesNoSecondEvent) {
    seedCalendars();
    fnd::UserDefaults::standard().setObject("defaultCalendar", fnd::Value("cal-work"));
    auto item = appointment("ACT-7", "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z", "/Data/alert[None]");
    ASSERT_EQ(write(item), true);
    // Drops the link this device keeps for itself. The item's own field remains, and finding the
    // event from it needs the stored time span.
    ASSERT_TRUE(fnd::UserDefaults::standard().removeObjectForKey("calendarEventIdentifiers"));
    // Adds 20000 rows, X1 to X20000, so that reading the stored appointment takes longer than the
    // tiny limit set below.
    ASSERT_TRUE(store->executeUpdateQuery(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
        "insert into north_sales_Activity (h_clientId, h_id, activityId) select 'X' || i, 'X' || i, 'x' || i from n"));
    // The range is wide enough to take in a second event wherever it might have been put.
    const auto events = [] {
        return tq::TQMCalendarManager::sharedInstance().eventStore().events(fnd::Date(0), fnd::Date(4e9)).size();
    };
    {
        // The limit ends with this block, so the write after it can read the stored appointment in
        // full.
        storetest::ScopedReadTimeLimit limit(1e-6);
        EXPECT_EQ(write(item), false);
    }
    EXPECT_EQ(events(), 1u);
    EXPECT_EQ(write(item), true);
    EXPECT_EQ(events(), 1u);
}

TEST_F(CalendarWriterTest, AStaleDefaultCalendarIsReplacedByTheTitleSearchAndAllDayIsDetected) {
    seedCalendars();
    // No seeded calendar has this identifier, which forces the search by title.
    fnd::UserDefaults::standard().setObject("defaultCalendar", fnd::Value("gone"));
    // Midnight to 23:59 counts as all day although it is one minute short of 24 hours.
    auto item = appointment("ACT-2", "2024-05-07T00:00:00Z", "2024-05-07T23:59:00Z", "/Data/alert[None]");
    ASSERT_EQ(write(item), true);
    // The calendar found is written back to the defaults in place of "gone".
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("defaultCalendar"), "cal-lotus");
    const auto saved = dev::testing::savedEvents();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].event.calendar()->identifier(), "cal-lotus");
    EXPECT_TRUE(saved[0].event.allDay());
    EXPECT_EQ(saved[0].event.title(), "Review");  // no Account A1 in the store
    // Not CalDAV: linked by the event identifier.
    EXPECT_EQ(item->valueForKey("appleEventId").stringValue(), saved[0].event.eventIdentifier());
}

TEST_F(CalendarWriterTest, AFailedSaveOrRefusedAccessAnswersNoAndLinksNothing) {
    seedCalendars();
    auto item =
        appointment("ACT-3", "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z", "/Data/alert[5MinBefore]");
    // With no event saved there is nothing to link to, so the item's field must stay empty.
    dev::testing::failNextSave(fnd::Error::withDescription("dev.EventStore", 9, "disk full"));
    EXPECT_EQ(write(item), false);
    EXPECT_EQ(item->valueForKey("appleEventId").stringValue(), "");
    EXPECT_TRUE(dev::testing::savedEvents().empty());

    dev::testing::resetEventStore();
    seedCalendars();
    // Comes after seeding, because seedCalendars grants access.
    dev::testing::setCalendarAccess(false);
    EXPECT_EQ(write(item), false);
    EXPECT_TRUE(dev::testing::savedEvents().empty());
}

TEST_F(CalendarWriterTest, FormsReachTheDeviceCalendarOnceTheServicesAreInstalled) {
    seedCalendars();
    auto item = appointment("ACT-4", "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z", "/Data/alert[None]");
    // Waits in the same way as write, but goes in through the seam the forms call.
    const auto viaForms = [&] {
        std::optional<bool> outcome;
        tq::FormSeams::addOrUpdateActivityInCalendar(item, [&](bool ok) { outcome = ok; });
        EXPECT_TRUE(fnd::testing::runUntil([&] { return outcome.has_value(); }));
        return outcome;
    };
    tq::FormsDeviceServices::uninstall();
    // With no services installed the seam still answers, with a no, so a waiting form is not left
    // without a reply.
    EXPECT_EQ(viaForms(), false);
    EXPECT_TRUE(dev::testing::savedEvents().empty());

    tq::FormsDeviceServices::install();
    EXPECT_EQ(viaForms(), true);
    // Uninstalled before the checks: a failing ASSERT leaves the test at once and would keep the
    // services installed for the tests that follow.
    tq::FormsDeviceServices::uninstall();
    ASSERT_EQ(dev::testing::savedEvents().size(), 1u);
    EXPECT_FALSE(item->valueForKey("appleEventId").stringValue().empty());
}

// Two devices of one user: each has its own calendar and its own defaults;
// the store stands for the items the sync shares between them.
class TwoDeviceCalendarTest : public CalendarFixture {
  protected:
    // Makes the one event store and the one set of defaults stand for the given device. The events
    // of the device being left are put aside and those of the new one seeded again, while its
    // defaults are read from a file of its own. The item store is not touched, which is what makes
    // it shared.
    void switchTo(const std::string& device) {
        // The events must be taken before the reset below wipes them. On the first call there is
        // no earlier device to take them from.
        if (!current.empty())
            calendars[current] = tq::TQMCalendarManager::sharedInstance().eventStore().events(
                fnd::Date(0), fnd::Date(4e9));
        current = device;
        dev::testing::resetEventStore();
        dev::testing::seedCalendar(
            std::make_shared<Calendar>("cal-" + device, "Home", "On My Phone", Calendar::Type::Local), true);
        dev::testing::grantCalendarAccess();
        // A device seen for the first time has an empty list here and so starts with an empty
        // calendar.
        for (const auto& event : calendars[device]) dev::testing::seedEvent(*event);
        fnd::UserDefaults::resetForTesting(dir.path() + "/" + device + ".defaults");
    }
    // Saved as the forms save it: the calendar first, then the store.
    void saveOn(const std::string& device, const char* id, const char* title) {
        switchTo(device);
        // Read from the shared store, so the item carries whatever link was committed last,
        // possibly by the other device.
        auto item = store->itemOfType("Activity", id);
        item->setValueForKey("title", fnd::Value(title));
        EXPECT_EQ(write(item), true);
        EXPECT_TRUE(store->transactCreateOrUpdateWithItem(item));
    }
    // Leaves the given device switched on, so later calls work on its calendar and defaults.
    std::vector<std::string> titlesOn(const std::string& device) {
        switchTo(device);
        std::vector<std::string> titles;
        for (const auto& event : tq::TQMCalendarManager::sharedInstance().eventStore().events(
                 fnd::Date(0), fnd::Date(4e9)))
            titles.push_back(event->title());
        return titles;
    }

    // Empty until the first switch.
    std::string current;
    // Events by device, as they stood when that device was last left. The entry of the current
    // device is out of date until the next switch.
    std::map<std::string, std::vector<std::shared_ptr<dev::Event>>> calendars;
};

TEST_F(TwoDeviceCalendarTest, EachDeviceKeepsOneEventWhateverTheOtherWroteIntoTheItem) {
    appointment("ACT-5", "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z", "/Data/alert[None]");
    saveOn("A", "ACT-5", "First");
    saveOn("B", "ACT-5", "Second");  // B's event id reaches the item A reads next
    // The item now holds B's link, so A has to recognise its event by the link in its own
    // defaults, and B likewise in the save after this.
    saveOn("A", "ACT-5", "Third");
    saveOn("B", "ACT-5", "Fourth");
    saveOn("A", "ACT-5", "Fifth");
    // A saved first, third and fifth, B second and fourth. One title on each side means that
    // updates went to the same event, and it is the title that device wrote last.
    EXPECT_EQ(titlesOn("A"), std::vector<std::string>{"Fifth"});
    EXPECT_EQ(titlesOn("B"), std::vector<std::string>{"Fourth"});
}

TEST_F(TwoDeviceCalendarTest, ASaveCutBetweenTheCalendarAndTheStoreIsFoundByTheNextSave) {
    appointment("ACT-6", "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z", "/Data/alert[None]");
    switchTo("A");
    // The file that switchTo gave to device A.
    const std::string defaultsFile = dir.path() + "/A.defaults";
    const std::string atTheCut = dir.path() + "/A-at-the-cut.defaults";
    auto item = store->itemOfType("Activity", "ACT-6");
    item->setValueForKey("title", fnd::Value("Cut"));
    std::optional<bool> outcome;
    tq::TQMCalendarManager::sharedInstance().addOrUpdateActivityInCalendar(item, [&](bool ok) {
        // Killed here, before the form commits the item: what a new process
        // reads is the defaults file as it stands now.
        std::error_code error;
        std::filesystem::copy_file(defaultsFile, atTheCut, std::filesystem::copy_options::overwrite_existing,
                                   error);
        outcome = ok;
    });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return outcome.has_value(); }));
    ASSERT_EQ(outcome, true);
    // The item was never committed, so the store knows nothing of the event. What remains of the
    // link is in the copied defaults.
    EXPECT_EQ(store->itemOfType("Activity", "ACT-6")->valueForKey("appleEventId").stringValue(), "");

    // Stands for the restart. The event store is left as it is, since the calendar outlives the
    // process.
    fnd::UserDefaults::resetForTesting(atTheCut);
    auto again = store->itemOfType("Activity", "ACT-6");
    again->setValueForKey("title", fnd::Value("Saved"));
    ASSERT_EQ(write(again), true);
    const auto events =
        tq::TQMCalendarManager::sharedInstance().eventStore().events(fnd::Date(0), fnd::Date(4e9));
    // A link missed in the defaults would leave two events here, "Cut" and "Saved".
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->title(), "Saved");
}

TEST_F(TwoDeviceCalendarTest, AnEventSavedBeforeLinksWereKeptIsStillFoundAfterTheOtherDeviceSaves) {
    appointment("ACT-9", "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z", "/Data/alert[None]");
    saveOn("A", "ACT-9", "First");
    // A kept no link then: its event is known only by the item's field.
    ASSERT_TRUE(fnd::UserDefaults::standard().removeObjectForKey("calendarEventIdentifiers"));
    // Puts the removal into A's file before the next switch moves to B's; otherwise A could find
    // its old link there on its next turn.
    ASSERT_TRUE(fnd::UserDefaults::standard().synchronize());
    saveOn("B", "ACT-9", "Second");
    // B has put its own link into the item and A's defaults hold none, so A's event has to be
    // found in the calendar itself.
    saveOn("A", "ACT-9", "Third");
    saveOn("B", "ACT-9", "Fourth");
    EXPECT_EQ(titlesOn("A"), std::vector<std::string>{"Third"});
    EXPECT_EQ(titlesOn("B"), std::vector<std::string>{"Fourth"});
}

TEST_F(TwoDeviceCalendarTest, ACopiedAppointmentGetsAnEventOfItsOwn) {
    appointment("ACT-7", "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z", "/Data/alert[None]");
    saveOn("A", "ACT-7", "Original");
    // A copy under a new client id keeps the original's "appleEventId".
    auto original = store->itemOfType("Activity", "ACT-7");
    ASSERT_FALSE(original->valueForKey("appleEventId").stringValue().empty());
    // The copied fields include "appleEventId", so the new item starts out with a link to the
    // original's event.
    fnd::Dictionary data = original->dataDict();
    data["activityId"] = fnd::Value("ACT-8");
    save("Activity", "ACT-8", data);
    // Following that link would rename the original's event to "Copy" and leave a single event.
    saveOn("A", "ACT-8", "Copy");
    auto titles = titlesOn("A");
    // The order in which events are returned is not under test, so the titles are sorted first.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Copy", "Original"}));
}

class AppointmentWatcherTest : public CalendarFixture {
  protected:
    // Lets the pending 300-second timer fire and waits for its check.
    void check() {
        // The timer is set up through the main queue. Without this drain the clock could move
        // before there is a timer to fire.
        fnd::testing::drainMainQueue();
        // Counted before the clock moves, so that the wait below sees this check and not an
        // earlier one.
        const int before = watcher->checksDone();
        clock->advance(300);
        // A failed ASSERT leaves this helper but not the test, which is why the calls are wrapped
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return watcher->checksDone() > before; }));
        // The check may still have a notification on its way; it must have arrived before a test
        // reads the count.
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }

    // Checks come 300 seconds apart, so from 08:00 they fall on 08:05, 08:10 and 08:15.
    fnd::testing::ScopedManualClock clock{at("2024-05-06T08:00:00Z")};
    fnd::testing::NotificationRecorder changed{"CalendarEventCurrentAppointmentChanged"};
    // Fetched after the clock above is in place. TearDown resets the shared watcher, so its count
    // of checks starts at 0 in each test.
    std::shared_ptr<tq::TQMCalendarEventManager> watcher = tq::TQMCalendarEventManager::sharedInstance();
};

TEST_F(AppointmentWatcherTest, PostsOnceWhenTheNextAppointmentBecomesCurrent) {
    // The first ends exactly at the first check (08:05): it still counts.
    appointment("ACT-A", "2024-05-06T07:30:00Z", "2024-05-06T08:05:00Z", "/Data/alert[None]");
    appointment("ACT-B", "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z", "/Data/alert[None]");
    watcher->start();
    ASSERT_NO_FATAL_FAILURE(check());  // 08:05: A seen first, nothing posted
    EXPECT_EQ(changed.count(), 0u);
    // The first check stores a checksum to compare with but posts nothing, as there was no earlier
    // appointment to differ from.
    const auto firstCrc = watcher->lastAppointmentCrc();
    EXPECT_NE(firstCrc, 0u);
    ASSERT_NO_FATAL_FAILURE(check());  // 08:10: A ended, B is current
    EXPECT_EQ(changed.count(), 1u);
    EXPECT_NE(watcher->lastAppointmentCrc(), firstCrc);
    ASSERT_NO_FATAL_FAILURE(check());  // unchanged
    EXPECT_EQ(changed.count(), 1u);
}

TEST_F(AppointmentWatcherTest, StopThenStartWaitsAFreshInterval) {
    appointment("ACT-A", "2024-05-06T09:00:00Z", "2024-05-06T10:00:00Z", "/Data/alert[None]");
    watcher->start();
    fnd::testing::drainMainQueue();
    // Stops at 200 of the 300 seconds. A further 200 after the restart passes the first timer's
    // end but not the second's, so no check may have run; the last 100 completes the new interval.
    clock->advance(200);
    watcher->stop();
    watcher->start();
    fnd::testing::drainMainQueue();
    clock->advance(200);
    // Gives a check started by mistake the time to finish and be counted before zero is expected.
    fnd::testing::waitUntilIdle();
    EXPECT_EQ(watcher->checksDone(), 0);
    clock->advance(100);
    EXPECT_TRUE(fnd::testing::runUntil([&] { return watcher->checksDone() == 1; }));
}

}  // namespace
