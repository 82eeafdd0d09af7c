#pragma once
// Fills the device's mail screen with a subject, a body, recipients and at
// most one attachment, presents it from a screen and dismisses it when the
// user has sent, saved or cancelled. Form cells open it for e-mail fields and
// the web screen's Share uses it.
//
// Rules a caller keeps:
// - Fill the fields, then present once. The finish handler runs before the
//   dismissal, whatever the result, and is not told the result.
// - On a device that cannot send mail (or when no mail screen could be made)
//   presenting shows the "No Mail Account" alert, presents nothing and runs no
//   handler, so a tap never fails silently.
// - The composer keeps itself alive while its mail screen is up, so a caller
//   that drops it right after presenting still gets the dismissal.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"
#include "ui/controllers/MailComposeController.h"

namespace tq {

class TQKEmailComposer : public ui::MailComposeControllerDelegate,
                         public std::enable_shared_from_this<TQKEmailComposer> {
  public:
    using FinishHandler = std::function<void()>;

    // A new composer, set up.
    static std::shared_ptr<TQKEmailComposer> composer();
    // Makes the mail screen (none on a device without a mail account), gives
    // it the modal header colour and turns HTML off.
    void setup();

    void presentFromViewController(const std::shared_ptr<ui::ViewController>& parent);

    // The "No Mail Account" alert, localized; also used by screens that check
    // for a mail account before making a composer.
    static void showNoMailAccountAlert();

    // A media item's description, else its name, else its file name, else "".
    // An item whose schema has no "description" field counts as having none.
    static std::string descriptionFromMediaAbstract(const TQMItem& media);
    // The content type, else one from the file name's ending, else one from
    // the "mediaType" path; none when nothing matches.
    static std::optional<std::string> mimeTypeFromMediaAbstract(const TQMItem& media);

    bool enableHTML() const { return enableHTML_; }
    void setEnableHTML(bool enable) { enableHTML_ = enable; }
    const std::string& subject() const { return subject_; }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    const std::string& body() const { return body_; }
    void setBody(std::string body) { body_ = std::move(body); }
    const std::optional<std::vector<std::string>>& toRecipients() const { return toRecipients_; }
    void setToRecipients(std::optional<std::vector<std::string>> recipients) { toRecipients_ = std::move(recipients); }
    const std::optional<fnd::Data>& attachmentData() const { return attachmentData_; }
    void setAttachmentData(std::optional<fnd::Data> data) { attachmentData_ = std::move(data); }
    const std::string& attachmentFileName() const { return attachmentFileName_; }
    void setAttachmentFileName(std::string name) { attachmentFileName_ = std::move(name); }
    const std::string& attachmentMimeType() const { return attachmentMimeType_; }
    void setAttachmentMimeType(std::string type) { attachmentMimeType_ = std::move(type); }
    const FinishHandler& emailFinishHandler() const { return emailFinishHandler_; }
    void setEmailFinishHandler(FinishHandler handler) { emailFinishHandler_ = std::move(handler); }
    const std::shared_ptr<ui::MailComposeController>& composeMailViewController() const { return composeMail_; }
    std::shared_ptr<ui::ViewController> parentViewController() const { return parent_.lock(); }

    // The mail screen's report.
    unsigned implements() const override { return DidFinish; }
    void didFinish(ui::MailComposeController& controller, ui::MailComposeResult result,
                   const std::optional<fnd::Error>& error) override;

  private:
    bool enableHTML_ = false;
    std::string subject_;
    std::string body_;
    std::optional<std::vector<std::string>> toRecipients_;
    std::optional<fnd::Data> attachmentData_;
    std::string attachmentFileName_;
    std::string attachmentMimeType_;
    FinishHandler emailFinishHandler_;
    std::shared_ptr<ui::MailComposeController> composeMail_;
    std::weak_ptr<ui::ViewController> parent_;
    std::shared_ptr<TQKEmailComposer> keepAlive_;
};

}  // namespace tq
