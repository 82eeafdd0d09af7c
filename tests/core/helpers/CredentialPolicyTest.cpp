// The one check every request that may carry the login token or the
// password goes through: an origin the configuration names (the sync
// server, its further addresses, the authentication server, the allowed
// hosts) by scheme, host and port, over https (or wss) or in clear only to
// this device; a refusal is logged once per origin and never shows the
// address's path.
#include <gtest/gtest.h>

#include "core/CredentialPolicy.h"
#include "foundation/UserDefaults.h"
#include "support/RecordedLog.h"
#include "support/TempDir.h"

namespace {

class CredentialPolicyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tq::resetCredentialRefusalsForTesting();
        fnd::UserDefaults::resetForTesting(dir.file("policy.defaults"));
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("sync.example.test"));
        defaults.setObject("zelmoreServerPort", fnd::Value("8443"));
        defaults.setObject("authenticationServerUrl", fnd::Value("https://auth.example.test/login"));
        defaults.setObject("workflowAllowedHosts",
                           fnd::Value(fnd::Array{fnd::Value("apps.example.test"), fnd::Value("127.0.0.1:8080"),
                                                 fnd::Value("http://localhost:9000")}));
        tq::setSyncServerAddressesSource([] {
            return std::vector<std::string>{"https://dr1.example.com:8443", "wss://eu.ws-tqcloud.example:443"};
        });
    }
    void TearDown() override { tq::setSyncServerAddressesSource(nullptr); }
    tqtest::TempDir dir{"credpolicy"};
};

TEST_F(CredentialPolicyTest, OnlyTheConfiguredOriginsOverEncryptionOrLoopbackMayCarryTheToken) {
    const std::pair<const char*, bool> cases[] = {
        // The configured server: https unless written otherwise, at its port.
        {"https://sync.example.test:8443/tz/api/sync/3.1/getItems", true},
        {"HTTPS://SYNC.example.test:8443", true},
        {"wss://sync.example.test:8443/1.0/sync.gz/tok", true},
        {"https://sync.example.test/tz/api", false},
        {"https://sync.example.test:9443/tz/api", false},
        {"http://sync.example.test:8443/tz/api", false},
        {"https://evil.sync.example.test:8443/tz/api", false},
        // The further addresses of the sync server.
        {"https://dr1.example.com:8443/tz/1/device/command", true},
        {"wss://eu.ws-tqcloud.example/1.0/sync.gz/tok", true},
        {"http://dr1.example.com:8443/tz/1/device/command", false},
        // The authentication server, at the default port of its scheme.
        {"https://auth.example.test/password", true},
        {"https://auth.example.test:444/password", false},
        // Allowed hosts: a bare host at the scheme's default port, a port, a scheme.
        {"https://apps.example.test/workflow", true},
        {"https://apps.example.test:8443/workflow", false},
        {"http://apps.example.test/workflow", false},
        {"http://127.0.0.1:8080/tz/1/device/command", true},
        {"ws://127.0.0.1:8080/1.0/sync.gz/tok", true},
        {"http://127.0.0.1:8081/tz/1/device/command", false},
        {"http://localhost:9000/sendLog", true},
        {"https://localhost:9000/sendLog", false},
        // Anything else.
        {"https://other.example.test/x", false},
        {"http://127.0.0.2:8080/x", false},
        {"http://[::1]:9000/sendLog", false},
        {"ftp://sync.example.test:8443/x", false},
        {"/tz/api/relative", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& [address, allowed] : cases) EXPECT_EQ(tq::credentialsMayGoTo(address), allowed) << address;
}

TEST_F(CredentialPolicyTest, NothingGoesInClearOffThisDeviceEvenToAConfiguredHost) {
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject("zelmoreServerHost", fnd::Value("http://sync.httpfolks.example"));
    defaults.setObject("zelmoreServerPort", fnd::Value(8080));
    defaults.setObject("workflowAllowedHosts", fnd::Value(fnd::Array{fnd::Value("http://10.0.0.5")}));
    EXPECT_FALSE(tq::credentialsMayGoTo("http://sync.httpfolks.example:8080/tz/api/data/query"));
    EXPECT_FALSE(tq::credentialsMayGoTo("ws://sync.httpfolks.example:8080/1.0/sync.gz/tok"));
    EXPECT_FALSE(tq::credentialsMayGoTo("http://10.0.0.5/sendLog"));
    // The loopback server of the tests, configured in clear, may.
    defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
    EXPECT_TRUE(tq::credentialsMayGoTo("http://127.0.0.1:8080/tz/api/data/query"));
    EXPECT_FALSE(tq::credentialsMayGoTo("https://127.0.0.1:8080/tz/api/data/query"));
}

TEST_F(CredentialPolicyTest, ARefusalIsLoggedOncePerOriginWithoutThePath) {
    tqtest::RecordedLog log(tq::kTQCLogFlagWarning);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(tq::credentialsMayGoTo("ws://relay.example.test:8080/1.0/sync.gz/tok-s3cret"));
        EXPECT_FALSE(tq::credentialsMayGoTo("https://metrics.example.test:9000/sendLog"));
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines, (std::vector<std::string>{"Refusing to send credentials to ws://relay.example.test:8080",
                                               "Refusing to send credentials to https://metrics.example.test:9000"}));
    for (const auto& line : lines) EXPECT_EQ(line.find("tok-s3cret"), std::string::npos);
}

}  // namespace
