/*
 * Shows the sync log as read-only text under a last-sync line and a button for a manual sync. The
 * constructor registers a code-built interface whose factory hands its views to the screen, which
 * holds them weakly, so each use first checks that the view is still there. Loading makes the
 * screen the shared log's delegate; each log update then queues at most one refresh on the main
 * queue, which rereads the whole log. The wording of the last-sync line and the press itself go to
 * the data source, also held weakly.
 */
#include "login/TQCSyncLogViewController.h"

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "ui/Button.h"
#include "ui/TextView.h"
#include "ui/View.h"
#include "uikit/TQCAnchoredLabel.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

TQCSyncLogViewController::TQCSyncLogViewController() : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    registerInterface();
}

void TQCSyncLogViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 500, 480});
        Outlets o;
        o.lastSyncStaticLabel = std::make_shared<TQCAnchoredLabel>(fnd::Rect{10, 10, 100, 24});
        o.lastSyncLabel = std::make_shared<TQCAnchoredLabel>(fnd::Rect{110, 6, 250, 44});
        o.lastSyncLabel->setNumberOfLines(2);
        o.performSyncButton = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect{370, 10, 120, 36});
        o.logTextView = std::make_shared<ui::TextView>(fnd::Rect{10, 60, 480, 410});
        o.logTextView->setEditable(false);
        for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
                 o.lastSyncStaticLabel, o.lastSyncLabel, o.performSyncButton, o.logTextView})
            root->addSubview(view);
        // The factory may be run for another owner; then the views are still built and returned,
        // but nothing is wired to them.
        if (auto* screen = dynamic_cast<TQCSyncLogViewController*>(owner)) screen->connectOutlets(o);
        return root;
    });
}

void TQCSyncLogViewController::connectOutlets(const Outlets& o) {
    lastSyncLabel_ = o.lastSyncLabel;
    lastSyncStaticLabel_ = o.lastSyncStaticLabel;
    performSyncButton_ = o.performSyncButton;
    logTextView_ = o.logTextView;
    std::weak_ptr<TQCSyncLogViewController> weakSelf =
        std::static_pointer_cast<TQCSyncLogViewController>(shared_from_this());
    // The handler holds the screen weakly: the button belongs to the screen's own view, so a
    // strong reference would keep the two alive through each other.
    o.performSyncButton->addHandler(ui::ControlEventTouchUpInside, [weakSelf](ui::Control& sender) {
        if (auto self = weakSelf.lock()) self->performSyncButtonPressed(static_cast<ui::Button&>(sender));
    });
}

void TQCSyncLogViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // shared_from_this needs the screen to be owned by a shared_ptr already, which is why this
    // waits for loading and is not done in the constructor.
    TQCSyncLog::sharedInstance().setDelegate(
        std::static_pointer_cast<TQCSyncLogViewController>(shared_from_this()));
    auto text = logTextView();
    if (text) {
        text->setText("");
        text->setFont(text->font().withSize(12.0));
    }
    dateFormatter_ = std::make_unique<fnd::DateFormatter>();
    dateFormatter_->setDateStyle(fnd::DateFormatter::Style::Short);
    dateFormatter_->setTimeStyle(fnd::DateFormatter::Style::Medium);
    const auto color = TQKStyleManager::colorForKey("LoginViewTextLabelFontColor");
    const auto font = TQKStyleManager::fontForKey("InfoViewLabelFont");
    if (auto caption = lastSyncStaticLabel()) caption->setAnchorSide(4);
    for (const auto& label : {lastSyncLabel(), lastSyncStaticLabel()}) {
        if (!label) continue;
        if (font) label->setFont(*font);
        if (color) label->setTextColor(*color);
    }
    if (auto button = performSyncButton()) button->setTitle(std::string("Perform Sync"));
    if (text) text->setText(TQCSyncLog::sharedInstance().string());
}

void TQCSyncLogViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto caption = lastSyncStaticLabel()) {
        // The text goes in before sizeToFit, which measures what the label holds at that moment.
        caption->setText("Last Sync - ");
        caption->sizeToFit();
    }
    showLastSyncText();
}

void TQCSyncLogViewController::showLastSyncText() {
    auto label = lastSyncLabel();
    if (!label) return;
    auto source = datasource();
    // Without a data source the line is emptied, so no times from an earlier source stay on show.
    label->setText(source ? source->syncLabelTextForSyncLogViewController(*this) : std::string());
}

void TQCSyncLogViewController::performSyncButtonPressed(ui::Button& button) {
    if (auto source = datasource()) source->syncLogViewControllerDidPressSyncButton(*this, button);
}

void TQCSyncLogViewController::syncLogWasUpdated(TQCSyncLog&) {
    // While a refresh is waiting, further updates need none of their own, since showLog reads the
    // log only when it runs. Three lines logged in one turn give one queued block that shows all
    // three.
    if (showQueued_) return;
    showQueued_ = true;
    const std::weak_ptr<TQCSyncLogViewController> weakSelf =
        std::static_pointer_cast<TQCSyncLogViewController>(shared_from_this());
    fnd::DispatchQueue::main()->async([weakSelf] {
        if (auto self = weakSelf.lock()) self->showLog();
    });
}

void TQCSyncLogViewController::showLog() {
    // Cleared before the log is read, so an update that comes during the refresh queues another
    // one and is not lost.
    showQueued_ = false;
    if (auto text = logTextView()) text->setText(TQCSyncLog::sharedInstance().string());
    showLastSyncText();
}

}  // namespace tq
