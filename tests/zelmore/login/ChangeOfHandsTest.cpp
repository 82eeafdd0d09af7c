// Whose store the device uses: one key per identity, made by the rule that
// compares identities, and a change of hands cut short by a kill at each of
// its steps, finished at the next start before anything goes out.
#include <gtest/gtest.h>

#include "LoginFixture.h"
#include "foundation/Text.h"
#include "store/TQMZelmoreEvent.h"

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
    EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(tq::TZCSyncController::identityText(c.currentIdentity())));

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

}  // namespace
