// One person's login ends whole before the next one's: the password goes
// only under the name it was typed for, and the web session's cookies end
// with the token.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include "LoginFixture.h"
#include "foundation/Text.h"
#include "net/CookieStore.h"
#include "net/HttpHeaders.h"
#include "zelmore/TZCLoginFence.h"

namespace {

using logintest::LoginFixture;

constexpr const char* kTokenPath = "/tz/api/oauth2/token";

class NextLoginTest : public LoginFixture {
  protected:
    std::string datasetFolder() override { return acmeAndBetaDataset(); }
    void TearDown() override {
        net::CookieStore::shared().resetForTesting();
        LoginFixture::TearDown();
    }

    // The form fields of every token request the server received.
    std::vector<std::pair<std::string, std::string>> sentLogins() const {
        std::vector<std::pair<std::string, std::string>> logins;
        for (const auto& record : server->requests()) {
            if (record.path != kTokenPath) continue;
            std::string user, password;
            for (const auto& [name, value] : record.form) {
                if (name == "username") user = value;
                if (name == "password") password = value;
            }
            logins.emplace_back(user, password);
        }
        return logins;
    }
    static std::optional<std::string> password() { return fnd::SecretStore::shared().get("zelmorePassword"); }

    // Holds the state thread, at the next turn of its run loop, until the
    // hold goes (two minutes at most).
    struct StateThreadHold {
        std::promise<void> released;
        ~StateThreadHold() { released.set_value(); }
    };
    void holdStateThread(std::unique_ptr<StateThreadHold>& hold) {
        auto loop = controller().thread()->runLoop();
        ASSERT_TRUE(loop);
        hold = std::make_unique<StateThreadHold>();
        loop->perform([released = hold->released.get_future().share()] {
            released.wait_for(std::chrono::seconds(120));
        });
    }
};

// Alice logged in with her password; the settings name boss when the app
// starts again: her login ends with her password, and boss is asked for his.
TEST_F(NextLoginTest, AStartUnderAnotherNameEndsThePasswordWithTheLogin) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    controller().stopThreadsForTesting();
    fnd::UserDefaults::standard().setObject("zelmoreUserName", fnd::Value(std::string("boss")));
    restartController();
    delegate = std::make_shared<logintest::RecordingDelegate>();
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > 0 || sentLogins().size() > 1; }));
    ASSERT_TRUE(waitFor([&] { return stateThreadIdle(); }));
    EXPECT_EQ(sentLogins(), (std::vector<std::pair<std::string, std::string>>{{"alice", "alice-pw"}}));
    EXPECT_EQ(password(), std::nullopt);
    EXPECT_EQ(delegate->promptCount(), 1u);
}

// The previous release kept alice's password without the name it was typed
// for, and her token ended without it; the settings then name boss: at the
// next start her password is not sent under his name.
TEST_F(NextLoginTest, APasswordOfThePreviousReleaseStaysWithTheStoresLogin) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    controller().stopThreadsForTesting();
    controller().setLoginToken(std::nullopt);
    auto& defaults = fnd::UserDefaults::standard();
    defaults.removeObjectForKey("zelmorePasswordFor");
    defaults.setObject("zelmoreUserName", fnd::Value(std::string("boss")));
    defaults.synchronize();
    restartController();
    delegate = std::make_shared<logintest::RecordingDelegate>();
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > 0 || sentLogins().size() > 1; }));
    ASSERT_TRUE(waitFor([&] { return stateThreadIdle(); }));
    EXPECT_EQ(sentLogins(), (std::vector<std::pair<std::string, std::string>>{{"alice", "alice-pw"}}));
    EXPECT_EQ(delegate->promptCount(), 1u);
}

// Boss acts as alice. A name typed at the prompt is the next login's name,
// and a reset that keeps the credentials keeps boss's password under his
// own name: no login sends it under another.
TEST_F(NextLoginTest, APasswordGoesOnlyUnderTheNameItWasTypedFor) {
    auto& c = controller();
    const auto bossActsAsAlice = [&c] {
        c.setZelmoreUserName(std::string("alice"));
        c.setCredentialedUserId(std::string("boss"));
        c.setCommunityName(std::string("Acme"));
        ASSERT_TRUE(c.setPersistedString(std::string("boss-pw"), "zelmorePassword"));
        c.setLoginToken(std::nullopt);
    };
    // The names a password login sends: the credentialed user's, else the user's.
    const auto loginNames = [&c] {
        return std::make_pair(c.credentialedUserId(), c.zelmoreUserName());
    };
    ASSERT_NO_FATAL_FAILURE(bossActsAsAlice());
    c.setAppDelegate(delegate);
    fnd::UserDefaults::standard().setBool("noAutoLogin", true);
    c.authenitcateUsername("desk", "desk-pw");
    EXPECT_EQ(loginNames(), std::make_pair(std::optional<std::string>(), std::optional<std::string>("desk")));
    EXPECT_EQ(password(), std::optional<std::string>("desk-pw"));
    // Boss typing his own name goes on acting as alice.
    ASSERT_NO_FATAL_FAILURE(bossActsAsAlice());
    c.authenitcateUsername("BOSS", "boss-pw2");
    EXPECT_EQ(loginNames(),
              std::make_pair(std::optional<std::string>("boss"), std::optional<std::string>("alice")));

    ASSERT_NO_FATAL_FAILURE(bossActsAsAlice());
    delegate->keepCredentials = true;
    c.reset();
    EXPECT_EQ(loginNames(), std::make_pair(std::optional<std::string>(), std::optional<std::string>("boss")));
    EXPECT_EQ(password(), std::optional<std::string>("boss-pw"));
}

// A page of the sync server set a session cookie in alice's login; after
// her logout, boss's token request carries none of it.
TEST_F(NextLoginTest, ALogoutEndsTheWebSessionsCookies) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    net::HttpHeaders page;
    page.set("Set-Cookie", "session=alice-7; Path=/");
    net::CookieStore::shared().storeFromResponse(base + "/tz/web/orders", page);
    ASSERT_EQ(net::CookieStore::shared().cookieHeader(base + kTokenPath), "session=alice-7");

    controller().logoutWithMessage(std::nullopt);
    // The next user types once the logout has run, as at the login prompt.
    ASSERT_TRUE(waitFor([&] { return stateThreadIdle(); }));
    controller().authenitcateUsername("boss", "boss-pw");
    ASSERT_TRUE(waitFor([&] { return sentLogins().size() == 2; }));
    const auto request = answeredRequest(kTokenPath);
    ASSERT_TRUE(request.has_value());
    for (const auto& [name, value] : request->headers)
        if (fnd::text::equalsIgnoringAsciiCase(name, "Cookie")) { EXPECT_EQ(value.find("alice-7"), std::string::npos); }
    EXPECT_EQ(net::CookieStore::shared().cookieHeader(base + kTokenPath), "");
}

// Boss types his credentials around alice's logout, before the state thread
// has taken the logout's step (held here until he has): at once after the
// logout returned, or while it is still under way (its host shows the login
// form when told of the logout, and the logout of a 401 runs on another
// thread than the typing; the logout's own step and the typing's then run
// after both). Either way his credentials go out once, in one token request
// under his name.
enum class Typed { AtOnceAfterTheLogout, DuringTheLogout };

class NextLoginTypingTest : public NextLoginTest, public ::testing::WithParamInterface<Typed> {};

TEST_P(NextLoginTypingTest, CredentialsTypedAroundALogoutGoOutOnce) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    std::unique_ptr<StateThreadHold> hold;
    ASSERT_NO_FATAL_FAILURE(holdStateThread(hold));
    const auto type = [] { controller().authenitcateUsername("boss", "boss-pw"); };
    if (GetParam() == Typed::DuringTheLogout) delegate->onLoggedOut = type;
    controller().logoutWithMessage(std::nullopt);
    delegate->onLoggedOut = nullptr;
    if (GetParam() == Typed::AtOnceAfterTheLogout) type();
    hold.reset();
    ASSERT_TRUE(waitFor([&] { return controller().tokenValid() && stateThreadIdle(); }));
    ASSERT_TRUE(waitForRunLoop(controller().thread()));
    ASSERT_TRUE(waitFor([&] { return stateThreadIdle(); }));
    EXPECT_EQ(sentLogins(),
              (std::vector<std::pair<std::string, std::string>>{{"alice", "alice-pw"}, {"boss", "boss-pw"}}));
}

INSTANTIATE_TEST_SUITE_P(Interleavings, NextLoginTypingTest,
                         ::testing::Values(Typed::AtOnceAfterTheLogout, Typed::DuringTheLogout),
                         [](const ::testing::TestParamInfo<Typed>& info) {
                             return info.param == Typed::AtOnceAfterTheLogout ? std::string("AtOnceAfterTheLogout")
                                                                              : std::string("DuringTheLogout");
                         });

// A refusal of alice's credentials is applied only after her logout and
// boss's login: while his token request waits to go out (the state thread
// held until then), and again once his token came. It ends nothing of his
// login and asks him nothing: his password goes out once, his token stays.
TEST_F(NextLoginTest, ARefusalOfAnEarlierLoginLeavesTheNextOneAlone) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    auto& c = controller();
    const auto alicesLogin = tq::TZCLoginFence::current();
    const auto refuseAlice = [&c, alicesLogin] {
        c.authenticationError("invalid_grant", "Bad user name or password", alicesLogin);
    };
    std::unique_ptr<StateThreadHold> hold;
    ASSERT_NO_FATAL_FAILURE(holdStateThread(hold));
    const std::size_t prompts = delegate->promptCount();
    c.logoutWithMessage(std::nullopt);
    c.authenitcateUsername("boss", "boss-pw");
    refuseAlice();
    hold.reset();
    ASSERT_TRUE(waitFor([&] { return c.tokenValid() && stateThreadIdle(); }));
    ASSERT_TRUE(waitForRunLoop(c.thread()));
    EXPECT_EQ(password(), std::optional<std::string>("boss-pw"));

    const auto token = c.loginToken();
    refuseAlice();
    ASSERT_TRUE(waitForRunLoop(c.thread()));
    ASSERT_TRUE(waitFor([&] { return stateThreadIdle(); }));
    EXPECT_EQ(c.loginToken(), token);
    EXPECT_EQ(c.zelmoreUserName(), std::optional<std::string>("boss"));
    EXPECT_EQ(delegate->promptCount(), prompts);
    EXPECT_EQ(sentLogins(),
              (std::vector<std::pair<std::string, std::string>>{{"alice", "alice-pw"}, {"boss", "boss-pw"}}));
}

// Alice's token ends otherwise than by her logout: the switch to another
// user never answered (a session of unknown user), the login's host refused
// her credentials. The cookies of her web session end with it each time.
TEST_F(NextLoginTest, EveryEndOfTheTokenEndsTheWebSessionsCookies) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    auto& c = controller();
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    const std::vector<std::pair<const char*, std::function<void()>>> ends = {
        {"a switch never answered",
         [&c] { c.switchUserAnswered(tq::SwitchUserAnswer::Unknown, "No answer"); }},
        {"credentials refused", [&c] { c.authenticationError("", "Refused"); }},
    };
    for (const auto& [what, end] : ends) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(waitFor([&] { return stateThreadIdle(); }));
        if (!c.tokenValid()) c.setLoginToken(std::string("alice-token"));
        net::HttpHeaders page;
        page.set("Set-Cookie", "session=alice-7; Path=/; Max-Age=3600");
        net::CookieStore::shared().storeFromResponse(base + "/tz/web/orders", page);
        ASSERT_EQ(net::CookieStore::shared().cookieHeader(base + kTokenPath), "session=alice-7");
        end();
        EXPECT_EQ(net::CookieStore::shared().cookieHeader(base + kTokenPath), "");
    }
}

}  // namespace
