/*
 * Decides, from each edit a search bar reports, whether the delegate should search now, later or
 * not at all. shouldChangeText sees an edit before it happens and updates the remembered text;
 * textDidChange sees the result and cancels a pending timer. The delegate is held weakly and
 * locked for each call, so one that has gone away is skipped.
 */
#include "uikit/TQCSearchBarController.h"

#include "foundation/Text.h"

namespace tq {

bool TQCSearchBarController::shouldBeginEditing(ui::SearchBar& bar) {
    auto delegate = delegate_.lock();
    if (delegate && delegate->implementsSearchBarShouldBeginEditing())
        return delegate->searchBarControllerSearchBarShouldBeginEditing(*this, bar);
    return true;
}

void TQCSearchBarController::didEndEditing(ui::SearchBar& bar) {
    auto delegate = delegate_.lock();
    if (delegate && delegate->implementsSearchBarDidEndEditing())
        delegate->searchBarControllerSearchBarDidEndEditing(*this, bar);
}

void TQCSearchBarController::cancelTimer() {
    if (!searchTimer_) return;
    // Invalidating comes first because the timer's block owns the controller, and resetting the
    // pointer alone would not stop the timer.
    searchTimer_->invalidate();
    searchTimer_.reset();
}

void TQCSearchBarController::performSearch() {
    if (auto delegate = delegate_.lock())
        delegate->searchBarControllerPerformSearchWithText(*this, searchText_.value_or(""));
}

void TQCSearchBarController::searchButtonClicked(ui::SearchBar& bar) {
    searchText_ = bar.text();
    bar.resignFirstResponder();
    performSearch();
}

void TQCSearchBarController::textDidChange(ui::SearchBar& bar, const std::string& text) {
    // While the user types "ab" each report stops here; emptying the field passes and searches for
    // "".
    if (bar.isFirstResponder() && !text.empty()) return;
    searchText_ = text;
    performSearch();
    if (searchTimer_) {
        cancelTimer();
        didClearSearch_ = false;
    }
}

bool TQCSearchBarController::shouldChangeText(ui::SearchBar& bar, fnd::Range range, const std::string& replacement) {
    const bool deletionFromStart = replacement.empty() && range.location == 0;
    // With "abc" remembered, or nothing at all, a deletion from the start searches at once; with
    // "a" it takes the timer path below.
    const bool oneCharacter = searchText_ && fnd::text::length(*searchText_) == 1;
    if (deletionFromStart && !oneCharacter) {
        searchText_ = "";
        performSearch();
        searchText_ = replacement;
        return true;
    }
    if (deletionFromStart) {
        cancelTimer();
        // The timer holds the controller until it fires or is cancelled.
        auto self = shared_from_this();
        searchTimer_ = fnd::Timer::scheduled(
            kClearDelaySeconds, false, [self](fnd::Timer& timer) { self->searchTimerEnded(timer); },
            fnd::Value(replacement));
        didClearSearch_ = true;
        auto delegate = delegate_.lock();
        if (delegate && delegate->implementsSearchBarShouldBeginEditing())
            return delegate->searchBarControllerSearchBarShouldBeginEditing(*this, bar);
        searchText_ = replacement;
        return true;
    }
    cancelTimer();
    searchText_ = replacement;
    return true;
}

void TQCSearchBarController::searchTimerEnded(fnd::Timer& timer) {
    const fnd::Value& info = timer.userInfo();
    // The text is copied out of the timer before searchTimer_ lets go of it.
    searchText_ = info.isString() ? info.stringValue() : std::string();
    performSearch();
    searchTimer_.reset();
    didClearSearch_ = false;
}

}  // namespace tq
