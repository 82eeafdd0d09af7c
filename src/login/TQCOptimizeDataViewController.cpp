/*
 * Queues a host's indexes with the store behind a spinner and reports back when that is done. A
 * host can ask first whether the list's text differs from the one in the user defaults, then make
 * a screen with the list, set the completion and show it. Loading the view starts the work: a
 * filled list goes to the background queue, an empty one completes at once. Both paths end in the
 * same completion step, which runs on the main thread.
 */
#include "login/TQCOptimizeDataViewController.h"

#include "core/TQCLog.h"
#include "datamodel/TQMIndex.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataManager.h"
#include "ui/ActivityIndicator.h"
#include "ui/Label.h"

namespace tq {

namespace {

// Waited on the background queue after the last index is queued, so a screen with indexes stays up
// for at least a second.
constexpr double kOptimizePauseSeconds = 1;

// Joins the statements in list order with nothing between them. A null index or one without a
// statement adds nothing: {A, null, B} gives the text of A followed by that of B, while {B, A}
// gives a different text and so counts as a change.
std::string optimizeIndexesText(const std::vector<std::shared_ptr<TQMIndex>>& indexes) {
    std::string text;
    for (const auto& index : indexes)
        if (index) text += index->createSQLStatement().value_or("");
    return text;
}

}  // namespace

TQCOptimizeDataViewController::TQCOptimizeDataViewController()
    : backgroundQueue_(fnd::DispatchQueue::concurrent(kQueueLabel)) {
    registerInterface();
    setInterface(kInterfaceName, TQMDataManager::TPKBundle());
    setup();
}

std::shared_ptr<TQCOptimizeDataViewController> TQCOptimizeDataViewController::optimizeDataControllerWithIndexes(
    std::vector<std::shared_ptr<TQMIndex>> indexes) {
    auto screen = std::make_shared<TQCOptimizeDataViewController>();
    screen->setIndexes(std::move(indexes));
    return screen;
}

// A true answer also stores the new text, so a second call with the same list answers false. The
// caller has to act on the first answer.
bool TQCOptimizeDataViewController::hasIndexesChanged(const std::vector<std::shared_ptr<TQMIndex>>& indexes) {
    const std::string text = optimizeIndexesText(indexes);
    auto& defaults = fnd::UserDefaults::standard();
    const auto stored = defaults.stringForKey(kIndexesDefaultsKey);
    if (stored && !stored->empty() && *stored == text) return false;
    // Stored before any index exists, so a crash during creation does not
    // make the next start skip them: the store creates them at its next
    // optimization anyway.
    defaults.setObject(kIndexesDefaultsKey, fnd::Value(text));
    defaults.synchronize();
    return true;
}

void TQCOptimizeDataViewController::createIndexes(const std::vector<std::shared_ptr<TQMIndex>>& indexes) {
    auto store = TQMDataManager::sharedInstance();
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        // Positions are logged from 1, so three indexes read 1/3, 2/3, 3/3.
        TQLog("Creating Application Index %i/%lu", fnd::Value(static_cast<std::int64_t>(i + 1)),
              fnd::Value(static_cast<std::int64_t>(indexes.size())));
        store->addIndexToBeCreatedLater(indexes[i]);
    }
}

void TQCOptimizeDataViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto spinner = activityIndicatorView_.lock()) spinner->startAnimating();
    // With no indexes the completion runs inside this call, so it must be set before the view
    // loads.
    if (indexes_.empty()) {
        indexCreationCompleted();
        return;
    }
    // The block owns the screen through this pointer, which keeps it and indexes_ alive until the
    // completion has run, even if the host lets go earlier.
    auto screen = std::dynamic_pointer_cast<TQCOptimizeDataViewController>(shared_from_this());
    backgroundQueue_->async([screen] {
        createIndexes(screen->indexes_);
        fnd::Clock::current().sleepFor(kOptimizePauseSeconds);
        screen->indexCreationCompleted();
    });
}

void TQCOptimizeDataViewController::indexCreationCompleted() {
    const auto finish = [this] {
        if (auto spinner = activityIndicatorView_.lock()) spinner->stopAnimating();
        if (completed_) completed_(indexes_.size());
    };
    // A synchronous hop to the main queue from the main thread itself would deadlock, hence the
    // direct call. From another thread the call returns only after finish has run, so capturing
    // this by pointer is enough.
    if (fnd::Thread::isMainThread())
        finish();
    else
        fnd::DispatchQueue::main()->sync(finish);
}

std::shared_ptr<ui::ActivityIndicator> TQCOptimizeDataViewController::activityIndicatorView() {
    // Asking for the view first gets the interface built, and with it the outlet connected.
    view();
    return activityIndicatorView_.lock();
}

std::shared_ptr<ui::Label> TQCOptimizeDataViewController::messageLabel() {
    view();
    return messageLabel_.lock();
}

void TQCOptimizeDataViewController::connectOutlets(const Outlets& o) {
    activityIndicatorView_ = o.activityIndicatorView;
    messageLabel_ = o.messageLabel;
}

}  // namespace tq
