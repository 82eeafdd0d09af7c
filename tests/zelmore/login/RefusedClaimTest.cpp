// A store that cannot change hands refuses a login or a choice. The refusal
// is written under the login state's lock, and the next step (which may ask
// the host for credentials and wait on its main queue) runs after it; a
// refusal whose login ended during its claim writes nothing back.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "LoginFixture.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Thread.h"
#include "zelmore/TZCLoginFence.h"

namespace {

using logintest::LoginFixture;
namespace fs = std::filesystem;

// Asked for credentials off the main thread, it waits for the main queue,
// as a host that shows its prompt there may (the delegate may be called on
// any thread). The wait is bounded: a deadlock shows as a time-out.
class MainQueueWaitingDelegate : public logintest::RecordingDelegate {
  public:
    void authenticateWithMessage(const std::string& message, bool userEditable, bool passcode,
                                 CredentialCallback callback) override {
        RecordingDelegate::authenticateWithMessage(message, userEditable, passcode, std::move(callback));
        if (fnd::Thread::isMainThread()) return;
        ++waiting;
        auto reached = std::make_shared<std::atomic<bool>>(false);
        fnd::DispatchQueue::main()->async([reached] { *reached = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!*reached && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!*reached) ++timedOut;
        --waiting;
    }
    std::atomic<int> waiting{0}, timedOut{0};
};

// Holds the first claim step `step` reached off the test's thread until
// the test lets it go.
struct ClaimGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    void hold() {
        std::unique_lock lock(mutex);
        if (held) return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    bool waitUntilHeld() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(120), [this] { return held; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

class RefusedClaimTest : public LoginFixture {
  protected:
    void TearDown() override {
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
        LoginFixture::TearDown();
    }
    static std::shared_ptr<tq::TQMDataManager> store() { return tq::TQMDataManager::sharedInstance(); }
    static std::optional<std::string> secret(const char* key) { return fnd::SecretStore::shared().get(key); }

    // The names in force, with a token, and the store marked as theirs.
    void actAs(const char* user, const char* credentialed, const char* community, bool tokenScopeSent) {
        auto& c = controller();
        c.setZelmoreUserName(std::string(user));
        c.setCredentialedUserId(credentialed ? std::optional<std::string>(credentialed) : std::nullopt);
        c.setCommunityName(std::string(community));
        c.setLoginToken(std::string("token-1"));
        c.setTokenScopeIsSent(tokenScopeSent);
        ASSERT_TRUE(store()->setStoreOwner(tq::TZCSyncController::identityText(c.currentIdentity())));
    }

    // The refused claim may leave the store set aside where nothing could
    // open in its place: the next row starts from an empty store.
    void startOverWithAnEmptyStore() {
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
        const std::string path = store()->databasePath(), folder = store()->storesSetAsideFolder();
        store()->closeDatabase();
        fs::remove_all(path);
        tq::TQMDataManager::removeStoreFilesAt(path);
        fs::remove_all(folder);
        ASSERT_TRUE(store()->openDatabaseWithName("Login"));
    }

    // Every claim made off the test's thread is refused: at its set-aside a
    // folder stands where the next store goes. With a gate, the claim is
    // held once it is recorded.
    void refuseClaimsOffThisThread(ClaimGate* gate) {
        const auto testThread = std::this_thread::get_id();
        tq::TQMDataManager::setOwnerChangeStepHookForTesting([testThread, gate](const std::string& step) {
            if (std::this_thread::get_id() == testThread) return;
            if (step == "recorded" && gate) gate->hold();
            if (step == "setAside") fs::create_directories(store()->databasePath() + "/blocked");
        });
    }
};

// The refusal asks the host for credentials, and the host waits for its
// main queue, where the user taps Log out: the logout does not wait for the
// refusal, and the host's wait ends.
TEST_F(RefusedClaimTest, ALogoutOnTheMainThreadGoesOnWhileARefusalAsksTheHost) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::function<void()> answer;
    };
    const std::vector<Case> cases{
        {"a token answer for alice over boss's store",
         [this] {
             ASSERT_NO_FATAL_FAILURE(actAs("boss", nullptr, "Acme", true));
             controller().setZelmoreUserName(std::string("alice"));
             ASSERT_TRUE(controller().setPersistedString(std::string("alice-pw"), "zelmorePassword"));
             controller().setLoginToken(std::nullopt);
         },
         [] { controller().authenticationSuccessToken(std::string("token-2"), tq::TZCLoginFence::current()); }},
        {"a switch to alice accepted",
         [this] {
             ASSERT_NO_FATAL_FAILURE(actAs("boss", nullptr, "Acme", true));
             controller().setZelmoreUserName(std::string("alice"));
             controller().setCredentialedUserId(std::string("boss"));
         },
         [] { controller().switchUserAnswered(tq::SwitchUserAnswer::Accepted, ""); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto waiting = std::make_shared<MainQueueWaitingDelegate>();
        controller().setAppDelegate(waiting);
        ASSERT_NO_FATAL_FAILURE(row.setUp());
        refuseClaimsOffThisThread(nullptr);
        std::thread answer(row.answer);
        ASSERT_TRUE(waitFor([&] { return waiting->waiting.load() > 0; }));
        controller().logoutWithMessage(std::nullopt);
        // The host's main queue turns again once the logout has returned.
        EXPECT_TRUE(waitFor([&] { return waiting->waiting.load() == 0; }));
        answer.join();
        EXPECT_EQ(waiting->timedOut.load(), 0) << "the host waited for a main thread that waited for the lock";
        EXPECT_FALSE(secret("zelmoreLoginToken"));
        EXPECT_FALSE(secret("zelmorePassword"));

        ASSERT_NO_FATAL_FAILURE(startOverWithAnEmptyStore());
        controller().setAppDelegate(delegate);
    }
}

// A choice is refused after a logout ran during its claim and the next
// person typed a name: nothing read before the logout comes back, and the
// next login goes under the name typed with its password.
TEST_F(RefusedClaimTest, ARefusalAfterALogoutDuringItsClaimWritesNothingBack) {
    struct Case {
        const char* name;
        const char *user, *credentialed;
        bool tokenScopeSent;
        std::function<void()> choose;
    };
    const std::vector<Case> cases{
        {"another community", "alice", "boss", true, [] { controller().communitySelected("Beta"); }},
        {"a login-as user", "boss", nullptr, false, [] { controller().loginAsUserSelected("alice"); }},
        {"the end of a login-as", "alice", "boss", true, [] { controller().switchLoginAsUser(); }},
    };
    controller().setAppDelegate(delegate);
    fnd::UserDefaults::standard().setBool("noAutoLogin", true);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(actAs(row.user, row.credentialed, "Acme", row.tokenScopeSent));
        ASSERT_TRUE(controller().setPersistedString(std::string("boss-pw"), "zelmorePassword"));
        ClaimGate gate;
        refuseClaimsOffThisThread(&gate);
        std::thread choice(row.choose);
        ASSERT_TRUE(gate.waitUntilHeld());
        controller().logoutWithMessage(std::nullopt);
        controller().authenitcateUsername("desk", "desk-pw");
        gate.release();
        choice.join();

        auto& c = controller();
        EXPECT_EQ(c.zelmoreUserName(), std::optional<std::string>("desk"));
        EXPECT_EQ(c.credentialedUserId(), std::nullopt);
        EXPECT_EQ(secret("zelmorePassword"), std::optional<std::string>("desk-pw"));
        EXPECT_FALSE(secret("zelmoreLoginToken"));

        ASSERT_NO_FATAL_FAILURE(startOverWithAnEmptyStore());
    }
}

// A Switch User answer arrived under boss's login as alice; before it was
// applied, boss logged out and desk typed her name (a 401 of the same
// request logs out just so). The answer writes nothing, starts no change of
// hands and shows desk no alert of boss's switch. (No claim runs before a
// refused or unknown answer's write, so the claim gate above cannot hold
// one: the answer's login generation stands for its arrival.)
TEST_F(RefusedClaimTest, ASwitchAnswerAppliedAfterALogoutWritesNothingBack) {
    controller().setAppDelegate(delegate);
    fnd::UserDefaults::standard().setBool("noAutoLogin", true);
    const std::vector<std::pair<const char*, tq::SwitchUserAnswer>> answers{
        {"refused", tq::SwitchUserAnswer::Refused},
        {"unknown", tq::SwitchUserAnswer::Unknown},
        {"accepted", tq::SwitchUserAnswer::Accepted},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(actAs("alice", "boss", "Acme", true));
        ASSERT_TRUE(controller().setPersistedString(std::string("boss-pw"), "zelmorePassword"));
        const auto arrivedUnder = tq::TZCLoginFence::current();
        controller().logoutWithMessage(std::nullopt);
        controller().authenitcateUsername("desk", "desk-pw");
        const auto desksLogin = tq::TZCLoginFence::current();
        {
            std::lock_guard<std::mutex> lock(alertMutex);
            alerts.clear();
        }
        controller().switchUserAnswered(answer, "Not allowed", arrivedUnder);

        auto& c = controller();
        EXPECT_EQ(c.zelmoreUserName(), std::optional<std::string>("desk"));
        EXPECT_EQ(c.credentialedUserId(), std::nullopt);
        EXPECT_EQ(secret("zelmorePassword"), std::optional<std::string>("desk-pw"));
        EXPECT_EQ(tq::TZCLoginFence::current(), desksLogin) << "a request desk started would be dropped";
        std::lock_guard<std::mutex> lock(alertMutex);
        EXPECT_TRUE(alerts.empty());
    }
}

}  // namespace
