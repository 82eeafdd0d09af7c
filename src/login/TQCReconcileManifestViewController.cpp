/*
 * Runs a manifest reconciliation on request and keeps a bounded, timed log of what the event
 * logger reports. Loading the view makes the screen the logger's delegate; a button press empties
 * the log and starts the sync client's controller. Each message then updates the entries, the
 * button title and the time label at once, while the log text is redrawn later by a single queued
 * block. The entries are the state shared by these steps, and a flag tells whether a redraw is
 * already waiting.
 */
#include "login/TQCReconcileManifestViewController.h"

#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "graphics/Font.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TextView.h"
#include "ui/View.h"
#include "uikit/TQCAnchoredLabel.h"
#include "uikit/ViewTQKExtensions.h"
#include "zelmore/TQCSyncLog.h"
#include "zelmore/TZCReconcileManifestController.h"

namespace tq {

TQCReconcileManifestViewController::TQCReconcileManifestViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    registerInterface();
}

void TQCReconcileManifestViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 500, 480});
        auto label = std::make_shared<TQCAnchoredLabel>(fnd::Rect{10, 10, 300, 30});
        label->setAnchorSide(4);
        auto button = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect{330, 8, 160, 36});
        button->setTitle(std::string("Reconcile Now"));
        auto text = std::make_shared<ui::TextView>(fnd::Rect{10, 56, 480, 414});
        text->setEditable(false);
        root->addSubview(label);
        root->addSubview(button);
        root->addSubview(text);
        if (auto* screen = dynamic_cast<TQCReconcileManifestViewController*>(owner)) {
            screen->labelLastReconciled_ = label;
            screen->reconcileButton_ = button;
            screen->logTextView_ = text;
            // The screen owns the view, the view its button and the button this handler, so a
            // strong pointer here would keep the screen alive for good. Taking it needs a screen
            // already held by a shared pointer.
            std::weak_ptr<TQCReconcileManifestViewController> weakScreen =
                std::static_pointer_cast<TQCReconcileManifestViewController>(screen->shared_from_this());
            button->addHandler(ui::ControlEventTouchUpInside, [weakScreen](ui::Control& sender) {
                if (auto self = weakScreen.lock()) self->onStartReconcilePressed(static_cast<ui::Button&>(sender));
            });
        }
        return root;
    });
}

void TQCReconcileManifestViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // From here messages can arrive, but they are dropped until the date formatter below exists.
    TZCReconcileManifestEventLogger::sharedInstance().setDelegate(
        std::static_pointer_cast<TQCReconcileManifestViewController>(shared_from_this()));
    if (auto label = labelLastReconciled())
        label->setText(fnd::UserDefaults::standard().stringForKey("reconcileTime").value_or("Never"));
    if (auto text = logTextView()) text->setFont(gfx::Font::system(14));
    dateFormatter_ = std::make_unique<fnd::DateFormatter>();
    // Entries carry the time of day only, without a date.
    dateFormatter_->setDateStyle(fnd::DateFormatter::Style::None);
    dateFormatter_->setTimeStyle(fnd::DateFormatter::Style::Medium);
}

void TQCReconcileManifestViewController::onStartReconcilePressed(ui::Button&) {
    // Emptied before the start, so that messages reported during the start land in the new log. A
    // redraw still queued from earlier reads the entries afresh and cannot bring the old ones
    // back.
    entries_.clear();
    if (auto text = logTextView()) text->setText("");
    TZCReconcileManifestController::sharedInstance().reconcileWithSummaryManifest();
}

void TQCReconcileManifestViewController::reconcileManifestEventLoggerDidLogMessage(TZCReconcileManifestEventLogger&,
                                                                                   const std::string& message) {
    if (!logTextView() || !dateFormatter_) return;
    std::string time = dateFormatter_->format(fnd::Clock::current().now());
    // Cut before the comparison below, so two long messages that differ only in the part cut off
    // count as the same.
    std::string kept = TQCSyncLog::boundedLine(message);
    // The same message again (the server still asks to wait): the entry
    // keeps its message and takes the new time.
    if (!entries_.empty() && entries_.back().message == kept) entries_.pop_back();
    // Only neighbours merge: A, A leaves one entry with the second time, while A, B, A leaves
    // three.
    entries_.push_back({std::move(time), std::move(kept)});
    // Each message adds at most one entry, so dropping one is enough: the 1001st pushes out the
    // oldest.
    if (entries_.size() > kMaximumEntries) entries_.pop_front();

    const bool running = TZCReconcileManifestController::sharedInstance().currentReconcileState() != 0;
    if (auto button = reconcileButton()) button->titleLabel().setText(running ? "Please Wait" : "Reconcile Now");
    // Once the controller is idle the stored completion time is read again, so the label follows a
    // run that has just ended.
    if (!running) {
        if (auto label = labelLastReconciled())
            label->setText(fnd::UserDefaults::standard().stringForKey("reconcileTime").value_or(""));
    }
    // A waiting redraw will pick up this entry too. Fifty messages in one turn thus set the text
    // once, not fifty times.
    if (showQueued_) return;
    showQueued_ = true;
    const std::weak_ptr<TQCReconcileManifestViewController> weakSelf =
        std::static_pointer_cast<TQCReconcileManifestViewController>(shared_from_this());
    fnd::DispatchQueue::main()->async([weakSelf] {
        if (auto self = weakSelf.lock()) self->showEntries();
    });
}

void TQCReconcileManifestViewController::showEntries() {
    // Cleared before the early return; otherwise a missing text view would leave the flag set and
    // no later message could queue a redraw.
    showQueued_ = false;
    auto textView = logTextView();
    if (!textView) return;
    std::string text;
    for (const auto& entry : entries_) text += " \n[" + entry.time + "] " + entry.message;
    textView->setText(text);
    textView->setContentOffset(textView->contentOffset(), false);
    // An empty range at the end of the text brings the newest entry into view.
    textView->scrollRangeToVisible({static_cast<std::uint64_t>(text.size()), 0});
}

}  // namespace tq
