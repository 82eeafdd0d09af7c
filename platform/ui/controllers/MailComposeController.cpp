/*
 * Holds a mail while the caller fills it in, then turns the user's choice into a send and a
 * delegate call. The setters only change the stored mail; dev::MailService is asked at two points,
 * whether mail can be sent before creation and to take the mail in finish.
 */
#include "ui/controllers/MailComposeController.h"

namespace ui {

namespace {
constexpr const char* kMailComposeErrorDomain = "MFMailComposeErrorDomain";
constexpr long long kMailComposeSendFailed = 1;
}  // namespace

bool MailComposeController::canSendMail() {
    return dev::MailService::shared().canSendMail();
}

std::shared_ptr<MailComposeController> MailComposeController::create() {
    // Asked at creation only; the account may go away later, which finish handles when send
    // refuses the mail.
    if (!canSendMail()) return nullptr;
    return std::make_shared<MailComposeController>();
}

void MailComposeController::setMessageBody(std::string body, bool isHTML) {
    mail_.body = std::move(body);
    mail_.isHTML = isHTML;
}

void MailComposeController::addAttachment(fnd::Data data, std::string mimeType, std::string fileName) {
    mail_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

void MailComposeController::finish(MailComposeResult result) {
    std::optional<fnd::Error> error;
    // The && keeps Cancelled and Saved away from the service: only Sent calls send. A refusal
    // turns Sent into Failed and fills the error, so the delegate gets an error only with that
    // change.
    if (result == MailComposeResult::Sent && !dev::MailService::shared().send(mail_)) {
        result = MailComposeResult::Failed;
        error = fnd::Error::withDescription(kMailComposeErrorDomain, kMailComposeSendFailed,
                                            "The mail could not be sent.");
    }
    auto delegate = delegate_.lock();
    if (delegate && (delegate->implements() & MailComposeControllerDelegate::DidFinish))
        delegate->didFinish(*this, result, error);
}

}  // namespace ui
