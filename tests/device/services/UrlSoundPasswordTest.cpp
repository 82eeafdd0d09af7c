/*
 * Tests three small device services: opening URLs by registered scheme, playing system sounds and
 * asking for a saved login. They are shared or static and keep a record of what was asked of them,
 * so a test resets its service first and then compares that record or the answers.
 */
#include <gtest/gtest.h>

#include "device/PasswordManager.h"
#include "device/SystemSound.h"
#include "device/UrlOpener.h"
#include "foundation/testing/RunLoopTesting.h"

namespace {

// Dereferences the parsed URL without a check, so the text must be one that make accepts;
// "relative/path" is.
fnd::Url url(const char* text) { return *fnd::Url::make(text); }

TEST(UrlOpenerTest, OpensOnlyRegisteredSchemesAndRecordsEveryAttempt) {
    auto& opener = dev::UrlOpener::shared();
    opener.resetForTesting();
    opener.registerScheme("tel");
    opener.registerScheme("FaceTime");

    // Schemes match whatever their case, on either side: "FaceTime" as registered accepts
    // "facetime:", and "tel" accepts "TEL:".
    struct Case {
        const char* url;
        bool expected;
    } cases[] = {
        {"tel:5551234", true}, {"TEL:5551234", true}, {"facetime:someone@example.com", true},
        {"mailto:a@example.com", false}, {"relative/path", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(opener.canOpen(url(c.url)), c.expected);
        EXPECT_EQ(opener.open(url(c.url)), c.expected);
    }
    auto log = opener.opened();
    // Five cases make ten calls but five entries: open is recorded, refused or not, while canOpen
    // leaves no trace.
    ASSERT_EQ(log.size(), std::size(cases));
    EXPECT_EQ(log[0].url, "tel:5551234");
    EXPECT_TRUE(log[0].opened);
    EXPECT_EQ(log[3].url, "mailto:a@example.com");
    EXPECT_FALSE(log[3].opened);

    opener.unregisterScheme("TEL");
    EXPECT_FALSE(opener.canOpen(url("tel:1")));
    opener.resetForTesting();
    EXPECT_TRUE(opener.opened().empty());
}

TEST(SystemSoundTest, RecordsPlaysInOrder) {
    dev::SystemSound::resetForTesting();
    dev::SystemSound::play(dev::SystemSound::kCodeReadSound);
    dev::SystemSound::play(1000);
    EXPECT_EQ(dev::SystemSound::playedForTesting(), (std::vector<int>{1108, 1000}));
}

struct Answer {
    int calls = 0;
    std::optional<dev::Login> login;
    std::optional<fnd::Error> error;
};

// The callback writes into a local by reference, so the queue is drained before the function
// returns.
Answer ask(dev::PasswordManager& manager) {
    Answer answer;
    manager.findLogin(url("https://example.com/login"), nullptr,
                      [&answer](std::optional<dev::Login> login, std::optional<fnd::Error> error) {
                          ++answer.calls;
                          answer.login = login;
                          answer.error = error;
                      });
    EXPECT_EQ(answer.calls, 0) << "the answer comes later, on the main queue";
    fnd::testing::drainMainQueue();
    return answer;
}

TEST(PasswordManagerTest, AnswersAsScriptedOnTheMainQueue) {
    auto& manager = dev::PasswordManager::shared();
    manager.resetForTesting();
    EXPECT_FALSE(manager.isAvailable());

    auto unavailable = ask(manager);
    EXPECT_EQ(unavailable.calls, 1);
    EXPECT_FALSE(unavailable.login);
    ASSERT_TRUE(unavailable.error);
    EXPECT_EQ(unavailable.error->code(), dev::PasswordManager::kErrorUnavailable);

    // Available but with nothing scripted, a request ends as cancelled, which has its own error
    // code apart from unavailable.
    manager.setAvailable(true);
    auto cancelled = ask(manager);
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->code(), dev::PasswordManager::kErrorCancelled);

    manager.scriptLogin({"ann", "s3cret"});
    auto filled = ask(manager);
    EXPECT_EQ(filled.calls, 1);
    EXPECT_FALSE(filled.error);
    ASSERT_TRUE(filled.login);
    EXPECT_EQ(filled.login->username, "ann");
    EXPECT_EQ(filled.login->password, "s3cret");

    // The login scripted earlier is not given again once an error is scripted.
    manager.scriptError(42);
    auto failed = ask(manager);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code(), 42);
    EXPECT_EQ(failed.error->domain(), dev::PasswordManager::kErrorDomain);
    // All four requests count, including the first, which was answered as unavailable.
    EXPECT_EQ(manager.requestsForTesting().size(), 4u);
    manager.resetForTesting();
}

}  // namespace
