// The signed-in user, the user's positions and time zone, the context
// entries and the item functions over a store that a first sync of the
// "people" dataset filled from the loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackFixture.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Random.h"
#include "foundation/testing/NotificationRecorder.h"
#include "foundation/testing/ScopedManualClock.h"
#include "statements/TQKContext.h"
#include "statements/TQMFunctionManager.h"
#include "statements/TQMStatementEvaluator.h"
#include "statements/TQMStatementServices.h"
#include "statements/functions/TQMDateFunctions.h"
#include "store/StoreStatementServices.h"

namespace synctest {
namespace {

// Noon in New York on 14 March 2027, the day summer time starts.
constexpr double kPeopleNoon = 1805040000.0;

// Both overloads go through the shared function manager by name, so the tests reach each function
// the way an evaluated statement would, without calling its C++ class directly.
fnd::Value peopleCall(const std::string& name) {
    return tq::TQMFunctionManager::sharedInstance().executeMethodNamed(name);
}
fnd::Value peopleCall(const std::string& name, const fnd::Value& argument) {
    return tq::TQMFunctionManager::sharedInstance().executeMethodNamedWithArgument(name, argument);
}

// Each test gets a freshly synced store that also backs the process-wide statement services and
// context. Those two are shared state, so SetUp swaps them in after the sync and TearDown puts
// them back before the base fixture is torn down.
class PeopleLoopbackTest : public LoopbackFixture {
  protected:
    std::string dataset() const override { return "people"; }

    void SetUp() override {
        LoopbackFixture::SetUp();
        // A fatal assertion inside a helper only leaves that helper, so the flag is checked after
        // each step; otherwise the services would be built over a store that never filled.
        if (HasFatalFailure()) return;
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        // The old services must be read before setShared replaces them, since TearDown has nothing
        // else to restore from.
        servicesBefore = tq::TQMStatementServices::shared();
        tq::TQMStatementServices::setShared(std::make_shared<tq::StoreStatementServices>(store));
        // The context is reset only once the new services are in place, so nothing an earlier test
        // put in an entry carries over into this one.
        tq::TQKContext::resetForTesting();
        drain();
    }
    void TearDown() override {
        tq::TQMStatementServices::setShared(servicesBefore);
        tq::TQKContext::resetForTesting();
        drain();
        tq::TQMDimension::evictAllForTesting();
        LoopbackFixture::TearDown();
    }
    // Work queued on the main queue can start more background work, hence the second wait after
    // the queue is drained. Checks on the context that follow a store change rely on this having
    // run.
    static void drain() {
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        fnd::testing::waitUntilIdle(10);
    }
    static std::string held(const std::string& name, const char* field) {
        auto item = tq::TQKContext::context()->itemForEntryNamed(name);
        return item ? item->valueForKey(field).stringValue() : std::string("<none>");
    }
    std::shared_ptr<tq::TQMStatementServices> servicesBefore;

    // A missing row is recorded as a failure with its type and id, but the test goes on and the
    // caller receives the null item.
    tq::TQMItemPtr stored(const std::string& type, const std::string& id) {
        auto item = store->itemOfType(type, id);
        EXPECT_TRUE(item) << type << " " << id;
        return item;
    }
};

TEST_F(PeopleLoopbackTest, SignedInUserPositionsAndTimeZoneComeFromTheSync) {
    auto systemUser = store->getSystemUser();
    ASSERT_TRUE(systemUser);
    EXPECT_TRUE(systemUser->valueForKey("validated").boolValue());
    EXPECT_EQ(systemUser->valueForKey("firstName"), fnd::Value("Alice"));
    EXPECT_EQ(store->getSystemUser(), systemUser);  // cached
    EXPECT_EQ(store->getUser()->valueForKey("name"), fnd::Value("Alice Able"));

    // The dataset lists POS-2 first: the order is the schema's sortOrder.
    std::vector<std::string> positions;
    for (const auto& p : store->getUserPositions())
        positions.push_back(p.objectAs<tq::TQMItem>()->valueForKey("positionId").stringValue());
    EXPECT_EQ(positions, (std::vector<std::string>{"POS-1", "POS-2"}));
    EXPECT_EQ(peopleCall("getSystemUserPositionType"), fnd::Value("Rep"));

    // The position's orgPath dimension row carries the zone.
    fnd::testing::TimeZonePin newYork{"America/New_York"};
    // The device zone is pinned to New York so that the Tokyo answer can only come from the user's
    // synced data. With the clock held at 16:00 GMT, the nine hours of Tokyo give 1805040000 +
    // 32400 = 1805072400.
    fnd::testing::ScopedManualClock clock{fnd::Date::fromTimeIntervalSince1970(kPeopleNoon)};
    EXPECT_EQ(tq::TQMDateFunctions::userTimeZone().name(), "Asia/Tokyo");
    EXPECT_EQ(std::stod(peopleCall("nowAsUserTime").string()), kPeopleNoon + 32400);
}

TEST_F(PeopleLoopbackTest, ItemFunctionsReadTheSyncedRows) {
    EXPECT_EQ(peopleCall("toEmployeeNameForUserId", fnd::Value("alice")), fnd::Value("Alice Able"));
    // The trailing space is part of the expected answer, and an id that matches no employee, as in
    // the next check, comes back unchanged.
    EXPECT_EQ(peopleCall("toEmployeeNameForUserId", fnd::Value("boss")), fnd::Value("Bo "));
    EXPECT_EQ(peopleCall("toEmployeeNameForUserId", fnd::Value("nobody")), fnd::Value("nobody"));
    EXPECT_EQ(peopleCall("formattedAddressByAccountId", fnd::Value("ACC-1")),
              fnd::Value("1 Main St,Boston,\nEast Region02110,"));
    EXPECT_EQ(peopleCall("formattedAddressByAccountId", fnd::Value("ACC-2")),
              fnd::Value("No Address Available"));
}

TEST_F(PeopleLoopbackTest, ContextEntriesHoldOfferedItemsAndFollowTheStore) {
    auto context = tq::TQKContext::context();
    // All five entries are counted here, while contextEntries() further down lists four: "Sys" is
    // left out there although it holds an item.
    ASSERT_EQ(context->entries().size(), 5u);
    EXPECT_EQ(held("Me", "userId"), "alice");
    EXPECT_EQ(held("Sys", "userId"), "alice");

    // An account of another region is held nowhere.
    context->addItem(fnd::Value(stored("Account", "ACC-3")));
    EXPECT_EQ(held("Customer", "name"), "<none>");

    // ACC-1 brings its contact by relationship and the account manager by
    // item id; the contact's way back to ACC-1 stops.
    fnd::testing::NotificationRecorder posts(tq::kTQKContextItemAdded);
    context->addItem(fnd::Value(stored("Account", "ACC-1")));
    EXPECT_EQ(held("Customer", "name"), "Acme East");
    EXPECT_EQ(held("Person", "lastName"), "Lee");
    EXPECT_EQ(held("AccountManager", "lastName"), "Able");
    // The recorder was created after ACC-3 was offered, so it counts ACC-1's effects alone: one
    // post each for Customer, Person and AccountManager. A contact that led back to the account
    // again would raise the number.
    EXPECT_EQ(posts.count(), 3u);

    std::vector<std::string> names;
    for (const auto& e : context->contextEntries()) names.push_back(e->entry());
    EXPECT_EQ(names, (std::vector<std::string>{"Person", "Customer", "AccountManager", "Me"}));
    EXPECT_EQ(tq::TQMStatementEvaluator::valueForStatement(stored("Contact", "CON-1"),
                                                           std::string("Customer.name")),
              fnd::Value("Acme East"));

    // A new revision of the held account replaces the held object.
    const auto before = context->itemForEntryNamed("Customer");
    auto changed = stored("Account", "ACC-1");
    changed->setValueForKey("name", fnd::Value("Acme East 2"));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(changed));
    drain();
    // Comparing the items themselves shows that the entry holds another object, which the new name
    // alone would not prove.
    EXPECT_NE(context->itemForEntryNamed("Customer"), before);
    EXPECT_EQ(held("Customer", "name"), "Acme East 2");

    // A second account replaces the first; later changes of the first are ignored.
    context->addItem(fnd::Value(stored("Account", "ACC-2")));
    EXPECT_EQ(held("Customer", "name"), "Beta East");
    EXPECT_EQ(held("Person", "lastName"), "Park");
    changed = stored("Account", "ACC-1");
    changed->setValueForKey("name", fnd::Value("Acme East 3"));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(changed));
    // Without draining first, the next check could pass merely because the change had not yet
    // reached the context.
    drain();
    EXPECT_EQ(held("Customer", "name"), "Beta East");

    // Deleting the held item keeps it and still posts.
    posts.clear();
    ASSERT_TRUE(store->transactDeleteWithItem(stored("Account", "ACC-2")));
    drain();
    EXPECT_EQ(held("Customer", "name"), "Beta East");
    EXPECT_GE(posts.count(), 1u);
}

// Shared formatters under load from eight threads while two others offer
// items to the context: every answer is the one a single thread gets.
TEST_F(PeopleLoopbackTest, FunctionThreadsAndContextThreadsRunTogether) {
    fnd::testing::TimeZonePin newYork{"America/New_York"};
    fnd::testing::ScopedManualClock clock{fnd::Date::fromTimeIntervalSince1970(kPeopleNoon)};
    fnd::Random::shared().seed(19);
    struct Call {
        const char* function;
        fnd::Value argument;
        fnd::Value expected;
    };
    // This instant is 22:30 on 14 March in New York but 02:30 on 15 March in GMT, so a formatter
    // using the wrong zone also shows the wrong day. The string "1805077800" below is the same
    // instant in seconds.
    const fnd::Value date(fnd::Date::fromTimeIntervalSince1970(kPeopleNoon + 37800));
    std::vector<Call> calls = {{"toShortDate", date, {}},
                               {"toShortDateWithTime", date, {}},
                               {"toShortDateWithTime", fnd::Value("1805077800"), {}},
                               {"toCurrency", fnd::Value("1234567.89"), {}},
                               {"toCurrency", fnd::Value(12.345), {}},
                               {"dateInGMTWithTime", date, {}}};
    // The reference answers are taken before any worker starts. The two literal checks after it
    // keep a formatter that is wrong in the same way every time from passing.
    for (auto& call : calls) call.expected = peopleCall(call.function, call.argument);
    EXPECT_EQ(calls[3].expected, fnd::Value("$1,234,567.89"));
    EXPECT_EQ(calls[5].expected, fnd::Value("2027-03-15 02:30:00"));

    auto context = tq::TQKContext::context();
    const auto account = stored("Account", "ACC-1");
    const auto employee = stored("Employee", "EMP-1");
    const auto user = store->getUser();
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        // The loop variable is captured by value because it changes while the thread runs; the
        // other locals are captured by reference and stay alive until the joins below.
        workers.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Offsetting by the thread number makes neighbouring threads start on different
                // functions: thread 0 begins at call 0, thread 7 at 7 % 6 = 1. Forty rounds take
                // each thread through all six calls at least six times.
                const Call& call = calls[static_cast<std::size_t>(t + i) % calls.size()];
                if (peopleCall(call.function, call.argument) != call.expected) ++mismatches;
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                if (t == 0) {
                    context->addItem(fnd::Value(account));
                } else {
                    // Even rounds offer the user and odd rounds the employee, so this thread keeps
                    // changing what it offers while the other repeats the account.
                    context->addItem(fnd::Value(i % 2 ? employee : user));
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    drain();
    EXPECT_EQ(mismatches.load(), 0);
    // These values must hold whichever thread made the last offer, so the checks do not depend on
    // how the two interleaved.
    EXPECT_EQ(held("Customer", "name"), "Acme East");
    EXPECT_EQ(held("Person", "lastName"), "Lee");
    EXPECT_EQ(held("AccountManager", "lastName"), "Able");
    EXPECT_EQ(held("Me", "userId"), "alice");
}

}  // namespace
}  // namespace synctest
