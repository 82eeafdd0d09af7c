/*
 * Takes a mail from stored fields to a presented compose screen and back to dismissal, and derives
 * a text and a MIME type from a media item. The setters only store; presentFromViewController
 * copies the fields to the screen, and didFinish later runs the handler and dismisses through the
 * remembered parent. The object must be owned by a shared_ptr before setup runs, as composer()
 * arranges, because the delegate link and the self-reference both come from that ownership.
 */
#include "controls/TQKEmailComposer.h"

#include <array>
#include <utility>

#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemSchema.h"
#include "ui/View.h"
#include "ui/controllers/Alert.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix. For "a.png" and "png" the comparison starts at 5 - 3 = 2. Case matters.
bool emailComposerEndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A value that is not a string reads as "", so callers treat it like a missing one and go on to
// their next choice.
std::string emailComposerText(const TQMItem& media, const std::string& key) {
    const fnd::Value value = media.valueForKey(key);
    return value.isString() ? value.string() : std::string();
}

// A "mediaType" value is either the dimension member or its path as text.
bool emailComposerMediaTypeIs(const fnd::Value& mediaType, const std::string& path) {
    // Text must equal the whole path; a longer or shorter path does not match.
    if (mediaType.isString()) return mediaType.string() == path;
    if (auto dimension = mediaType.objectAs<TQMDimension>()) return dimension->isEqualToString(path);
    return false;
}

}  // namespace

std::shared_ptr<TQKEmailComposer> TQKEmailComposer::composer() {
    auto composer = std::make_shared<TQKEmailComposer>();
    composer->setup();
    return composer;
}

void TQKEmailComposer::setup() {
    composeMail_ = ui::MailComposeController::create();
    if (composeMail_) {
        composeMail_->view()->setBackgroundColor(TQKStyleManager::colorForKey("defaultModalHeaderColor"));
        // The composer owns the screen, so the way back is a weak pointer; a strong one would tie
        // the two into a cycle.
        composeMail_->setDelegate(weak_from_this());
    }
    // Setup switches HTML off again, so a caller turns it on after setup, not before.
    enableHTML_ = false;
}

void TQKEmailComposer::showNoMailAccountAlert() {
    auto alert = ui::Alert::alertView(TQKLocalizationTool::localizedString("No Mail Account"),
                                      TQKLocalizationTool::localizedString(
                                          "Please set up an Email Account in order to send an email."),
                                      TQKLocalizationTool::localizedString("OK"), {});
    alert->show();
}

void TQKEmailComposer::presentFromViewController(const std::shared_ptr<ui::ViewController>& parent) {
    if (!parent) return;
    if (!composeMail_ || !ui::MailComposeController::canSendMail()) {
        showNoMailAccountAlert();
        return;
    }
    // Kept weakly, so an open mail screen does not hold its parent; didFinish skips the dismissal
    // when the parent is gone.
    parent_ = parent;
    composeMail_->setSubject(subject_);
    // An attachment needs all three parts; with the data, the type or the name lacking, the mail
    // opens without it.
    if (attachmentData_ && !attachmentFileName_.empty() && !attachmentMimeType_.empty())
        composeMail_->addAttachment(*attachmentData_, attachmentMimeType_, attachmentFileName_);
    composeMail_->setMessageBody(body_, enableHTML_);
    if (toRecipients_) composeMail_->setToRecipients(*toRecipients_);
    // The self-reference is taken only when the screen really went up. After a failed present no
    // didFinish would come to release it, and the composer would own itself for good.
    if (parent->present(composeMail_, true)) keepAlive_ = shared_from_this();
}

void TQKEmailComposer::didFinish(ui::MailComposeController&, ui::MailComposeResult, const std::optional<fnd::Error>&) {
    // Held until the end of this call: the handler or the dismissal may drop
    // the last outside reference.
    auto self = std::exchange(keepAlive_, nullptr);
    if (emailFinishHandler_) emailFinishHandler_();
    if (auto parent = parent_.lock()) parent->dismiss(true);
}

std::string TQKEmailComposer::descriptionFromMediaAbstract(const TQMItem& media) {
    std::string description;
    // The schema is asked first, so description() is read only from an item whose schema has that
    // field.
    if (media.itemSchema() && media.itemSchema()->fieldsByName()->contains("description"))
        description = media.description();
    if (!description.empty()) return description;
    if (std::string name = emailComposerText(media, "name"); !name.empty()) return name;
    return emailComposerText(media, "fileName");
}

std::optional<std::string> TQKEmailComposer::mimeTypeFromMediaAbstract(const TQMItem& media) {
    // A stored content type wins, even over a file name whose ending says otherwise.
    if (std::string contentType = emailComposerText(media, "contentType"); !contentType.empty()) return contentType;
    // Tried in order, first match wins: "clip.mov" misses five entries and gets "video/quicktime"
    // from the sixth. Names with none of these endings go on to the media type table.
    static const std::array<std::pair<const char*, const char*>, 7> bySuffix{{{".mp3", "audio/mpeg"},
                                                                                {"jpeg", "image/jpeg"},
                                                                                {"png", "image/png"},
                                                                                {"gif", "image/gif"},
                                                                                {"mp4", "video/mp4"},
                                                                                {"mov", "video/quicktime"},
                                                                                {"wav", "audio/wav"}}};
    const std::string fileName = emailComposerText(media, "fileName");
    for (const auto& [suffix, type] : bySuffix)
        if (emailComposerEndsWith(fileName, suffix)) return std::string(type);
    static const std::array<std::pair<const char*, const char*>, 4> byMediaType{
        {{"/Data/mediaType[Image]", "image/jpeg"},
         {"/Data/mediaType[Quote]", "application/pdf"},
         {"/Data/mediaType[Video]", "video/mp4"},
         {"/Data/mediaType[PDF]", "application/pdf"}}};
    const fnd::Value mediaType = media.valueForKey("mediaType");
    for (const auto& [path, type] : byMediaType)
        if (emailComposerMediaTypeIs(mediaType, path)) return std::string(type);
    return std::nullopt;
}

}  // namespace tq
