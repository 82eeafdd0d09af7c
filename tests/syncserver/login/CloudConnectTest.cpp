// The Office 365 connection endpoints against the "minimal" dataset: an
// authorization code for the session's effective user, the cloud-connect page
// naming it, the token grant that redeems it once, and the account page.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "foundation/ManualClock.h"
#include "foundation/PercentEncoding.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestHttp.h"

namespace syncserver {
namespace {

// Passed to percentEscape for values placed in a query. The redirect address used below has a
// query of its own: if its "&" were left as it is, redirect_uri would end at "a=1" and "b=2" would
// become a separate parameter.
constexpr std::string_view kQueryValue = "!*'();:@&=+$,/?%#[]";

// Each test gets its own server, whose clock the test moves by hand. The helpers cover the life of
// a code: code() obtains one, page() shows it and redeem() trades it for a token.
class CloudConnectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SyncServerOptions options;
        options.datasetFolder = testing::fixtureDataset("minimal");
        options.seed = 11;
        // Server and fixture hold the same clock object, so advance() in a test takes effect in
        // the running server at once.
        options.clock = clock;
        server = std::make_unique<SyncServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
    }
    // A helper that returns a value cannot use ASSERT, so a failed request is only recorded here.
    // The caller has to check that the code is not empty.
    std::string code(const std::string& token) {
        const auto answer = testing::formPost(server->port(), "/tz/api/oauth2/authorizationCodeForToken", "", token);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return fnd::Json::parse(answer.body)["authorization_code"].stringValue();
    }
    // The code is form-encoded because it becomes part of a form body, where characters such as
    // "+" or "&" have a meaning of their own.
    testing::TestResponse redeem(const std::string& code) {
        return testing::formPost(server->port(), "/tz/api/oauth2/token",
                                 "client_id=TarvexQuorvelin&grant_type=authorization_code&code=" +
                                     fnd::urlEncodeForm(code));
    }
    testing::TestResponse page(const std::string& code) {
        return testing::request(server->port(), "GET",
                                "/ext/cloudConnect?code=" + fnd::percentEscape(code, kQueryValue) + "&redirect_uri=" +
                                    fnd::percentEscape("https://r.example/back?a=1&b=2", kQueryValue));
    }

    std::shared_ptr<fnd::ManualClock> clock = std::make_shared<fnd::ManualClock>(fnd::Date(1'800'000'000));
    std::unique_ptr<SyncServer> server;
};

// Follows one code through its life, then lets a second one grow too old. The order matters: the
// page must come before the redeeming, since a spent code is no longer shown.
TEST_F(CloudConnectTest, ACodeNamesItsUserAndIsRedeemedOnce) {
    const auto login = testing::tokenRequest(server->port(), "alice", "alice-pw");
    const std::string token = fnd::Json::parse(login.body)["access_token"].stringValue();
    EXPECT_EQ(testing::formPost(server->port(), "/tz/api/oauth2/authorizationCodeForToken", "").status, 401);

    const std::string issued = code(token);
    ASSERT_FALSE(issued.empty());
    const auto shown = page(issued);
    EXPECT_EQ(shown.status, 200);
    EXPECT_NE(shown.body.find("for alice"), std::string::npos);
    // The address comes back whole, so the query was decoded properly, and its "&" is written as
    // "&amp;" because it now stands in HTML.
    EXPECT_NE(shown.body.find("https://r.example/back?a=1&amp;b=2"), std::string::npos);
    // Showing the page must not use up the code, or the redeeming that follows would fail.
    EXPECT_TRUE(server->authorizationCodeLive(issued));

    const auto redeemed = redeem(issued);
    ASSERT_EQ(redeemed.status, 200) << redeemed.body;
    // The redeeming was the last request, so its record leads to the session it opened. That
    // session must belong to the user who asked for the code.
    const auto session = server->session(*server->requests().back().session);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->effectiveUser, "alice");
    EXPECT_NE(redeem(issued).status, 200) << "single use";
    EXPECT_EQ(page(issued).status, 400);
    EXPECT_EQ(page("unknown").status, 400);

    // A new code that has not been redeemed, so its age is the only thing that can get it refused.
    const std::string late = code(token);
    clock->advance(61);
    EXPECT_NE(redeem(late).status, 200) << "expired";
}

// The posted body is kept exactly as sent: "%3A" stays encoded and is not turned into ":".
TEST_F(CloudConnectTest, TheAccountPageRecordsWhatWasPosted) {
    EXPECT_EQ(testing::formPost(server->port(), "/auth/password", "callbackUrl=h%3A1").status, 200);
    EXPECT_EQ(server->passwordPageBodies(), std::vector<std::string>{"callbackUrl=h%3A1"});
}

}  // namespace
}  // namespace syncserver
