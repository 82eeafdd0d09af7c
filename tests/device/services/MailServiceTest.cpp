/*
 * Checks that a mail is refused and leaves the outbox empty until sending is switched on, and that
 * the accepted mail then arrives there with its attachment bytes unchanged.
 */
#include "device/MailService.h"

#include <gtest/gtest.h>

namespace {

TEST(MailServiceTest, SentMailsGoToTheOutboxOnlyWithAnAccount) {
    auto& service = dev::MailService::shared();
    service.resetForTesting();
    dev::Mail mail;
    mail.subject = "Error log";
    mail.toRecipients = {"support@example.com"};
    mail.body = "<p>See attached</p>";
    mail.isHTML = true;
    mail.attachments.push_back({{0x1f, 0x8b}, "application/gzip", "errorLog.gz"});

    // A reset leaves the service without an account, so the refusal is checked before setCanSend.
    EXPECT_FALSE(service.canSendMail());
    EXPECT_FALSE(service.send(mail));
    EXPECT_TRUE(service.outbox().empty());

    service.setCanSend(true);
    ASSERT_TRUE(service.send(mail));
    auto outbox = service.outbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].subject, "Error log");
    EXPECT_EQ(outbox[0].toRecipients, std::vector<std::string>{"support@example.com"});
    EXPECT_TRUE(outbox[0].isHTML);
    ASSERT_EQ(outbox[0].attachments.size(), 1u);
    EXPECT_EQ(outbox[0].attachments[0].fileName, "errorLog.gz");
    EXPECT_EQ(outbox[0].attachments[0].data, (fnd::Data{0x1f, 0x8b}));
    // The service is shared, so its account and outbox would otherwise reach later tests.
    service.resetForTesting();
}

}  // namespace
