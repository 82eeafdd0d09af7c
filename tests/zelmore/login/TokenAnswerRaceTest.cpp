// A logout racing a token answer: the answer is applied on the state thread
// while the user logs out on another. Whichever comes first, once the
// logout has returned the device holds neither the password nor a token.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "LoginFixture.h"
#include "zelmore/TZCLoginFence.h"

namespace {

using logintest::LoginFixture;

// Holds the first thread that reaches it until the test lets it go.
struct TokenAnswerGate {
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

class TokenAnswerRaceTest : public LoginFixture {
  protected:
    void TearDown() override {
        tq::TQMDataManager::setOwnerChangeStepHookForTesting(nullptr);
        LoginFixture::TearDown();
    }
    // alice has typed her credentials and waits for her token; the store in
    // place is `owner`'s.
    void aliceWaitsForHerToken(const char* owner) {
        auto& c = controller();
        c.setCommunityName(std::string("Acme"));
        c.setZelmoreUserName(std::string(owner));
        ASSERT_TRUE(tq::TQMDataManager::sharedInstance()->setStoreOwner(
            tq::TZCSyncController::identityText(c.currentIdentity())));
        c.setZelmoreUserName(std::string("alice"));
        ASSERT_TRUE(c.setPersistedString(std::string("alice-pw"), "zelmorePassword"));
        c.setLoginToken(std::nullopt);
    }
    static std::optional<std::string> secret(const char* key) { return fnd::SecretStore::shared().get(key); }
    // Holds the answer's thread (any thread but the test's) at `step`.
    void holdAnswerAt(const std::string& step, TokenAnswerGate& gate) {
        const auto testThread = std::this_thread::get_id();
        tq::TQMDataManager::setOwnerChangeStepHookForTesting([step, testThread, &gate](const std::string& now) {
            if (now == step && std::this_thread::get_id() != testThread) gate.hold();
        });
    }
};

// Held at the end of its store claim (boss's store goes, alice's comes),
// the answer finds the login ended by the logout: it writes nothing.
TEST_F(TokenAnswerRaceTest, AnAnswerHeldInItsClaimOverALogoutIsDropped) {
    ASSERT_NO_FATAL_FAILURE(aliceWaitsForHerToken("boss"));
    const auto generation = tq::TZCLoginFence::current();
    TokenAnswerGate gate;
    holdAnswerAt("moved", gate);
    std::thread answer([generation] { controller().authenticationSuccessToken(std::string("token-2"), generation); });
    ASSERT_TRUE(gate.waitUntilHeld());
    controller().logoutWithMessage(std::nullopt);
    gate.release();
    answer.join();
    EXPECT_FALSE(secret("zelmoreLoginToken"));
    EXPECT_FALSE(secret("zelmorePassword"));
    EXPECT_FALSE(secret("zelmoreLoginState"));
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("alice"));
    // An answer that arrives after the logout is dropped at once.
    controller().authenticationSuccessToken(std::string("token-3"), generation);
    EXPECT_FALSE(secret("zelmoreLoginToken"));
}

// Held in its claim, the answer of alice's login finds another login typed
// meanwhile (bob, with a password that happens to equal hers): the answer
// is alice's session, so it is dropped, never held under bob's names.
TEST_F(TokenAnswerRaceTest, AnAnswerHeldInItsClaimOverAnotherTypedLoginIsDropped) {
    ASSERT_NO_FATAL_FAILURE(aliceWaitsForHerToken("boss"));
    const auto generation = tq::TZCLoginFence::current();
    TokenAnswerGate gate;
    holdAnswerAt("moved", gate);
    std::thread answer([generation] { controller().authenticationSuccessToken(std::string("token-2"), generation); });
    ASSERT_TRUE(gate.waitUntilHeld());
    controller().authenitcateUsername("bob", "alice-pw");
    gate.release();
    answer.join();
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("bob"));
    EXPECT_FALSE(secret("zelmoreLoginToken"));
}

// Held between its read of the login state and its write, the answer holds
// the state: the logout waits for it and then ends its login.
TEST_F(TokenAnswerRaceTest, ALogoutWaitsForAnAnswerBetweenItsReadAndItsWrite) {
    ASSERT_NO_FATAL_FAILURE(aliceWaitsForHerToken("alice"));
    const auto generation = tq::TZCLoginFence::current();
    TokenAnswerGate gate;
    holdAnswerAt("loginStateWriting", gate);
    std::thread answer([generation] { controller().authenticationSuccessToken(std::string("token-2"), generation); });
    ASSERT_TRUE(gate.waitUntilHeld());
    std::atomic<bool> loggedOut{false};
    std::thread logout([&loggedOut] {
        controller().logoutWithMessage(std::nullopt);
        loggedOut = true;
    });
    // A logout that did not wait would finish meanwhile; this one may not.
    EXPECT_FALSE(fnd::testing::runUntil([&] { return loggedOut.load(); }, 1));
    gate.release();
    answer.join();
    logout.join();
    EXPECT_FALSE(secret("zelmoreLoginToken"));
    EXPECT_FALSE(secret("zelmorePassword"));
    EXPECT_FALSE(secret("zelmoreLoginState"));
}

// The two calls unheld on two threads, many times: after both have
// returned no round leaves the password or a token.
TEST_F(TokenAnswerRaceTest, ManyUnheldRoundsNeverLeaveTheCredentials) {
    constexpr int kRounds = 200;
    int survived = 0;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_NO_FATAL_FAILURE(aliceWaitsForHerToken("alice"));
        const auto generation = tq::TZCLoginFence::current();
        std::atomic<bool> go{false};
        std::thread answer([&go, generation, round] {
            while (!go) std::this_thread::yield();
            controller().authenticationSuccessToken("token-" + std::to_string(round), generation);
        });
        std::thread logout([&go] {
            while (!go) std::this_thread::yield();
            controller().logoutWithMessage(std::nullopt);
        });
        go = true;
        answer.join();
        logout.join();
        if (secret("zelmoreLoginToken") || secret("zelmorePassword")) ++survived;
    }
    EXPECT_EQ(survived, 0) << "of " << kRounds << " rounds";
}

}  // namespace
