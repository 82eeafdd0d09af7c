// The login over HTTPS: the sync server behind a TLS front whose certificate
// a test CA signed. Trusting that CA, the device logs in; without it the
// token request fails as a transport failure and nothing reaches the server.
#include "LoginFixture.h"
#include "net/HttpClient.h"
#include "net/HttpRequest.h"
#include "support/LoopbackServer.h"
#include "support/TestCa.h"

namespace {

using logintest::LoginFixture;

class TlsLoginTest : public LoginFixture {
  protected:
    void SetUp() override {
        LoginFixture::SetUp();
        if (HasFatalFailure()) return;
        certs = nettest::makeTestCertificates(folder.path(), "tqkit login test CA");
        front = std::make_unique<nettest::LoopbackServer>(
            [this](const nettest::RecordedRequest& request) { return forward(request); }, &certs);
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("https://127.0.0.1"));
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(front->port())));
        restartController();
    }
    void TearDown() override {
        LoginFixture::TearDown();
        front.reset();
        net::HttpClient::shared().resetForTesting();
    }

    // Hands a request the front received to the sync server over plain
    // HTTP, and its answer back.
    nettest::Reply forward(const nettest::RecordedRequest& request) {
        auto plain = net::HttpRequest::create(server->baseUrl() + request.target, request.method);
        for (const char* name : {"Authorization", "Content-Type", "User-Agent"})
            if (const auto value = request.header(name); !value.empty()) plain->setHeader(name, value);
        if (!request.body.empty()) plain->setJsonBody(fnd::Data(request.body.begin(), request.body.end()));
        const auto result = plain->startSync();
        nettest::Reply reply;
        if (!result.response) {
            reply.status = 502;
            reply.chunks = {""};
            return reply;
        }
        reply.status = result.response->status;
        reply.headers = {{"Content-Type", "application/json"}};
        reply.chunks = {result.response->text()};
        return reply;
    }

    nettest::TempFolder folder;
    nettest::TestCertificates certs;
    std::unique_ptr<nettest::LoopbackServer> front;
};

TEST_F(TlsLoginTest, TrustingTheTestCaTheDeviceLogsIn) {
    net::HttpClient::shared().addTrustedCaFile(certs.caPemPath);
    ASSERT_EQ(controller().urlBase(),
              std::optional<std::string>("https://127.0.0.1:" + std::to_string(front->port())));
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    EXPECT_TRUE(controller().tokenValid());
    EXPECT_EQ(front->requestCount(), 4u);  // token, tokenInfo, setProperties, setupManifest
    EXPECT_EQ(delegate->promptCount(), 0u);
}

TEST_F(TlsLoginTest, AnUntrustedCertificateIsATransportFailure) {
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() >= 1 && stateThreadIdle(); }));
    EXPECT_EQ(front->requestCount(), 0u);
    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(controller().loginToken().has_value());
    EXPECT_EQ(controller().networkFailureCount(), 1);
    // No HTTP answer: no 401 log-out, one prompt with the transport's reason.
    EXPECT_EQ(delegate->loggedOutCalls, 0);
    const std::string reason = delegate->promptsSnapshot().front().message;
    EXPECT_NE(reason.find("certificate"), std::string::npos) << reason;
    EXPECT_TRUE(delegate->promptsSnapshot().front().userEditable);
}

}  // namespace
