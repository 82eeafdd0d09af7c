// The data manager's authorised request and the export job against the
// loopback server.
#include <gtest/gtest.h>

#include <future>

#include "foundation/Bundle.h"
#include "syncserver/FormFields.h"
#include "zelmore/TQMDataManagerREST.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace logintest {
namespace {

using tq::TQMDataManagerREST;

// What the completion callback was given. A default one has an empty address and no error.
struct Reply {
    fnd::Value body;
    std::string url;
    std::optional<fnd::Error> error;
};

class AuthorisedRequestTest : public SyncedDeviceFixture {
  protected:
    // Runs the main loop until the callback has been heard.
    Reply await(const std::function<void(TQMDataManagerREST::Completion)>& start) {
        // The callback holds shared ownership of the slot and its mutex, because it may still fire
        // after a timed-out wait has returned from here. The mutex covers a callback arriving on
        // another thread while the main loop polls.
        auto reply = std::make_shared<std::optional<Reply>>();
        auto mutex = std::make_shared<std::mutex>();
        start([reply, mutex](const fnd::Value& body, const std::string& url, const std::optional<fnd::Error>& error) {
            std::lock_guard lock(*mutex);
            *reply = Reply{body, url, error};
        });
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard lock(*mutex);
            return reply->has_value();
        }));
        std::lock_guard lock(*mutex);
        // After a timeout the slot is empty and a default Reply is returned. The failed
        // expectation above has already marked the test, so callers need no check of their own.
        return reply->value_or(Reply{});
    }
    // Item type and query are fixed, and the tests compare against these same values. Only the
    // address and the format vary.
    Reply exportTo(const std::optional<std::string>& email, const std::string& format = "CSV") {
        return await([&](TQMDataManagerREST::Completion done) {
            TQMDataManagerREST::requestExportAndEmailForItemType("Order", "SELECT * FROM Acme_main_Order", email, format,
                                                                 std::move(done));
        });
    }
};

TEST_F(AuthorisedRequestTest, TheExportJobIsRecordedForTheUsersOwnAddress) {
    // A fatal failure inside the helper returns only from the helper. The wrapper stops the test
    // as well, so nothing below runs on a device that did not register.
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    const Reply reply = exportTo("alice@example.test");
    EXPECT_FALSE(reply.error);
    EXPECT_EQ(reply.body["status"].stringValue(), "Accepted");
    EXPECT_EQ(reply.url, server->baseUrl() + "/tz/api/batch/export");
    const auto jobs = server->exportJobs();
    ASSERT_EQ(jobs.size(), 1u);
    // A field that was not sent reads as "-", so it shows up as a plain mismatch in the
    // comparisons below.
    const auto field = [&](const char* name) { return syncserver::fieldValue(jobs[0].form, name).value_or("-"); };
    const std::string jobName = field("jobName");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The next line compares the last 14 characters, the length of "_/batch/export", and what lies
    // between is left open.
    EXPECT_EQ(jobName.rfind("alice_", 0), 0u) << jobName;
    EXPECT_EQ(jobName.substr(jobName.size() - 14), "_/batch/export");
    EXPECT_EQ(field("itemType"), "Order");
    EXPECT_EQ(field("sqlQuery"), "SELECT * FROM Acme_main_Order");
    EXPECT_EQ(field("contentType"), "text/plain");
    EXPECT_EQ(field("rowHeader"), "true");

    // Another format sends no content type; "get" sends no form values.
    EXPECT_FALSE(exportTo("alice@example.test", "xml").error);
    // The newest job is the "xml" one. Comparing with nullopt asks for the field to be absent, not
    // merely empty.
    EXPECT_EQ(syncserver::fieldValue(server->exportJobs().back().form, "contentType"), std::nullopt);
    await([&](TQMDataManagerREST::Completion done) {
        // A form value is passed on purpose, so that the empty form seen below shows it was left
        // out. The method is expected at the server as written here, in lower case.
        TQMDataManagerREST::createHTTPRequestForURL(TQMDataManagerREST::apiUrlWithCommand("/batch/export"), "get",
                                                    {{"jobName", fnd::Value("x")}}, 30, std::move(done));
    });
    const auto get = lastRequest("/tz/api/batch/export");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->method, "get");
    EXPECT_TRUE(get->form.empty());
}

TEST_F(AuthorisedRequestTest, ServerRefusalsAreRepliesAndOnlyTransportFailuresAreErrors) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    // A refusal is still a completed exchange: the error stays unset and the reason is in the
    // body. A caller has to look at both to know that an export was accepted.
    const Reply foreign = exportTo("mallory@example.test");
    EXPECT_FALSE(foreign.error);
    EXPECT_EQ(foreign.body["error"].stringValue(), "forbidden_email");
    EXPECT_TRUE(server->exportJobs().empty());

    syncserver::FaultRule drop;
    drop.path = "/tz/api/batch/export";
    drop.action = syncserver::FaultAction::Drop;
    drop.times = -1;  // a re-sent request is dropped too
    server->addFault(drop);
    const Reply dropped = exportTo("alice@example.test");
    // With the connection dropped there is no answer to pass on, so the error is set and the body
    // is nil.
    EXPECT_TRUE(dropped.error);
    EXPECT_TRUE(dropped.body.isNil());
}

TEST_F(AuthorisedRequestTest, WithoutAServerNothingIsSentAndTheCallbackHearsUnreachable) {
    // The bundle and the stored defaults are taken away first, and the controller is reset after
    // them so that it does not go on with values it already held. The assertion that follows
    // confirms that no address can be built any more.
    fnd::Bundle::setMain(nullptr);
    fnd::UserDefaults::resetForTesting((dir / "empty.defaults").string());
    controller().resetForTesting();
    ASSERT_FALSE(TQMDataManagerREST::apiUrlWithCommand("/batch/export"));
    // Registration has already left requests in the record. Clearing them makes the final check
    // speak for this export alone, and as the server is still running, an empty record means that
    // the client sent nothing.
    server->clearRequests();
    const Reply reply = exportTo("alice@example.test");
    // The callback has to be called even though no request goes out, or the wait would time out.
    // The assertion also guards the dereferences below.
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->domain(), "Zelmore");
    EXPECT_EQ(reply.error->code(), 901);
    EXPECT_EQ(reply.error->localizedDescription(), "Server is currently unreachable.  Please try again later.");
    EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace logintest
