// The one check every request that carries the login token goes through:
// https (or wss) anywhere, plain http or ws only to this device; a refusal is
// logged once per origin and never shows the address's path.
#include <gtest/gtest.h>

#include "core/CredentialPolicy.h"
#include "support/RecordedLog.h"

namespace {

TEST(CredentialPolicyTest, OnlyEncryptedOrLoopbackAddressesMayCarryTheToken) {
    tq::resetCredentialRefusalsForTesting();
    const std::pair<const char*, bool> cases[] = {
        {"https://sync.example.test:8443/tz/api/sync/3.1/getItems", true},
        {"HTTPS://sync.example.test", true},
        {"wss://eu.ws-tqcloud.example:443/1.0/sync.gz/tok", true},
        {"http://127.0.0.1:8080/tz/1/device/command", true},
        {"http://127.0.0.2:8080/tz/api/sync/3.1/getItems", true},
        {"http://localhost:9000/sendLog", true},
        {"http://[::1]:9000/sendLog", true},
        {"ws://127.0.0.1:8080/1.0/sync.gz/tok", true},
        {"http://sync.httpfolks.example:8080/tz/api/data/query", false},
        {"http://dr1.example.com:8443/tz/1/device/command", false},
        {"http://metrics.example.test:9000/sendLog", false},
        {"http://10.0.0.5/sendLog", false},
        {"http://127.0.0.1.example.test/sendLog", false},
        {"ws://sync.wsfolks.example/1.0/sync.gz/tok", false},
        {"ftp://files.example.test/x", false},
        {"/tz/api/relative", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& [address, allowed] : cases) EXPECT_EQ(tq::credentialsMayGoTo(address), allowed) << address;
}

TEST(CredentialPolicyTest, ARefusalIsLoggedOncePerOriginWithoutThePath) {
    tq::resetCredentialRefusalsForTesting();
    tqtest::RecordedLog log(tq::kTQCLogFlagWarning);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(tq::credentialsMayGoTo("ws://relay.example.test:8080/1.0/sync.gz/tok-s3cret"));
        EXPECT_FALSE(tq::credentialsMayGoTo("http://metrics.example.test:9000/sendLog"));
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines, (std::vector<std::string>{"Refusing to send credentials to ws://relay.example.test:8080",
                                               "Refusing to send credentials to http://metrics.example.test:9000"}));
    for (const auto& line : lines) EXPECT_EQ(line.find("tok-s3cret"), std::string::npos);
}

}  // namespace
