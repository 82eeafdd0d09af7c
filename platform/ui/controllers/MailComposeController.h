#pragma once
// The screen in which the user writes a mail prepared by the caller. Nothing
// leaves the machine: a sent mail goes into dev::MailService's outbox. A test
// (or the demo) finishes for the user with ui::testing::finishMail; the
// delegate hears the result on the main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/MailService.h"
#include "foundation/Error.h"
#include "foundation/Value.h"
#include "ui/controllers/ViewController.h"

namespace ui {

class MailComposeController;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeControllerDelegate {
  public:
    enum Optional : unsigned { DidFinish = 1 };
    virtual ~MailComposeControllerDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual void didFinish(MailComposeController& controller, MailComposeResult result,
                           const std::optional<fnd::Error>& error) {
        (void)controller, (void)result, (void)error;
    }
};

class MailComposeController : public ViewController {
  public:
    // Whether the device has a mail account (from dev::MailService).
    static bool canSendMail();
    // None when the device cannot send mail, as the platform's composer
    // refuses to be made then.
    static std::shared_ptr<MailComposeController> create();

    const dev::Mail& mail() const { return mail_; }
    void setSubject(std::string subject) { mail_.subject = std::move(subject); }
    void setToRecipients(std::vector<std::string> recipients) { mail_.toRecipients = std::move(recipients); }
    void setCcRecipients(std::vector<std::string> recipients) { mail_.ccRecipients = std::move(recipients); }
    void setMessageBody(std::string body, bool isHTML);
    void addAttachment(fnd::Data data, std::string mimeType, std::string fileName);

    std::shared_ptr<MailComposeControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MailComposeControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- used by the test hook: what the user did. Sent puts the mail in the
    // outbox; when the outbox refuses it (the account went away) the delegate
    // hears Failed with an error instead.
    void finish(MailComposeResult result);

    MailComposeController() = default;

  private:
    dev::Mail mail_;
    std::weak_ptr<MailComposeControllerDelegate> delegate_;
};

}  // namespace ui
