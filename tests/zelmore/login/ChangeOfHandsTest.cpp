// Whose store the device uses: one key per identity, made by the rule that
// compares identities, and a change of hands cut short by a kill at each of
// its steps, finished at the next start before anything goes out.
#include <gtest/gtest.h>

#include "LoginFixture.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "store/TQMZelmoreEvent.h"
#include "store/sqlite/SqlDatabase.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace {

using logintest::LoginFixture;
namespace fs = std::filesystem;
using Identity = tq::TZCSyncController::Identity;

struct Killed {
    std::string step;
};

class ChangeOfHandsTest : public LoginFixture {
  protected:
    void TearDown() override {
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
        LoginFixture::TearDown();
    }
    std::shared_ptr<tq::TQMDataManager> store() { return tq::TQMDataManager::sharedInstance(); }

    // The current login claims the store, and the process dies at `step`
    // of the change of hands; then the next start over the same settings
    // and files.
    void claimKilledAtThenRestart(const std::string& step) {
        tq::TQMDataManager::setOwnerChangeStepHookForTesting([step](const std::string& now) {
            if (now == step) throw Killed{now};
        });
        EXPECT_THROW(controller().claimStoreForCurrentLogin(), Killed);
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
        store()->closeDatabase();
        restartController();
        ASSERT_TRUE(store()->openDatabaseWithName("Login"));
        controller().finishInterruptedChangeOfHands();
    }
};

TEST_F(ChangeOfHandsTest, NamesAreOneIdentityOnlyWhenTheServerTakesThemForOneAccount) {
    const std::string server = "http://127.0.0.1:1";
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases{
        {"alice", "ALICE", true},
        {"straße", "strasse", false},
        {"STRASSE", "straße", false},
        {"Jos\u00e9", "Jose\u0301", false},
        {"Jos\u00e9", "JOS\u00e9", true},
        {"\u00c9mile", "\u00e9mile", false},
    };
    auto& c = controller();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.a + " / " + row.b);
        const Identity a{server, row.a, row.a, "Acme"}, b{server, row.b, row.b, "ACME"};
        EXPECT_EQ(c.sameIdentity(a, b), row.same);
        // One identity, one key; two identities, two keys.
        EXPECT_EQ(tq::TZCSyncController::identityText(a) == tq::TZCSyncController::identityText(b), row.same);
        EXPECT_EQ(tq::TZCSyncController::identityOfText(tq::TZCSyncController::identityText(a))->user,
                  fnd::text::asciiLowercase(row.a));
    }
}

// Alice's store holds her unsent change; boss's login takes it over and the
// process dies at one step of the change. The next start finishes or
// forgets the change before any step: the store in place and the sync state
// always belong to one identity, and alice's change is kept.
TEST_F(ChangeOfHandsTest, AChangeOfHandsCutAtEachStepIsFinishedAtTheNextStart) {
    const std::vector<std::string> steps{"recorded", "closed", "setAside", "opened", "marked", "moved"};
    for (const auto& step : steps) {
        SCOPED_TRACE(step);
        auto& c = controller();
        c.setZelmoreUserName(std::string("alice"));
        c.setCommunityName(std::string("Acme"));
        c.setZelmoreHasSynced(true);
        c.setManifestSetupRequested(true);
        c.setManifestSetupComplete(true);
        const std::string alice = tq::TZCSyncController::identityText(c.currentIdentity());
        ASSERT_TRUE(store()->setStoreOwner(alice));
        store()->openSubmitEvent("C1", "Order", "Save");

        c.setZelmoreUserName(std::string("boss"));
        ASSERT_NO_FATAL_FAILURE(claimKilledAtThenRestart(step));

        const auto owner = store()->storeOwner();
        const bool alicesStore = owner == std::optional<std::string>(alice);
        const bool changed = step == "setAside" || step == "opened" || step == "marked" || step == "moved";
        EXPECT_EQ(alicesStore, !changed);
        // Her sync state goes with her store, and only with it.
        EXPECT_EQ(c.zelmoreHasSynced(), alicesStore);
        EXPECT_EQ(c.manifestSetupRequested(), alicesStore);
        EXPECT_EQ(c.manifestSetupComplete(), alicesStore);
        EXPECT_EQ(c.communityName().has_value(), alicesStore) << "boss chooses his own community";
        // Her change is in her store, in place or set aside.
        if (alicesStore) {
            EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
        } else {
            EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
            EXPECT_TRUE(fs::is_regular_file(store()->storeSetAsidePath(alice)));
        }
        EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("zelmoreChangeOfHands").isNilOrNull())
            << "the record is forgotten";
        // Alice logs in again: her store comes back with her change, whether
        // boss's or an empty one stood in its place.
        // Her token claims the store, then she chooses her community (another
        // user's login had her choose it again).
        c.setZelmoreUserName(std::string("alice"));
        EXPECT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
        c.setCommunityName(std::string("Acme"));
        EXPECT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
        EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(alice));
        EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);

        // Next row from a clean slate.
        const std::string path = store()->databasePath(), folder = store()->storesSetAsideFolder();
        store()->closeDatabase();
        tq::TQMDataManager::removeStoreFilesAt(path);
        fs::remove_all(folder);
        ASSERT_TRUE(store()->openDatabaseWithName("Login"));
    }
}

// Alice moves from Acme to Beta and the process dies once her Acme store is
// set aside: an empty store stands in place. When she chooses Acme again,
// her store comes back rather than the empty one being taken for hers.
TEST_F(ChangeOfHandsTest, AStoreStrandedByACutChangeComesBackToItsOwner) {
    auto& c = controller();
    c.setZelmoreUserName(std::string("alice"));
    c.setCommunityName(std::string("Acme"));
    const std::string acme = tq::TZCSyncController::identityText(c.currentIdentity());
    ASSERT_TRUE(store()->setStoreOwner(acme));
    store()->openSubmitEvent("C1", "Order", "Save");

    c.setCommunityName(std::string("Beta"));
    ASSERT_NO_FATAL_FAILURE(claimKilledAtThenRestart("setAside"));
    // The start makes the empty store the one of the identity in force.
    EXPECT_EQ(store()->storeOwner(),
              std::optional<std::string>(tq::TZCSyncController::identityText(c.currentIdentity())));

    c.setCommunityName(std::string("Acme"));
    EXPECT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
    EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(acme));
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
    EXPECT_FALSE(fs::exists(store()->storeSetAsidePath(acme)));
}

// Alice, with an unsent change in Acme's store, chooses another community
// while the place to set her store aside is taken: the login ends with the
// reason on the prompt, once, and her store and community stay as they were.
TEST_F(ChangeOfHandsTest, ACommunityChoiceWhoseStoreCannotBeSetAsideEndsTheLoginOnce) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    store()->openSubmitEvent("C1", "Order", "Save");
    const auto mark = store()->storeOwner();
    ASSERT_TRUE(mark.has_value());
    const std::string blocked = store()->storeSetAsidePath(*mark);
    fs::create_directories(blocked + "/taken");
    std::ofstream(blocked + "/taken/file") << "x";
    const std::size_t prompts = delegate->promptCount();
    const std::size_t tokens = countRequests("/tz/api/oauth2/token");

    controller().communitySelected("Beta");
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > prompts && stateThreadIdle(); }));
    EXPECT_NE(delegate->promptsSnapshot().back().message.find("could not be set aside: "), std::string::npos);
    EXPECT_EQ(controller().communityName(), std::optional<std::string>("Acme"));
    EXPECT_FALSE(controller().tokenValid());
    EXPECT_EQ(store()->storeOwner(), mark);
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(delegate->promptCount(), prompts + 1) << "asked once, not again and again";
    EXPECT_EQ(countRequests("/tz/api/oauth2/token"), tokens);
}

// A choice of another identity killed before its store moved (or, for a
// Switch User, while the server's answer was awaited): the next start finds
// the store still the previous identity's and puts the previous names back,
// so the store in place belongs to the identity in force. A switch the server
// may have made leaves no token: the next one is a fresh session.
TEST_F(ChangeOfHandsTest, AChoiceCutBeforeItsStoreMovedLeavesThePreviousIdentityInForce) {
    struct Change {
        const char* name;
        const char *user, *credentialed;  // the names before
        bool tokenScopeSent;
        std::function<void(tq::TZCSyncController&)> make;
        bool awaitsServer;  // a Switch User: cut while its answer is awaited
    };
    const std::vector<Change> changes{
        {"community choice", "boss", nullptr, true, [](auto& c) { c.communitySelected("Beta"); }, false},
        {"first login-as", "boss", nullptr, false, [](auto& c) { c.loginAsUserSelected("alice"); }, false},
        {"end of a login-as", "alice", "boss", true, [](auto& c) { c.switchLoginAsUser(); }, false},
        {"switch user", "boss", nullptr, true, [](auto& c) { c.loginAsUserSelected("alice"); }, true},
    };
    for (const auto& change : changes) {
        for (const std::string step : {"recorded", "closed"}) {
            if (change.awaitsServer && step != "recorded") continue;
            SCOPED_TRACE(std::string(change.name) + (change.awaitsServer ? "" : " / " + step));
            auto& c = controller();
            c.setZelmoreUserName(std::string(change.user));
            c.setCredentialedUserId(change.credentialed ? std::optional<std::string>(change.credentialed)
                                                        : std::nullopt);
            c.setCommunityName(std::string("Acme"));
            c.setLoginToken(std::string("token-1"));
            c.setTokenScopeIsSent(change.tokenScopeSent);
            const Identity before = c.currentIdentity();
            ASSERT_TRUE(store()->setStoreOwner(tq::TZCSyncController::identityText(before)));
            store()->openSubmitEvent("C1", "Order", "Save");

            // The switch request goes nowhere here (no request host is
            // installed): its answer never comes, as when the process dies
            // while it is on its way.
            tq::TQMDataManager::setOwnerChangeStepHookForTesting([step](const std::string& now) {
                if (now == step) throw Killed{now};
            });
            bool killed = false;
            try {
                change.make(c);
            } catch (const Killed&) {
                killed = true;
            }
            EXPECT_EQ(killed, !change.awaitsServer);
            tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
            store()->closeDatabase();
            restartController();
            ASSERT_TRUE(store()->openDatabaseWithName("Login"));
            controller().finishInterruptedChangeOfHands();

            const auto mark = store()->storeOwner();
            ASSERT_TRUE(mark.has_value());
            EXPECT_EQ(*mark, tq::TZCSyncController::identityText(before));
            EXPECT_TRUE(c.sameIdentity(*tq::TZCSyncController::identityOfText(*mark), c.currentIdentity()))
                << "the store in place belongs to the identity in force";
            EXPECT_EQ(c.zelmoreUserName(), std::optional<std::string>(change.user));
            EXPECT_EQ(c.credentialedUserId(),
                      change.credentialed ? std::optional<std::string>(change.credentialed) : std::nullopt);
            EXPECT_EQ(c.communityName(), std::optional<std::string>("Acme"));
            EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
            EXPECT_EQ(c.tokenValid(), !change.awaitsServer) << "a session of unknown user is not used again";
            if (change.awaitsServer) {
                EXPECT_FALSE(c.tokenScopeIsSent());
            }

            const std::string path = store()->databasePath(), folder = store()->storesSetAsideFolder();
            store()->closeDatabase();
            tq::TQMDataManager::removeStoreFilesAt(path);
            fs::remove_all(folder);
            ASSERT_TRUE(store()->openDatabaseWithName("Login"));
        }
    }
}

// Boss in Acme with an unsent change visits Beta, then chooses Acme again and
// the process dies once Beta's store is set aside, before Acme's comes back.
// The next start brings Acme's store back; a later visit to Beta loses
// nothing, and the host hears of no loss.
TEST_F(ChangeOfHandsTest, AStoreCutWhileComingBackIsBroughtBackAtTheNextStart) {
    fnd::testing::NotificationRecorder discarded(tq::TQMDataManager::kUnsentChangesDiscardedNotification);
    auto& c = controller();
    c.setZelmoreUserName(std::string("boss"));
    c.setCommunityName(std::string("Acme"));
    const std::string acme = tq::TZCSyncController::identityText(c.currentIdentity());
    ASSERT_TRUE(store()->setStoreOwner(acme));
    store()->openSubmitEvent("C1", "Order", "Save");
    c.setCommunityName(std::string("Beta"));
    ASSERT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
    const std::string beta = tq::TZCSyncController::identityText(c.currentIdentity());

    c.setCommunityName(std::string("Acme"));
    ASSERT_NO_FATAL_FAILURE(claimKilledAtThenRestart("setAside"));
    EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(acme));
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);

    c.setCommunityName(std::string("Beta"));
    ASSERT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
    EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(beta));
    c.setCommunityName(std::string("Acme"));
    ASSERT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1) << "C1 is kept";
    fnd::testing::drainMainQueue();
    EXPECT_EQ(discarded.count(), 0u);
}

// A claim answers "claimed" only for a store open and marked as the login's:
// when the new store cannot be opened (a folder stands where its file goes)
// or takes no mark, the claim says so, and the previous store with its change
// is back in place; a second claim does not pass either.
TEST_F(ChangeOfHandsTest, AClaimWhoseStoreCannotBeOpenedOrMarkedSaysSo) {
    struct Case {
        const char* name;
        std::function<void(const std::string& step)> atStep;
        const char* said;
    };
    const std::vector<Case> cases{
        {"a folder where the store goes",
         [this](const std::string& step) {
             if (step == "setAside") fs::create_directories(store()->databasePath() + "/blocked");
         },
         "could not be opened"},
        {"a store that takes no write",
         [this](const std::string& step) {
             if (step != "opened") return;
             store()->writerQueue()->inDatabase([](tq::SqlDatabase& db) {
                 ASSERT_TRUE(
                     db.executeUpdate("create trigger refuseMark before insert on TQM_metadata "
                                      "begin select raise(abort, 'read only'); end",
                                      {}));
             });
         },
         "could not be marked"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto& c = controller();
        c.setZelmoreUserName(std::string("alice"));
        c.setCommunityName(std::string("Acme"));
        const std::string alice = tq::TZCSyncController::identityText(c.currentIdentity());
        ASSERT_TRUE(store()->setStoreOwner(alice));
        store()->openSubmitEvent("C1", "Order", "Save");

        c.setZelmoreUserName(std::string("boss"));
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(row.atStep);
        const auto first = c.claimStoreForCurrentLogin();
        ASSERT_TRUE(first.has_value());
        EXPECT_NE(first->find(row.said), std::string::npos) << *first;
        EXPECT_EQ(first->find("could not be set aside"), std::string::npos) << *first;
        // Her store is back in place, or where nothing can be opened in its
        // place, it waits with her change among those set aside.
        if (store()->storeOwner() == std::optional<std::string>(alice))
            EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
        else
            EXPECT_TRUE(fs::is_regular_file(store()->storeSetAsidePath(alice)));
        const auto second = c.claimStoreForCurrentLogin();
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
        if (!second) {
            EXPECT_EQ(store()->storeOwner(),
                      std::optional<std::string>(tq::TZCSyncController::identityText(c.currentIdentity())))
                << "claimed only for a store open and marked as the login's";
        }

        const std::string path = store()->databasePath(), folder = store()->storesSetAsideFolder();
        store()->closeDatabase();
        fs::remove_all(path);
        tq::TQMDataManager::removeStoreFilesAt(path);
        fs::remove_all(folder);
        ASSERT_TRUE(store()->openDatabaseWithName("Login"));
    }
}

// The previous release lowered every letter of the key. For names with
// capitals beyond ASCII its mark and its stores set aside are still this
// identity's: the mark is taken and rewritten, and a store it set aside
// comes back with its change.
TEST_F(ChangeOfHandsTest, ThePreviousReleasesKeysOfNamesBeyondAsciiAreThisIdentitys) {
    auto& c = controller();
    const auto previousReleaseKey = [&c] {
        const Identity now = c.currentIdentity();
        const fnd::Array parts{fnd::Value(now.server), fnd::Value(now.credentialedUser), fnd::Value(now.user),
                               fnd::Value(now.community)};
        return fnd::text::lowercase(fnd::Json::write(fnd::Value(parts)).value_or("[]"));
    };
    c.setZelmoreUserName(std::string("\u00c9mile"));
    c.setCommunityName(std::string("\u00c5LAND"));
    const std::string emile = tq::TZCSyncController::identityText(c.currentIdentity());
    const std::string previous = previousReleaseKey();
    ASSERT_NE(previous, emile);

    // His store in place, marked by the previous release.
    ASSERT_TRUE(store()->setStoreOwner(previous));
    store()->openSubmitEvent("C1", "Order", "Save");
    EXPECT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
    EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(emile));
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1) << "his own store stays";

    // His store set aside by the previous release while alice's is in place.
    ASSERT_TRUE(store()->setStoreOwner(previous));
    c.setZelmoreUserName(std::string("alice"));
    c.setCommunityName(std::string("Acme"));
    const std::string alice = tq::TZCSyncController::identityText(c.currentIdentity());
    ASSERT_EQ(store()->changeStoreOwner(previous, alice), std::nullopt);
    ASSERT_TRUE(fs::is_regular_file(store()->storeSetAsidePath(previous)));
    // His token claims the store, then he chooses his community again.
    c.setZelmoreUserName(std::string("\u00c9mile"));
    EXPECT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
    c.setCommunityName(std::string("\u00c5LAND"));
    EXPECT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
    EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(emile));
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1) << "his change is back";
    EXPECT_FALSE(fs::exists(store()->storeSetAsidePath(previous)));
}

}  // namespace
