/*
 * Drives the shared push service through registration and payload delivery and checks what reaches
 * a recording receiver. The service hands its answers over on the main queue, so a test delivers
 * first, drains that queue and then reads the recorded calls. The fixture resets the service on
 * both sides of a test because its state outlives the fixture.
 */
#include "device/PushService.h"

#include <gtest/gtest.h>

#include "foundation/testing/RunLoopTesting.h"

namespace {

using dev::AppState;
using dev::FetchResult;

// Turns a callback into one string, so that a single vector comparison covers both content and
// order. Completions are stored uncalled, which lets the test choose which payload to answer and
// how often.
struct Receiver : dev::PushReceiver {
    std::vector<std::string> calls;
    std::vector<std::function<void(FetchResult)>> completions;
    void didRegister(const fnd::Data& token) override { calls.push_back("token " + std::to_string(token.size())); }
    void didFailToRegister(const fnd::Error& error) override { calls.push_back("fail " + std::to_string(error.code())); }
    void didReceiveRemoteNotification(const fnd::Value& payload, AppState state,
                                      std::function<void(FetchResult)> completion) override {
        calls.push_back("payload " + payload["aps"]["alert"].stringValue() + " " +
                        std::to_string(static_cast<int>(state)));
        completions.push_back(std::move(completion));
    }
};

class PushServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service_.resetForTesting();
        service_.setReceiver(receiver_);
    }
    void TearDown() override { service_.resetForTesting(); }

    dev::PushService& service_ = dev::PushService::shared();
    std::shared_ptr<Receiver> receiver_ = std::make_shared<Receiver>();
};

TEST_F(PushServiceTest, RegistrationIsAnsweredOnceOnTheMainQueue) {
    service_.registerTypes(dev::PushService::kTypeBadge | dev::PushService::kTypeSound | dev::PushService::kTypeAlert);
    // The three flags combined with "or" give 7.
    EXPECT_EQ(service_.registeredTypes(), 7);
    EXPECT_FALSE(service_.deliverToken({1, 2})) << "nothing asked for a token yet";

    service_.registerForRemoteNotifications();
    EXPECT_TRUE(service_.deliverToken(fnd::Data(32, 0xab)));
    EXPECT_FALSE(service_.failRegistration(fnd::Error("push", 3))) << "already answered";
    // The token was accepted but not yet handed over: the receiver hears of it when the queue is
    // drained.
    EXPECT_TRUE(receiver_->calls.empty());
    fnd::testing::drainMainQueue();

    // The token used up the first request, so a failure is accepted again only after a new one.
    service_.registerForRemoteNotifications();
    EXPECT_TRUE(service_.failRegistration(fnd::Error("push", 3)));
    fnd::testing::drainMainQueue();
    EXPECT_EQ(receiver_->calls, (std::vector<std::string>{"token 32", "fail 3"}));
}

TEST_F(PushServiceTest, PayloadsCarryTheApplicationStateAndRecordTheFetchResult) {
    fnd::Value payload;
    payload.set("aps", fnd::Dictionary{{"alert", "New message"}});
    payload.set("sa", fnd::Array{"a", "b", "c"});
    service_.deliverPayload(payload, AppState::Background);
    service_.deliverPayload(payload, AppState::Active);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(receiver_->calls, (std::vector<std::string>{"payload New message 2", "payload New message 0"}));

    ASSERT_EQ(receiver_->completions.size(), 2u);
    // Only the second payload is answered. The first keeps an empty entry, so the results line up
    // with the payloads in delivery order.
    receiver_->completions[1](FetchResult::NewData);
    receiver_->completions[1](FetchResult::Failed);  // only the first answer counts
    EXPECT_EQ(service_.fetchResultsForTesting(),
              (std::vector<std::optional<FetchResult>>{std::nullopt, FetchResult::NewData}));
}

}  // namespace
