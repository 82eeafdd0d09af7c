// Logging in as another user: a role that lists a LoginAs gadget leads to
// the user list of the community, the chosen user goes to the server with
// the device properties or the switch-user request, and the real user still
// authenticates as himself.
#include <algorithm>
#include <chrono>
#include <future>
#include <functional>

#include "LoginFixture.h"
#include "store/TQMZelmoreEvent.h"

namespace {

using logintest::LoginFixture;
namespace fs = std::filesystem;

// A host with the required methods alone, as the first example writes it.
class PlainHost : public tq::TZCZelmoreApplicationDelegate {
  public:
    void authenticateWithMessage(const std::string&, bool, bool, CredentialCallback) override { ++prompts; }
    void registeringWithMessage(const std::string& message, bool, float) override {
        std::lock_guard<std::mutex> lock(mutex);
        heard.push_back(message);
    }
    void updateLoginStatusLabel(const std::string&, bool) override {}
    void selectCommunity() override {}
    void registered() override {}
    std::vector<std::string> heardSoFar() {
        std::lock_guard<std::mutex> lock(mutex);
        return heard;
    }
    std::mutex mutex;
    std::vector<std::string> heard;
    std::atomic<int> prompts{0};
};

class LoginAsTest : public LoginFixture {
  protected:
    std::map<std::string, std::string> bundleDefaults() const override {
        return {{"zelmoreUserName", "boss"}, {"zelmorePassword", "boss-pw"}};
    }

    // The minimal dataset with its community renamed "Acme Corp", the
    // manager "boss" and two sales users.
    std::string datasetFolder() override {
        return minimalDatasetWith(
            [](const fs::path& communities) { fs::rename(communities / "Acme", communities / "Acme Corp"); },
            R"({
  "clientId": "TarvexQuorvelin", "globalCommunity": "system",
  "communities": [{"name": "Acme Corp", "description": "Acme with a blank"}],
  "users": [
    {"userId": "boss", "password": "boss-pw", "firstName": "Bo", "lastName": "Boss",
     "primaryEmail": "boss@example.test", "communities": {"Acme Corp": ["Manager"]}},
    {"userId": "u2", "password": "u2-pw", "firstName": "U", "lastName": "Two",
     "primaryEmail": "u2@example.test", "communities": {"Acme Corp": ["SalesRep"]}},
    {"userId": "u3", "password": "u3-pw", "firstName": "U", "lastName": "Three",
     "primaryEmail": "u3@example.test", "communities": {"Acme Corp": ["SalesRep"]}}],
  "settings": {"manifestPollsBeforeRegistered": 1}
})");
    }

    // Logs boss in and waits for the login-as choice.
    void loginUntilUserChoice(int choice) {
        ASSERT_TRUE(waitFor([&] { return delegate->selectLoginAsUserCalls == choice && stateThreadIdle(); }))
            << ::testing::PrintToString(requestPaths());
    }

    // Boss logs in, logs in as u2 and the device registers.
    void registerAsU2() {
        controller().startWithDelegate(delegate);
        ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(1));
        controller().loginAsUserSelected("u2");
        ASSERT_TRUE(waitFor(
            [&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle(); }));
        registerWithCount(5);
        ASSERT_NO_FATAL_FAILURE(tickUntilRegistered());
    }
};

TEST_F(LoginAsTest, ChosenUsersReachTheServerAndTheRealUserKeepsAuthenticating) {
    controller().startWithDelegate(delegate);
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(1));
    EXPECT_TRUE(controller().userHasLoginAsAbility());
    const auto list = answeredRequest("/tz/api/oauth2/loginAsUsers");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->query, "community=Acme%20Corp");
    EXPECT_EQ(list->queryFields, (syncserver::NameValues{{"community", "Acme Corp"}}));
    EXPECT_EQ(list->status, 200);
    ASSERT_TRUE(controller().loginAsUserList().has_value());

    // First login: the chosen user goes with the device properties.
    controller().loginAsUserSelected("u2");
    ASSERT_TRUE(
        waitFor([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle(); }));
    EXPECT_EQ(lastRequest("/tz/api/oauth2/setProperties")->formField("loginAsUserId"),
              std::optional<std::string>("u2"));
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("u2"));
    EXPECT_EQ(controller().credentialedUserId(), std::optional<std::string>("boss"));
    registerWithCount(5);
    ASSERT_NO_FATAL_FAILURE(tickUntilRegistered());

    // Registered: back to boss, then u3 through the switch-user request.
    controller().switchLoginAsUser();
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(2));
    EXPECT_EQ(countRequests("/tz/api/oauth2/loginAsUsers"), 2u);
    controller().loginAsUserSelected("u3");
    ASSERT_TRUE(
        waitFor([&] { return countRequests("/tz/api/sync/3.1/switchUser") == 1 && stateThreadIdle(); }));
    const auto switched = answeredRequest("/tz/api/sync/3.1/switchUser");
    EXPECT_EQ(switched->formField("userId"), std::optional<std::string>("u3"));
    EXPECT_EQ(switched->status, 200);

    // A logout ends the login as u3: the device is boss's again, and the
    // next person to log in authenticates under the name typed.
    controller().logoutWithMessage(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() == 1; }));
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("boss"));
    EXPECT_FALSE(controller().credentialedUserId().has_value());
    EXPECT_FALSE(controller().authScope().contains("loginAsUserId"));
    delegate->promptsSnapshot().back().callback("u3", "u3-pw");
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/oauth2/token") == 2 && stateThreadIdle(); }));
    const auto token = answeredRequest("/tz/api/oauth2/token");
    EXPECT_EQ(token->formField("username"), std::optional<std::string>("u3"));
    EXPECT_EQ(token->status, 200);
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("u3"));
    EXPECT_FALSE(controller().credentialedUserId().has_value());
}

// A host with the required methods alone, as the first example writes it:
// a user who may log in as another goes on as himself (the choice's first
// row), and the host hears how the login goes.
TEST_F(LoginAsTest, AHostWithoutTheChoiceGoesOnAsTheSignedInUser) {
    const auto host = std::make_shared<PlainHost>();
    controller().startWithDelegate(host);
    ASSERT_TRUE(
        waitFor([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle(); }))
        << ::testing::PrintToString(requestPaths());
    EXPECT_EQ(countRequests("/tz/api/oauth2/loginAsUsers"), 1u);
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("boss"));
    EXPECT_EQ(lastRequest("/tz/api/oauth2/setProperties")->formField("loginAsUserId"),
              std::optional<std::string>("boss"));
    registerWithCount(5);
    ASSERT_NO_FATAL_FAILURE(tickUntilRegistered());
    EXPECT_EQ(host->prompts, 0);
    std::lock_guard<std::mutex> lock(host->mutex);
    EXPECT_NE(std::find(host->heard.begin(), host->heard.end(), "Logging in as boss..."), host->heard.end())
        << ::testing::PrintToString(host->heard);
}

TEST_F(LoginAsTest, AFailedUserListWaitsUntilTheCommunityIsChosenAgain) {
    syncserver::FaultRule broken;
    broken.path = "/tz/api/oauth2/loginAsUsers";
    broken.status = 500;
    server->addFault(broken);
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(
        waitFor([&] { return countRequests("/tz/api/oauth2/loginAsUsers") == 1 && stateThreadIdle(); }));
    EXPECT_FALSE(controller().loginAsUserList().has_value());

    controller().actOnState();
    ASSERT_TRUE(waitFor([&] {
        const auto lines = logs->lines();
        return std::count(lines.begin(), lines.end(),
                          "Still awaiting LoginAs user list... nothing to do...") >= 2;
    }));
    EXPECT_EQ(countRequests("/tz/api/oauth2/loginAsUsers"), 1u);
    EXPECT_EQ(delegate->selectLoginAsUserCalls, 0);

    controller().communitySelected("Acme Corp");
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(1));
    EXPECT_EQ(countRequests("/tz/api/oauth2/loginAsUsers"), 2u);
}

// The same failure through a plain host: its login does not wait in
// silence, the last thing it hears is why.
TEST_F(LoginAsTest, AFailedUserListTellsAPlainHostWhyItsLoginWaits) {
    syncserver::FaultRule broken;
    broken.path = "/tz/api/oauth2/loginAsUsers";
    broken.status = 500;
    server->addFault(broken);
    const auto host = std::make_shared<PlainHost>();
    controller().startWithDelegate(host);
    const std::string why =
        "The list of users to log in as could not be fetched. Choose your community again to try again.";
    EXPECT_TRUE(waitFor([&] {
        const auto heard = host->heardSoFar();
        return !heard.empty() && heard.back() == why;
    })) << ::testing::PrintToString(host->heardSoFar());
    EXPECT_EQ(countRequests("/tz/api/oauth2/loginAsUsers"), 1u);
    EXPECT_EQ(host->prompts, 0);
}

// Boss types his credentials again (a second prompt answered late) while
// his login's user list is still on its way: that answer is his ended
// login's and is dropped. The login his typing began asks for the list
// itself and offers it; it does not wait for the dropped one for ever.
TEST_F(LoginAsTest, AUserListOfAnEndedLoginIsAskedForAgain) {
    constexpr const char* kList = "/tz/api/oauth2/loginAsUsers";
    syncserver::FaultRule stall;
    stall.path = kList;
    stall.action = syncserver::FaultAction::Stall;
    server->addFault(stall);
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return countRequests(kList) == 1; }));
    controller().authenitcateUsername("boss", "boss-pw");
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/oauth2/token") == 2 && controller().tokenValid(); }));
    server->releaseStalls();
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(1));
    EXPECT_EQ(countRequests(kList), 2u);
    ASSERT_TRUE(controller().loginAsUserList().has_value());
}

TEST_F(LoginAsTest, ARefusedSwitchIsShownAndTheUserListOfferedAgain) {
    ASSERT_NO_FATAL_FAILURE(registerAsU2());
    controller().switchLoginAsUser();
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(2));
    syncserver::FaultRule refused;
    refused.path = "/tz/api/sync/3.1/switchUser";
    refused.status = 403;
    refused.body = R"({"error":"forbidden"})";
    server->addFault(refused);

    controller().loginAsUserSelected("u3");
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(3));
    EXPECT_EQ(answeredRequest("/tz/api/sync/3.1/switchUser")->status, 403);
    {
        std::lock_guard<std::mutex> lock(alertMutex);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts.front().title, "Switch User");
        EXPECT_FALSE(alerts.front().message.empty());
    }
    // The device is boss's own again, never u3 on a session the server
    // did not switch.
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("boss"));
    EXPECT_FALSE(controller().credentialedUserId().has_value());
    EXPECT_FALSE(controller().manifestSetupComplete());
    EXPECT_TRUE(controller().tokenValid());
}

// Boss, back as himself, switches to u3 and no answer that says no comes:
// the server may have switched its session. Nothing more goes out in that
// session: the login ends, the next token is a fresh session of boss's own,
// and the user list is offered again. An answer that says no keeps the
// session.
struct SwitchAnswer {
    const char* name;
    syncserver::FaultAction action;
    int status;
    bool known;  // the server's answer says what became of the switch
};

void PrintTo(const SwitchAnswer& answer, std::ostream* os) {
    *os << answer.name;
}

class SwitchAnswerTest : public LoginAsTest, public ::testing::WithParamInterface<SwitchAnswer> {};

TEST_P(SwitchAnswerTest, ASwitchWhoseAnswerIsLostEndsTheSessionItMayHaveSwitched) {
    const SwitchAnswer& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(registerAsU2());
    controller().switchLoginAsUser();
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(2));
    syncserver::FaultRule fault;
    fault.path = "/tz/api/sync/3.1/switchUser";
    fault.action = row.action;
    fault.status = row.status;
    fault.bytes = 1;
    server->addFault(fault);
    const auto tokenBefore = controller().loginToken();
    const std::size_t tokens = countRequests("/tz/api/oauth2/token");

    controller().loginAsUserSelected("u3");
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(3));
    const auto switched = answeredRequest("/tz/api/sync/3.1/switchUser");
    ASSERT_TRUE(switched.has_value());
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("boss"));
    EXPECT_FALSE(controller().credentialedUserId().has_value());
    EXPECT_EQ(countRequests("/tz/api/oauth2/token"), tokens + (row.known ? 0 : 1));
    EXPECT_EQ(controller().loginToken() == tokenBefore, row.known);
    if (!row.known) {
        // The list offered again comes in a new session, boss's own,
        // whatever became of the old one.
        const auto list = lastRequest("/tz/api/oauth2/loginAsUsers");
        ASSERT_TRUE(list.has_value() && list->session.has_value());
        EXPECT_NE(switched->session, list->session);
        const auto session = server->session(*list->session);
        ASSERT_TRUE(session.has_value());
        EXPECT_EQ(session->effectiveUser, "boss");
    }
    std::lock_guard<std::mutex> lock(alertMutex);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().title, "Switch User");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SwitchAnswerTest,
    ::testing::Values(SwitchAnswer{"dropped_after_one_byte", syncserver::FaultAction::DropAfterBytes, 0,
                                   false},
                      SwitchAnswer{"server_error", syncserver::FaultAction::Status, 500, false},
                      SwitchAnswer{"refused", syncserver::FaultAction::Status, 403, true}),
    [](const ::testing::TestParamInfo<SwitchAnswer>& info) { return std::string(info.param.name); });

// Boss acts as u2, whose store holds an unsent change, and the place to set
// it aside is taken: the switch is refused with the reason, and u2's store,
// mark and change stay in use under u2.
// Boss picks u3 and logs out before the state thread has sent the switch
// (held here until he has): no switch goes out for the login that ended,
// under no name, and the next person is asked to log in without a word of it.
TEST_F(LoginAsTest, ASwitchAskedForBeforeALogoutIsNotSentAfterIt) {
    ASSERT_NO_FATAL_FAILURE(registerAsU2());
    controller().switchLoginAsUser();
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(2));
    auto loop = controller().thread()->runLoop();
    ASSERT_TRUE(loop);
    struct Hold {
        std::promise<void> loggedOut;
        ~Hold() { loggedOut.set_value(); }
    };
    auto hold = std::make_unique<Hold>();
    loop->perform([out = hold->loggedOut.get_future().share()] { out.wait_for(std::chrono::seconds(120)); });
    controller().loginAsUserSelected("u3");
    controller().logoutWithMessage(std::nullopt);
    hold.reset();
    ASSERT_TRUE(waitForRunLoop(controller().thread()));
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > 0 && stateThreadIdle(); }));
    EXPECT_EQ(countRequests("/tz/api/sync/3.1/switchUser"), 0u);
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("boss"));
    EXPECT_EQ(controller().credentialedUserId(), std::nullopt);
    std::lock_guard<std::mutex> lock(alertMutex);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(LoginAsTest, ASwitchWhoseStoreCannotBeSetAsideIsRefusedAndKeepsTheStore) {
    ASSERT_NO_FATAL_FAILURE(registerAsU2());
    auto store = tq::TQMDataManager::sharedInstance();
    store->openSubmitEvent("Order-1", "Order", "Save");
    const auto mark = store->storeOwner();
    ASSERT_TRUE(mark.has_value());
    const std::string blocked = store->storeSetAsidePath(*mark);
    fs::create_directories(blocked + "/taken");
    std::ofstream(blocked + "/taken/file") << "x";

    controller().switchLoginAsUser();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(alertMutex);
        return !alerts.empty();
    }));
    {
        std::lock_guard<std::mutex> lock(alertMutex);
        EXPECT_EQ(alerts.front().title, "Switch User");
        EXPECT_NE(alerts.front().message.find("could not be set aside: "), std::string::npos);
    }
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("u2"));
    EXPECT_EQ(controller().credentialedUserId(), std::optional<std::string>("boss"));
    EXPECT_EQ(store->storeOwner(), mark);
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
    EXPECT_TRUE(controller().manifestSetupComplete()) << "u2's sync state stays";
    EXPECT_TRUE(controller().tokenValid());
}

// Boss manages two communities and logs in as someone in each.
class LoginAsTwoCommunitiesTest : public LoginAsTest {
  protected:
    std::string datasetFolder() override { return acmeAndBetaDataset(); }
    // The effective user and community of the newest session.
    std::pair<std::string, std::string> lastSession() {
        std::optional<syncserver::SessionRecord> last;
        for (std::int64_t id = 1; id < 64; ++id)
            if (auto session = server->session(id)) last = session;
        return last ? std::make_pair(last->effectiveUser, last->community) : std::make_pair(std::string(), std::string());
    }
};

TEST_F(LoginAsTwoCommunitiesTest, AnotherCommunityChosenOnTheUserListReachesTheServer) {
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->selectCommunityCalls == 1 && stateThreadIdle(); }));
    controller().communitySelected("Acme");
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(1));
    controller().loginAsUserSelected("alice");
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle(); }));
    registerWithCount(5);
    ASSERT_NO_FATAL_FAILURE(tickUntilRegistered());
    EXPECT_EQ(lastSession(), std::make_pair(std::string("alice"), std::string("Acme")));

    // "Switch User", the community button, Beta, and desk.
    controller().switchLoginAsUser();
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(2));
    controller().communitySelected("Beta");
    ASSERT_NO_FATAL_FAILURE(loginUntilUserChoice(3));
    EXPECT_EQ(lastRequest("/tz/api/oauth2/loginAsUsers")->query, "community=Beta");
    controller().loginAsUserSelected("desk");
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 2 && stateThreadIdle(); }))
        << ::testing::PrintToString(requestPaths());
    const auto properties = lastRequest("/tz/api/oauth2/setProperties");
    EXPECT_EQ(properties->formField("community"), std::optional<std::string>("Beta"));
    EXPECT_EQ(properties->formField("loginAsUserId"), std::optional<std::string>("desk"));
    EXPECT_EQ(answeredRequest("/tz/api/oauth2/setProperties")->status, 200);
    // The server's session is the device's: desk in Beta.
    EXPECT_EQ(lastSession(), std::make_pair(std::string("desk"), std::string("Beta")));
    registerWithCount(5);
    ASSERT_NO_FATAL_FAILURE(tickUntilRegistered());
    EXPECT_EQ(controller().communityName(), std::optional<std::string>("Beta"));
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("desk"));
}

}  // namespace
