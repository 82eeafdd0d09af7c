/*
 * Checks the calendar event store, with its state set up through functions in dev::testing. That
 * state is shared by the process, so the fixture resets it before and after each test, then seeds
 * two calendars and grants access. Events are saved from the caller's object, which gets an
 * identifier, and fetched as separate copies; edits reach the store only through another save. The
 * access test changes the permission, which decides whether calendars can be read and events
 * saved.
 */
#include "device/EventStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/testing/EventStoreTesting.h"
#include "foundation/testing/NotificationRecorder.h"
#include "foundation/testing/RunLoopTesting.h"

namespace {

using dev::EventStore;

constexpr double kHour = 3600;
const fnd::Date kMonday(1767571200);  // 2026-01-05 00:00 UTC

// Times are hours counted from kMonday, so tests write 9 for 09:00 UTC and 24 for the next
// midnight. The work calendar is seeded as the default one, although it comes second.
class EventStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dev::testing::resetEventStore();
        work_ = std::make_shared<dev::EventCalendar>("cal-work", "Work", "Exchange", dev::EventCalendar::Type::Exchange);
        home_ = std::make_shared<dev::EventCalendar>("cal-home", "Home", "On My Phone", dev::EventCalendar::Type::Local);
        dev::testing::seedCalendar(home_);
        dev::testing::seedCalendar(work_, /*isDefault=*/true);
        dev::testing::grantCalendarAccess();
    }
    void TearDown() override { dev::testing::resetEventStore(); }

    // Builds an event without saving it. Zero hours make an instant event, negative hours one that
    // ends before it starts, and a null calendar is passed on, which the failure cases use. The
    // title cuts the hour to a whole number, so 9 gives "Meeting at 9".
    std::shared_ptr<dev::Event> meeting(double startHour, double hours, std::shared_ptr<dev::EventCalendar> calendar) {
        auto event = dev::Event::make();
        event->setTitle("Meeting at " + std::to_string(static_cast<int>(startHour)));
        event->setStartDate(kMonday.byAdding(startHour * kHour));
        event->setEndDate(kMonday.byAdding((startHour + hours) * kHour));
        event->setCalendar(std::move(calendar));
        return event;
    }

    // Without calendars the fetch covers all of them. Titles keep the order of the store's answer,
    // so the comparisons in the tests check the order too.
    std::vector<std::string> titlesBetween(double fromHour, double toHour,
                                           std::vector<std::shared_ptr<dev::EventCalendar>> calendars = {}) {
        std::vector<std::string> titles;
        for (const auto& event : store_.events(kMonday.byAdding(fromHour * kHour), kMonday.byAdding(toHour * kHour), calendars)) {
            titles.push_back(event->title());
        }
        return titles;
    }

    EventStore store_;
    std::shared_ptr<dev::EventCalendar> work_, home_;
};

TEST_F(EventStoreTest, EventWithAlarmIsSavedUpdatedInPlaceFetchedAndRemoved) {
    auto event = meeting(9, 1, work_);
    event->setLocation("Room 4");
    // The product is -900, the offset expected from the fetched copy below.
    event->addAlarm({-15 * 60});
    fnd::Error error;
    ASSERT_TRUE(store_.save(*event, EventStore::Span::ThisEvent, &error)) << error.description();
    // Saving writes the identifier into the event that was passed in; it is the handle for later
    // fetches and stays the same through updates.
    const std::string id = event->eventIdentifier();
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(event->calendarItemIdentifier().empty());

    auto fetched = store_.event(id);
    ASSERT_NE(fetched, nullptr);
    EXPECT_NE(fetched.get(), event.get()) << "fetches answer copies";
    EXPECT_EQ(fetched->title(), "Meeting at 9");
    EXPECT_EQ(fetched->location(), "Room 4");
    EXPECT_EQ(fetched->alarms(), (std::vector<dev::Alarm>{{-900}}));
    EXPECT_EQ(fetched->calendar()->identifier(), "cal-work");

    // Unsaved edits stay with the caller's copy.
    fetched->setTitle("Moved");
    EXPECT_EQ(store_.event(id)->title(), "Meeting at 9");

    // Update in place: same identifier, new times, alarms replaced.
    fetched->setStartDate(kMonday.byAdding(14 * kHour));
    fetched->setEndDate(kMonday.byAdding(15 * kHour));
    // Saving replaces the stored alarms with those of the object, so without this call the old
    // -900 would be kept beside -3600.
    fetched->clearAlarms();
    fetched->addAlarm({-3600});
    ASSERT_TRUE(store_.save(*fetched, EventStore::Span::FutureEvents, &error));
    EXPECT_EQ(fetched->eventIdentifier(), id);
    EXPECT_EQ(titlesBetween(0, 24), (std::vector<std::string>{"Moved"}));
    // The old slot is empty, so the save moved the event and did not add a second one.
    EXPECT_TRUE(titlesBetween(8, 11).empty());
    EXPECT_EQ(store_.event(id)->alarms(), (std::vector<dev::Alarm>{{-3600}}));

    auto log = dev::testing::savedEvents();
    ASSERT_EQ(log.size(), 2u);
    // The log keeps the event as it was at each save, so the first entry still has the old title.
    EXPECT_EQ(log[0].event.title(), "Meeting at 9");
    EXPECT_EQ(log[0].span, EventStore::Span::ThisEvent);
    EXPECT_EQ(log[1].event.title(), "Moved");
    EXPECT_EQ(log[1].span, EventStore::Span::FutureEvents);

    ASSERT_TRUE(store_.remove(*fetched, EventStore::Span::ThisEvent, &error));
    EXPECT_EQ(store_.event(id), nullptr);
    EXPECT_TRUE(titlesBetween(0, 24).empty());
    EXPECT_FALSE(store_.remove(*fetched, EventStore::Span::ThisEvent, &error));
    EXPECT_EQ(error.code(), EventStore::kErrorNotFound);
}

TEST_F(EventStoreTest, FailedSaveReportsTheFailureAndChangesNothing) {
    auto saved = meeting(9, 1, work_);
    ASSERT_TRUE(store_.save(*saved, EventStore::Span::ThisEvent, nullptr));

    dev::testing::failNextSave(fnd::Error::withDescription("test", 99, "Disk full"));
    saved->setTitle("Renamed");
    fnd::Error error;
    EXPECT_FALSE(store_.save(*saved, EventStore::Span::ThisEvent, &error));
    EXPECT_EQ(error.code(), 99);
    EXPECT_EQ(error.localizedDescription(), "Disk full");
    // The new title exists only in the caller's object; the store still has the one from the first
    // save.
    EXPECT_EQ(store_.event(saved->eventIdentifier())->title(), "Meeting at 9");
    EXPECT_EQ(dev::testing::savedEvents().size(), 1u);

    // Only the next save fails.
    EXPECT_TRUE(store_.save(*saved, EventStore::Span::ThisEvent, &error));

    struct Case {
        const char* name;
        std::shared_ptr<dev::Event> event;
        long long code;
    } cases[] = {
        {"no calendar", meeting(9, 1, nullptr), EventStore::kErrorNoCalendar},
        {"unknown calendar",
         meeting(9, 1, std::make_shared<dev::EventCalendar>("gone", "Gone", "", dev::EventCalendar::Type::Local)),
         EventStore::kErrorNoCalendar},
        {"end before start", meeting(9, -1, work_), EventStore::kErrorDatesInverted},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::Error caseError;
        EXPECT_FALSE(store_.save(*c.event, EventStore::Span::ThisEvent, &caseError));
        EXPECT_EQ(caseError.code(), c.code);
        EXPECT_EQ(caseError.domain(), EventStore::kErrorDomain);
        // A refused event gets no identifier, so it can't be mistaken for a stored one.
        EXPECT_TRUE(c.event->eventIdentifier().empty());
    }
    EXPECT_EQ(titlesBetween(0, 24), (std::vector<std::string>{"Renamed"}));
}

TEST_F(EventStoreTest, RangeFetchTakesOverlappingEventsOfTheAskedCalendars) {
    for (auto& event : {meeting(8, 2, work_), meeting(10, 1, home_), meeting(12, 0, work_), meeting(23, 3, home_)}) {
        ASSERT_TRUE(store_.save(*event, EventStore::Span::ThisEvent, nullptr));
    }
    // The range is half open: it includes its start and excludes its end. The event from 8 to 10
    // overlaps [9, 10) but not [10, 11); the one from 23 to 26 also falls in [24, 25).
    struct Case {
        double from, to;
        std::vector<std::shared_ptr<dev::EventCalendar>> calendars;
        std::vector<std::string> titles;
    } cases[] = {
        {0, 48, {}, {"Meeting at 8", "Meeting at 10", "Meeting at 12", "Meeting at 23"}},
        {9, 10, {}, {"Meeting at 8"}},            // overlaps the middle
        {10, 11, {}, {"Meeting at 10"}},          // the event ending at 10 does not touch [10, 11)
        {12, 12.5, {}, {"Meeting at 12"}},        // an instant event at the range start
        {11, 12, {}, {}},                         // ... but not at the range end
        {24, 25, {}, {"Meeting at 23"}},          // runs past midnight
        {0, 48, {home_}, {"Meeting at 10", "Meeting at 23"}},
        {0, 48, {work_, home_}, {"Meeting at 8", "Meeting at 10", "Meeting at 12", "Meeting at 23"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        EXPECT_EQ(titlesBetween(c.from, c.to, c.calendars), c.titles);
    }
}

TEST_F(EventStoreTest, CalendarsByIdentifierAndTheDefault) {
    EXPECT_EQ(store_.calendars().size(), 2u);
    ASSERT_NE(store_.calendar("cal-home"), nullptr);
    EXPECT_EQ(store_.calendar("cal-home")->title(), "Home");
    EXPECT_EQ(store_.calendar("cal-home")->type(), dev::EventCalendar::Type::Local);
    EXPECT_EQ(store_.calendar("nope"), nullptr);
    EXPECT_EQ(store_.defaultCalendarForNewEvents()->identifier(), "cal-work");
}

TEST_F(EventStoreTest, AccessIsAnsweredOnAnotherQueueAndGuardsTheStore) {
    // The denied case must stay last, because the checks after the loop rely on the access it
    // leaves behind.
    struct Case {
        bool grant;
        EventStore::AuthorizationStatus status;
    } cases[] = {{true, EventStore::AuthorizationStatus::Authorized},
                 {false, EventStore::AuthorizationStatus::Denied}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grant);
        // This sets the answer the next request will get and puts the status back to undetermined,
        // also after an earlier grant.
        dev::testing::setCalendarAccess(c.grant);
        EXPECT_EQ(EventStore::authorizationStatus(EventStore::EntityType::Event),
                  EventStore::AuthorizationStatus::NotDetermined);
        std::atomic<int> calls{0};
        // Starts as the opposite of the expected answer, so a callback that does not set it fails
        // the check.
        std::atomic<bool> granted{!c.grant};
        std::thread::id answeredOn;
        const auto caller = std::this_thread::get_id();
        store_.requestAccess(EventStore::EntityType::Event, [&](bool answer, std::optional<fnd::Error>) {
            answeredOn = std::this_thread::get_id();
            granted = answer;
            // Counting comes last: the waiting thread reads answeredOn, which is not atomic, only
            // after it has seen the count, and the atomic count makes the earlier write visible to
            // it.
            ++calls;
        });
        ASSERT_TRUE(fnd::testing::runUntil([&] { return calls.load() == 1; }));
        // Waiting until idle gives an unwanted second call time to arrive before the count is
        // checked again.
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(granted.load(), c.grant);
        EXPECT_NE(answeredOn, caller);
        EXPECT_EQ(EventStore::authorizationStatus(EventStore::EntityType::Event), c.status);
    }
    // Denied: nothing to read, nothing saved.
    EXPECT_TRUE(store_.calendars().empty());
    fnd::Error error;
    EXPECT_FALSE(store_.save(*meeting(9, 1, work_), EventStore::Span::ThisEvent, &error));
    EXPECT_EQ(error.code(), EventStore::kErrorAccessDenied);
}

TEST_F(EventStoreTest, SeededEventsAreFoundAndTimeChangesArePosted) {
    dev::Event seeded;
    seeded.setTitle("Seeded");
    seeded.setStartDate(kMonday);
    seeded.setEndDate(kMonday.byAdding(kHour));
    seeded.setCalendar(home_);
    dev::testing::seedEvent(seeded);
    EXPECT_EQ(titlesBetween(0, 1), (std::vector<std::string>{"Seeded"}));
    EXPECT_TRUE(dev::testing::savedEvents().empty()) << "seeding is not saving";

    // The recorder must exist before the notification is posted, or it would miss it.
    fnd::testing::NotificationRecorder recorder(EventStore::kSignificantTimeChangeNotification);
    dev::testing::postSignificantTimeChange();
    EXPECT_EQ(recorder.count(), 1u);
}

}  // namespace
