// Whose store the device uses: one key per identity, made by the rule that
// compares identities, and a change of hands cut short by a kill at each of
// its steps, finished at the next start before anything goes out.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <thread>

#include "LoginFixture.h"
#include "foundation/Json.h"
#include "foundation/NotificationCenter.h"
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

    // The mark as the previous release wrote it: its key alone, without the
    // form this release writes beside it.
    void markAsThePreviousReleaseDid(const std::string& key) {
        store()->writerQueue()->inDatabase([&key](tq::SqlDatabase& db) {
            ASSERT_TRUE(db.executeUpdate("insert or replace into TQM_metadata (key, value) values ('storeOwner', ?)",
                                         {fnd::Value(key)}));
            ASSERT_TRUE(db.executeUpdate("delete from TQM_metadata where key = 'storeOwnerForm'"));
        });
        ASSERT_TRUE(store()->storeOwnerMarkedByPreviousRelease());
    }

    // The next row of a table from an empty store, none set aside.
    void startOverWithAnEmptyStore() {
        const std::string path = store()->databasePath(), folder = store()->storesSetAsideFolder();
        store()->closeDatabase();
        tq::TQMDataManager::removeStoreFilesAt(path);
        fs::remove_all(folder);
        ASSERT_TRUE(store()->openDatabaseWithName("Login"));
    }
    // The names in force in Acme, with a token whose device properties
    // were sent or not.
    void actAs(const char* user, const char* credentialed, bool tokenScopeSent) {
        auto& c = controller();
        c.setZelmoreUserName(std::string(user));
        c.setCredentialedUserId(credentialed ? std::optional<std::string>(credentialed) : std::nullopt);
        c.setCommunityName(std::string("Acme"));
        c.setLoginToken(std::string("token-1"));
        c.setTokenScopeIsSent(tokenScopeSent);
    }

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
        {"alice", "ALICE", true},         {"straße", "strasse", false},
        {"STRASSE", "straße", false},     {"Jos\u00e9", "Jose\u0301", false},
        {"Jos\u00e9", "JOS\u00e9", true}, {"\u00c9mile", "\u00e9mile", false},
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
// Boss's roles kept at his login-as choice on one server: a start under
// another server ends his login with them, and they answer there for nobody.
TEST_F(ChangeOfHandsTest, RolesKeptForALoginEndWithItUnderAnotherServer) {
    auto& c = controller();
    actAs("boss", nullptr, true);
    ASSERT_TRUE(store()->setStoreOwner(tq::TZCSyncController::identityText(c.currentIdentity())));
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject("credentialedRoles", fnd::Value(fnd::Array{fnd::Value("Manager")}));
    defaults.setObject("credentialedRolesFor",
                       fnd::Value(fnd::Dictionary{{"server", fnd::Value(c.currentIdentity().server)},
                                                  {"community", fnd::Value("Acme")},
                                                  {"user", fnd::Value("boss")}}));
    defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(server->port() + 1)));
    ASSERT_TRUE(defaults.synchronize());

    restartController();
    c.finishInterruptedChangeOfHands();
    EXPECT_FALSE(c.tokenValid());
    EXPECT_TRUE(defaults.objectForKey("credentialedRoles").isNilOrNull());
    EXPECT_TRUE(defaults.objectForKey("credentialedRolesFor").isNilOrNull());
}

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
        ASSERT_NO_FATAL_FAILURE(startOverWithAnEmptyStore());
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
            actAs(change.user, change.credentialed, change.tokenScopeSent);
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

            ASSERT_NO_FATAL_FAILURE(startOverWithAnEmptyStore());
        }
    }
}

// Every change of hands (a choice, a login as another user and its return,
// a Switch User with each outcome, a logout, another user's login, a reset),
// cut by a kill before each of its writes (a step of the store's move or of
// the controller, or a change of a setting) and run whole; then the next
// start, itself cut at each of its own writes, and a start after it. After
// the last start: a token is held only for the names the store in place is
// marked with and only while its session is theirs as the server sees it, a
// password only under the name of the user who typed it, no choice or
// record is left over, the change waiting in the store is kept, and one more
// start changes nothing.
// Without credentials in the settings bundle: a start fills in no password
// the host's bundle names, so the one held is the one a user typed.
class ChangeOfHandsCutTest : public ChangeOfHandsTest {
  protected:
    std::map<std::string, std::string> bundleDefaults() const override { return {}; }
};

TEST_F(ChangeOfHandsCutTest, EveryCutOfAChangeOfHandsLeavesTheStoreAndItsTokenToTheNamesInForce) {
    using Sessions = std::map<std::string, std::string>;  // token -> the user the server acts for
    struct Change {
        const char* name;
        const char *user, *credentialed;  // the names before
        bool tokenScopeSent;
        std::function<void(tq::TZCSyncController&, Sessions&)> before, make;
        bool checksSession;  // false where the session follows at the next step
        bool dropsData;      // a reset: the store and its change go by design
    };
    const auto none = [](tq::TZCSyncController&, Sessions&) {};
    const auto switchAnswered = [](tq::SwitchUserAnswer answer, const char* serverActsFor) {
        return [answer, serverActsFor](tq::TZCSyncController& c, Sessions& sessions) {
            c.loginAsUserSelected("emile");
            sessions["token-1"] = serverActsFor;
            c.switchUserAnswered(answer, "");
        };
    };
    const std::vector<Change> changes{
        {"community choice", "boss", nullptr, true, none, [](auto& c, auto&) { c.communitySelected("Beta"); },
         true, false},
        {"first login-as", "boss", nullptr, false, none,
         [](auto& c, auto&) { c.loginAsUserSelected("emile"); }, false, false},
        {"return from login-as", "emile", "boss", true, none, [](auto& c, auto&) { c.switchLoginAsUser(); },
         false, false},
        {"switch accepted", "boss", nullptr, true, none,
         switchAnswered(tq::SwitchUserAnswer::Accepted, "emile"), true, false},
        {"switch refused", "boss", nullptr, true, none, switchAnswered(tq::SwitchUserAnswer::Refused, "boss"),
         true, false},
        {"switch answer lost", "boss", nullptr, true, none,
         switchAnswered(tq::SwitchUserAnswer::Unknown, "emile"), true, false},
        {"logout while acting as another", "emile", "boss", true, none,
         [](auto& c, auto&) { c.logoutWithMessage(std::nullopt); }, true, false},
        {"another user's login after a switch held over a logout", "boss", nullptr, true,
         [](auto& c, auto&) {
             c.loginAsUserSelected("emile");
             c.logoutWithMessage(std::nullopt);
         },
         [](auto& c, Sessions& sessions) {
             c.authenitcateUsername("alice", "alice-pw");
             sessions["token-2"] = "alice";
             c.authenticationSuccessToken(std::string("token-2"));
         },
         true, false},
        {"reset", "boss", nullptr, true, none, [](auto& c, auto&) { c.reset(); }, true, true},
    };
    const std::map<std::string, std::string> passwordOf{{"boss-pw", "boss"}, {"alice-pw", "alice"}};

    // Kills the process at the `killAt`-th write of this thread (0: none);
    // counts the writes either way. A start is cut at the steps of its
    // change of the login state alone (its store's move has tests of its
    // own), not at each setting it starts over.
    const auto thisThread = std::this_thread::get_id();
    int writes = 0, killAt = 0;
    bool everyWrite = true;
    const auto write = [&](bool loginStateStep) {
        if (std::this_thread::get_id() != thisThread || (!loginStateStep && !everyWrite)) return;
        if (++writes == killAt) throw Killed{"write " + std::to_string(writes)};
    };
    tq::TQMDataManager::setOwnerChangeStepHookForTesting(
        [&](const std::string& step) { write(step.rfind("loginState", 0) == 0); });
    auto& center = fnd::NotificationCenter::defaultCenter();
    struct Observing {
        fnd::NotificationCenter& center;
        fnd::ObserverToken token;
        ~Observing() { center.removeObserver(token); }
    } observing{center, center.addObserver(fnd::UserDefaults::kDidChangeNotification, fnd::Value(), nullptr,
                                           [&](const fnd::Notification&) { write(false); })};
    // Runs `step` cut at its `at`-th write; answers how many it made.
    const auto cutAt = [&](int at, bool every, const std::function<void()>& step) {
        writes = 0;
        everyWrite = every;
        killAt = at;
        try {
            step();
        } catch (const Killed&) {
        }
        killAt = 0;
        return writes;
    };
    // A new process: the settings and secrets as their files hold them, not
    // as the memory of the one killed did.
    const auto start = [&] {
        store()->closeDatabase();
        const fs::path prefs = dir / "prefs.defaults";
        const std::string onDisk = fs::exists(prefs) ? logintest::readFile(prefs) : std::string();
        fnd::UserDefaults::resetForTesting(prefs.string());
        // The instance that goes writes what it held on its way out.
        std::ofstream(prefs, std::ios::binary | std::ios::trunc) << onDisk;
        fnd::SecretStore::resetForTesting((dir / "secrets/app.secrets").string());
        restartController();
        ASSERT_TRUE(store()->openDatabaseWithName("Login"));
        controller().finishInterruptedChangeOfHands();
    };
    struct Snapshot {
        std::optional<std::string> user, credentialed, community, token, password, mark;
        bool operator==(const Snapshot&) const = default;
    };
    const auto snapshot = [&] {
        auto& c = controller();
        return Snapshot{c.zelmoreUserName(),
                        c.credentialedUserId(),
                        c.communityName(),
                        c.persistedStringForKey("zelmoreLoginToken"),
                        c.persistedStringForKey("zelmorePassword"),
                        store()->storeOwner()};
    };

    for (const auto& change : changes) {
        for (int changeCut = 1;; ++changeCut) {
            bool changeWhole = false;
            for (int startCut = 1;; ++startCut) {
                SCOPED_TRACE(std::string(change.name) + ", cut at write " + std::to_string(changeCut) +
                             " of the change and " + std::to_string(startCut) + " of the start");
                auto& c = controller();
                actAs(change.user, change.credentialed, change.tokenScopeSent);
                c.setPersistedString(std::string("boss-pw"), "zelmorePassword");
                Sessions sessions{{"token-1", change.user}};
                const std::string owner = tq::TZCSyncController::identityText(c.currentIdentity());
                ASSERT_TRUE(store()->setStoreOwner(owner));
                store()->openSubmitEvent("C1", "Order", "Save");
                change.before(c, sessions);

                changeWhole = cutAt(changeCut, true, [&] { change.make(c, sessions); }) < changeCut;
                const bool startWhole = cutAt(startCut, false, [&] { start(); }) < startCut;
                if (!startWhole) {
                    ASSERT_NO_FATAL_FAILURE(start());
                }
                ASSERT_FALSE(HasFatalFailure());

                const Snapshot after = snapshot();
                EXPECT_FALSE(c.persistedStringForKey("zelmoreLoginState")) << "no record is left over";
                EXPECT_TRUE(
                    fnd::UserDefaults::standard().objectForKey("zelmoreNamesBeforeChoice").isNilOrNull())
                    << "no choice outlives the start";
                if (after.token && after.token->size() > 1) {
                    ASSERT_TRUE(after.mark.has_value()) << "a token held claims the store first";
                    auto marked = tq::TZCSyncController::identityOfText(*after.mark);
                    ASSERT_TRUE(marked.has_value());
                    EXPECT_TRUE(c.sameIdentity(*marked, c.currentIdentity()))
                        << "a token is held for the names the store is marked with: " << *after.mark << " / "
                        << tq::TZCSyncController::identityText(c.currentIdentity());
                    if (change.checksSession) {
                        EXPECT_EQ(sessions[*after.token], after.user.value_or(""))
                            << "the server acts for the user named";
                    }
                }
                if (after.password) {
                    EXPECT_EQ(passwordOf.at(*after.password),
                              after.credentialed && !after.credentialed->empty() ? *after.credentialed
                                                                                 : after.user.value_or(""))
                        << "a password goes only under its user's name";
                }
                if (!change.dropsData) {
                    const bool inPlace = store()->storeOwner() == std::optional<std::string>(owner) &&
                                         store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit) == 1;
                    EXPECT_TRUE(inPlace || fs::is_regular_file(store()->storeSetAsidePath(owner)))
                        << "the waiting change is kept in its user's store";
                }
                ASSERT_NO_FATAL_FAILURE(start());
                EXPECT_EQ(snapshot(), after) << "a start after the start changes nothing";

                // Next row from a clean slate.
                c.setLoginToken(std::nullopt);
                fnd::UserDefaults::standard().removeObjectForKey("zelmoreNamesBeforeChoice");
                ASSERT_NO_FATAL_FAILURE(startOverWithAnEmptyStore());
                if (startWhole) break;
            }
            if (changeWhole) break;
        }
    }
}

// What the previous release left after a cut, read by this one's start: its
// record of a choice names no login, and its logout wrote the names before
// it cleared the token.
TEST_F(ChangeOfHandsCutTest, ThePreviousReleasesStatesLeftByACutAreReadRight) {
    struct Case {
        const char* name;
        const char *user, *credentialed;  // the names in force
        const char* storeOf;              // the store's owner, acting for boss or as himself
        bool token;
        const char* password;
        std::optional<fnd::Dictionary> choice;
        bool tokenAfter;
        const char* userAfter;
    };
    const fnd::Dictionary switchOfBoss{
        {"switching", fnd::Value(true)}, {"user", fnd::Value("boss")}, {"community", fnd::Value("Acme")}};
    const std::vector<Case> cases{
        {"a lost switch answer cut after the names went back", "boss", nullptr, "boss", true, "boss-pw",
         switchOfBoss, false, "boss"},
        {"a choice held over a logout and another user's login", "alice", nullptr, "boss", false, "alice-pw",
         switchOfBoss, false, "alice"},
        {"a logout cut before its token went", "boss", nullptr, "emile", true, "boss-pw", std::nullopt, false,
         "boss"},
        {"a choice of the login held, cut before its store moved", "emile", "boss", "boss", true, "boss-pw",
         fnd::Dictionary{{"switching", fnd::Value(false)},
                         {"user", fnd::Value("boss")},
                         {"community", fnd::Value("Acme")}},
         true, "boss"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto& c = controller();
        actAs(row.storeOf, std::string(row.storeOf) == "boss" ? nullptr : "boss", true);
        ASSERT_TRUE(store()->setStoreOwner(tq::TZCSyncController::identityText(c.currentIdentity())));
        actAs(row.user, row.credentialed, true);
        if (!row.token) c.setLoginToken(std::nullopt);
        c.setPersistedString(std::string(row.password), "zelmorePassword");
        auto& defaults = fnd::UserDefaults::standard();
        if (row.choice) defaults.setObject("zelmoreNamesBeforeChoice", fnd::Value(*row.choice));
        ASSERT_TRUE(defaults.synchronize());

        restartController();
        c.finishInterruptedChangeOfHands();
        EXPECT_EQ(c.tokenValid(), row.tokenAfter);
        EXPECT_EQ(c.zelmoreUserName(), std::optional<std::string>(row.userAfter));
        EXPECT_EQ(c.persistedStringForKey("zelmorePassword"), std::optional<std::string>(row.password));
        EXPECT_TRUE(defaults.objectForKey("zelmoreNamesBeforeChoice").isNilOrNull());
        if (c.tokenValid()) {
            EXPECT_EQ(store()->storeOwner(),
                      std::optional<std::string>(tq::TZCSyncController::identityText(c.currentIdentity())));
        }
        ASSERT_NO_FATAL_FAILURE(startOverWithAnEmptyStore());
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

// Alice's store in Acme waits with an unsent change (W1) when a store
// without an owner that holds one of its own (S1) is claimed as hers in
// Acme; her visit to Beta then sets it aside, and the one waiting is kept
// beside. Back in Acme, once hers in place has sent all its own, a start
// brings the one kept beside back, and its change goes as hers in Acme. A
// kill at each step of that start, twice in a row, and the start after it
// leave the same: her Acme store with W1 in place, its sync state started
// over, nothing of Acme left waiting, Beta's stores untouched.
TEST_F(ChangeOfHandsTest, AStoreKeptBesideComesBackOnceItsOwnersStoreHasSentAll) {
    const std::vector<std::string> steps{"",         "keptBesideReturned", "recorded", "closed",
                                         "setAside", "broughtBack",        "opened",   "marked",
                                         "moved"};
    const auto keptBeside = [this](const std::string& owner) {
        const std::string aside = store()->storeSetAsidePath(owner);
        return aside.substr(0, aside.size() - 7) + "-1.sqlite";
    };
    const auto unsent = [this] {
        std::set<std::string> clientIds;
        for (const auto& [id, event] : store()->incompleteEventsOfType(tq::TQMZelmoreEvent::kSubmit))
            clientIds.insert(event.clientId.value_or(""));
        return clientIds;
    };
    // A new process over the same files, the store opened before the
    // controller starts; the start dies at `step` when it gets there.
    const auto startCutAt = [this](const std::string& step) {
        store()->closeDatabase();
        restartController();
        ASSERT_TRUE(store()->openDatabaseWithName("Login"));
        tq::TQMDataManager::setOwnerChangeStepHookForTesting([step](const std::string& now) {
            if (now == step) throw Killed{now};
        });
        try {
            controller().finishInterruptedChangeOfHands();
        } catch (const Killed&) {
        }
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("killed at " + step);
        auto& c = controller();
        c.setZelmoreUserName(std::string("alice"));
        c.setCommunityName(std::string("Acme"));
        const std::string acme = tq::TZCSyncController::identityText(c.currentIdentity());
        ASSERT_TRUE(store()->setStoreOwner(acme));
        store()->openSubmitEvent("W1", "Order", "Save");
        c.setCommunityName(std::string("Beta"));
        ASSERT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
        const std::string beta = tq::TZCSyncController::identityText(c.currentIdentity());
        // A store without an owner takes the place (as when the previous one
        // could not be put back), and a change is made in it; she claims it
        // in Acme.
        store()->closeDatabase();
        tq::TQMDataManager::removeStoreFilesAt(store()->databasePath());
        ASSERT_TRUE(store()->openDatabaseWithName("Login"));
        store()->openSubmitEvent("S1", "Order", "Save");
        c.setCommunityName(std::string("Acme"));
        ASSERT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
        ASSERT_EQ(store()->storeOwner(), std::optional<std::string>(acme));
        ASSERT_EQ(unsent(), std::set<std::string>{"S1"});
        // Beta, with a change of its own: Acme's store is set aside, the one
        // waiting is kept beside.
        c.setCommunityName(std::string("Beta"));
        ASSERT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
        store()->openSubmitEvent("B1", "Order", "Save");
        ASSERT_TRUE(fs::is_regular_file(keptBeside(acme)));
        // Acme again: the store with S1 comes back, and S1 is sent. Beta's
        // store waits, and one of it is kept beside too.
        c.setCommunityName(std::string("Acme"));
        ASSERT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
        fs::copy_file(store()->storeSetAsidePath(beta), keptBeside(beta));
        ASSERT_EQ(unsent(), std::set<std::string>{"S1"});
        store()->completeEvents(tq::listOfEvents(store()->attemptEventsOfType(tq::TQMZelmoreEvent::kSubmit)));
        c.setZelmoreHasSynced(true);

        ASSERT_NO_FATAL_FAILURE(startCutAt(step));
        ASSERT_NO_FATAL_FAILURE(startCutAt(step));
        ASSERT_NO_FATAL_FAILURE(startCutAt(""));

        EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(acme));
        EXPECT_EQ(unsent(), std::set<std::string>{"W1"}) << "her waiting change goes as hers in Acme";
        EXPECT_FALSE(c.zelmoreHasSynced()) << "the sync state starts over with the store";
        EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("zelmoreChangeOfHands").isNilOrNull());
        EXPECT_FALSE(store()->storeSetAsideHasUnsentChanges(acme));
        EXPECT_FALSE(fs::exists(keptBeside(acme)));
        EXPECT_TRUE(store()->storeSetAsideHasUnsentChanges(beta));
        EXPECT_TRUE(fs::is_regular_file(keptBeside(beta)));
        ASSERT_NO_FATAL_FAILURE(startCutAt(""));
        EXPECT_EQ(unsent(), std::set<std::string>{"W1"}) << "a start after it changes nothing";

        ASSERT_NO_FATAL_FAILURE(startOverWithAnEmptyStore());
    }
}

// While it lives every read of the store on this thread fails, as one that
// meets another connection's lock does; writes go on. A cursor stays open,
// so the interrupt ends each statement begun meanwhile.
struct ReadsFailOnThisThread {
    explicit ReadsFailOnThisThread(tq::TQMDataManager& store)
        : db(store.readOnlyDB()), held(db->executeQuery("select 1 union all select 2")) {
        EXPECT_TRUE(held.next());
        sqlite3_interrupt(db->handle());
    }
    std::shared_ptr<tq::SqlDatabase> db;
    tq::SqlResultSet held;
};

// Alice's store holds her unsent change while boss's names are in force,
// and its mark cannot be read: at boss's claim, or at the start after his
// claim was cut once recorded. Nothing is marked or moved on it; once the
// mark reads again (the next start, the next claim) the store changes hands
// as any other: alice's waits with her change, boss sees none of it.
TEST_F(ChangeOfHandsTest, AMarkThatCannotBeReadIsNeverTakenForNoOwner) {
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "at the start after a cut claim" : "at a claim");
        auto& c = controller();
        actAs("alice", nullptr, true);
        const std::string alice = tq::TZCSyncController::identityText(c.currentIdentity());
        ASSERT_TRUE(store()->setStoreOwner(alice));
        store()->openSubmitEvent("C1", "Order", "Save");
        c.setZelmoreUserName(std::string("boss"));
        const auto restart = [&] {
            store()->closeDatabase();
            restartController();
            ASSERT_TRUE(store()->openDatabaseWithName("Login"));
        };
        if (atStart) {
            tq::TQMDataManager::setOwnerChangeStepHookForTesting([](const std::string& now) {
                if (now == "recorded") throw Killed{now};
            });
            EXPECT_THROW(c.claimStoreForCurrentLogin(), Killed);
            tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
            ASSERT_NO_FATAL_FAILURE(restart());
        }
        {
            ReadsFailOnThisThread failing(*store());
            if (atStart)
                c.finishInterruptedChangeOfHands();
            else
                EXPECT_TRUE(c.claimStoreForCurrentLogin().has_value());
        }
        EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(alice));
        EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);

        if (atStart) {
            ASSERT_NO_FATAL_FAILURE(restart());
            c.finishInterruptedChangeOfHands();
            EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("zelmoreChangeOfHands").isNilOrNull());
        }
        EXPECT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
        EXPECT_NE(store()->storeOwner(), std::optional<std::string>(alice));
        EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
        EXPECT_TRUE(fs::is_regular_file(store()->storeSetAsidePath(alice)));

        ASSERT_NO_FATAL_FAILURE(startOverWithAnEmptyStore());
    }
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
    ASSERT_NO_FATAL_FAILURE(markAsThePreviousReleaseDid(previous));
    store()->openSubmitEvent("C1", "Order", "Save");
    EXPECT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
    EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(emile));
    EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1) << "his own store stays";

    // His store set aside by the previous release while alice's is in place.
    ASSERT_NO_FATAL_FAILURE(markAsThePreviousReleaseDid(previous));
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


// Today's key of one identity may equal, byte for byte, the previous
// release's key of another ("émile" / "Émile"; communities "åland" /
// "ÅLAND"). A mark this release wrote is its own identity's only: a token
// held under the other names ends at the start, and their claim sets the
// store aside with its change. A mark the previous release wrote with that
// text stays the named identity's, as that release meant it.
TEST_F(ChangeOfHandsTest, AKeyEqualToThePreviousReleasesKeyOfOtherNamesIsNotTheirs) {
    struct Names {
        const char *user, *community;
    };
    struct Case {
        const char* name;
        Names owner, other;
    };
    const std::vector<Case> cases{
        {"users", {"\u00e9mile", "Acme"}, {"\u00c9mile", "Acme"}},
        {"communities", {"alice", "\u00e5land"}, {"alice", "\u00c5LAND"}},
    };
    auto& c = controller();
    const auto useNames = [&c](const Names& names) {
        c.setZelmoreUserName(std::string(names.user));
        c.setCommunityName(std::string(names.community));
    };
    for (const auto& row : cases) {
        for (const bool byPreviousRelease : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (byPreviousRelease ? ", marked by the previous release" : ""));
            useNames(row.owner);
            const std::string owner = tq::TZCSyncController::identityText(c.currentIdentity());
            useNames(row.other);
            const Identity other = c.currentIdentity();
            const fnd::Array parts{fnd::Value(other.server), fnd::Value(other.credentialedUser),
                                   fnd::Value(other.user), fnd::Value(other.community)};
            ASSERT_EQ(fnd::text::lowercase(fnd::Json::write(fnd::Value(parts)).value_or("")), owner);

            if (byPreviousRelease) {
                ASSERT_NO_FATAL_FAILURE(markAsThePreviousReleaseDid(owner));
            } else {
                ASSERT_TRUE(store()->setStoreOwner(owner));
            }
            store()->openSubmitEvent("C1", "Order", "Save");
            c.setLoginToken(std::string("token-1"));
            restartController();
            c.finishInterruptedChangeOfHands();
            EXPECT_EQ(c.tokenValid(), byPreviousRelease) << "a token held under other names than the store's";

            c.setLoginToken(std::string("token-2"));
            EXPECT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
            useNames(row.other);
            EXPECT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
            EXPECT_EQ(store()->storeOwner(),
                      std::optional<std::string>(tq::TZCSyncController::identityText(c.currentIdentity())));
            EXPECT_FALSE(store()->storeOwnerMarkedByPreviousRelease());
            EXPECT_EQ(store()->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), byPreviousRelease ? 1 : 0);
            EXPECT_EQ(store()->storeSetAsideHasUnsentChanges(owner), !byPreviousRelease);

            ASSERT_NO_FATAL_FAILURE(startOverWithAnEmptyStore());
        }
    }
}

// A store of alice's waits with a change (W1) while hers in place has sent
// all, so a start gives the waiting one its turn; the host writes a change
// (H1) in the store in place once the turn has checked it. The store in
// place stays with H1, to be sent, and W1 waits for the next turn: nothing
// goes aside under nobody's name, nothing is deleted.
TEST_F(ChangeOfHandsTest, AChangeMadeInTheStoreInPlaceWhileItsTurnBeginsKeepsItInPlace) {
    auto& c = controller();
    c.setZelmoreUserName(std::string("alice"));
    c.setCommunityName(std::string("Acme"));
    const std::string alice = tq::TZCSyncController::identityText(c.currentIdentity());
    ASSERT_TRUE(store()->setStoreOwner(alice));
    store()->openSubmitEvent("W1", "Order", "Save");
    store()->writerQueue()->inDatabase(
        [](tq::SqlDatabase& db) { db.executeStatementToEnd("PRAGMA wal_checkpoint(TRUNCATE)"); });
    fs::create_directories(store()->storesSetAsideFolder());
    fs::permissions(store()->storesSetAsideFolder(), fs::perms::owner_all);
    fs::copy_file(store()->databasePath(), store()->storeSetAsidePath(alice));
    fs::permissions(store()->storeSetAsidePath(alice), fs::perms::owner_read | fs::perms::owner_write);
    store()->completeEvents(tq::listOfEvents(store()->attemptEventsOfType(tq::TQMZelmoreEvent::kSubmit)));
    ASSERT_FALSE(store()->hasUnsentChanges());

    store()->closeDatabase();
    restartController();
    ASSERT_TRUE(store()->openDatabaseWithName("Login"));
    tq::TQMDataManager::setOwnerChangeStepHookForTesting([this](const std::string& step) {
        if (step == "recorded") store()->openSubmitEvent("H1", "Order", "Save");
    });
    c.finishInterruptedChangeOfHands();
    tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);

    EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(alice));
    std::set<std::string> unsent;
    for (const auto& [id, event] : store()->incompleteEventsOfType(tq::TQMZelmoreEvent::kSubmit))
        unsent.insert(event.clientId.value_or(""));
    EXPECT_EQ(unsent, std::set<std::string>{"H1"});
    EXPECT_TRUE(store()->storeSetAsideHasUnsentChanges(alice)) << "W1 waits for its turn";
    EXPECT_FALSE(fs::exists(store()->storeSetAsidePath(""))) << "nothing waits under nobody's name";
    EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("zelmoreChangeOfHands").isNilOrNull());
}
}  // namespace

namespace {

// Boss's Acme store waits set aside with his unsent change B1 (written by
// this release, or by the previous one: its mark without the form beside
// it); his Beta store with C1 is in place when he chooses Acme again. The
// change of hands dies at each of its steps, the next start dies at each of
// its own, and a start after them finishes: then each community's store
// comes back in turn with its own change, once, and not the other's.
TEST_F(ChangeOfHandsTest, TwoKillsWhileAStoreIsSetAsideAndAnotherComesBackLoseNothing) {
    const std::vector<std::string> steps{"recorded", "closed", "setAside", "broughtBack",
                                         "opened",   "marked", "moved"};
    const std::vector<std::string> startSteps{"", "recorded", "closed", "setAside", "broughtBack", "opened", "marked"};
    const auto unsent = [this] {
        std::set<std::string> clientIds;
        for (const auto& [id, event] : store()->incompleteEventsOfType(tq::TQMZelmoreEvent::kSubmit))
            clientIds.insert(event.clientId.value_or(""));
        return clientIds;
    };
    const auto killAt = [](const std::string& step) {
        tq::TQMDataManager::setOwnerChangeStepHookForTesting([step](const std::string& now) {
            if (now == step) throw Killed{now};
        });
    };
    // A new process over the same files, the store opened before the
    // controller starts; the start dies at `step` when it gets there.
    const auto startCutAt = [&](const std::string& step) {
        store()->closeDatabase();
        restartController();
        ASSERT_TRUE(store()->openDatabaseWithName("Login"));
        killAt(step);
        try {
            controller().finishInterruptedChangeOfHands();
        } catch (const Killed&) {
        }
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
    };
    // Boss chooses `community`: its store takes the place.
    const auto chooseAs = [](const char* community) {
        auto& c = controller();
        c.setZelmoreUserName(std::string("boss"));
        c.setCommunityName(std::string(community));
        EXPECT_EQ(c.claimStoreForCurrentLogin(), std::nullopt);
        return tq::TZCSyncController::identityText(c.currentIdentity());
    };
    for (bool previousRelease : {false, true}) {
        for (const auto& step : steps) {
            for (const auto& startStep : startSteps) {
                SCOPED_TRACE(std::string(previousRelease ? "previous release's store, " : "") + "killed at " + step +
                             ", the start at " + startStep);
                auto& c = controller();
                c.setZelmoreUserName(std::string("boss"));
                c.setCommunityName(std::string("Acme"));
                const std::string acme = tq::TZCSyncController::identityText(c.currentIdentity());
                ASSERT_TRUE(store()->setStoreOwner(acme));
                store()->openSubmitEvent("B1", "Order", "Save");
                const std::string beta = chooseAs("Beta");
                ASSERT_EQ(store()->storeOwner(), std::optional<std::string>(beta));
                if (previousRelease) {
                    tq::SqlDatabase aside(store()->storeSetAsidePath(acme));
                    ASSERT_TRUE(aside.open());
                    ASSERT_TRUE(aside.executeUpdate("delete from TQM_metadata where key = 'storeOwnerForm'"));
                }
                store()->openSubmitEvent("C1", "Order", "Save");

                c.setCommunityName(std::string("Acme"));
                killAt(step);
                EXPECT_THROW(c.claimStoreForCurrentLogin(), Killed);
                tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
                ASSERT_NO_FATAL_FAILURE(startCutAt(startStep));
                ASSERT_NO_FATAL_FAILURE(startCutAt(""));

                EXPECT_EQ(chooseAs("Acme"), acme);
                EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(acme));
                EXPECT_EQ(unsent(), std::set<std::string>{"B1"});
                EXPECT_EQ(chooseAs("Beta"), beta);
                EXPECT_EQ(store()->storeOwner(), std::optional<std::string>(beta));
                EXPECT_EQ(unsent(), std::set<std::string>{"C1"});
                ASSERT_NO_FATAL_FAILURE(startOverWithAnEmptyStore());
            }
        }
    }
}

}  // namespace

namespace {

// The bound deletes a store set aside with an unsent change and the process
// dies before the host hears of it: the next start, the store opened before
// the controller starts, tells the host, once.
TEST_F(ChangeOfHandsTest, ADeletionOfTheBoundAKillKeptUntoldIsToldAtTheNextStart) {
    fnd::testing::NotificationRecorder discarded(tq::TQMDataManager::kUnsentChangesDiscardedNotification);
    const std::size_t bound = tq::TQMDataManager::kMaxStoresSetAside;
    auto owner = [](std::size_t i) { return "owner-" + std::to_string(i); };
    ASSERT_TRUE(store()->setStoreOwner(owner(0)));
    for (std::size_t i = 0; i <= bound; ++i) {
        store()->openSubmitEvent("C" + std::to_string(i), "Order", "Save");
        if (i == bound)
            tq::TQMDataManager::setOwnerChangeStepHookForTesting([](const std::string& now) {
                if (now == "discarded") throw Killed{now};
            });
        try {
            store()->changeStoreOwner(owner(i), owner(i + 1));
        } catch (const Killed&) {
        }
        std::error_code error;
        fs::last_write_time(store()->storeSetAsidePath(owner(i)),
                            fs::file_time_type::clock::now() - std::chrono::hours(bound + 1 - i), error);
    }
    tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
    EXPECT_FALSE(fs::exists(store()->storeSetAsidePath(owner(0))));
    for (int start = 0; start < 2; ++start) {
        store()->closeDatabase();
        restartController();
        ASSERT_TRUE(store()->openDatabaseWithName("Login"));
        controller().finishInterruptedChangeOfHands();
        fnd::testing::drainMainQueue();
    }
    const auto records = discarded.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].object["owner"], fnd::Value(owner(0)));
    EXPECT_EQ(records[0].object["clientIds"], fnd::Value(fnd::Array{fnd::Value("C0")}));
}

}  // namespace
