#pragma once
// Turns a search bar's editing into search requests for its delegate, so a
// screen only runs a search for a given text. A search is requested when the
// Search key is pressed, when a text change is reported while the bar is not
// being edited or leaves the field empty, and when a deletion reaches the
// start of the field. The deletion of a single remembered character starts a
// 2.0 s one-shot timer (on the calling thread's run loop, default mode), in
// case the delegate refuses it; the change report that follows an accepted
// deletion cancels the timer. Typing alone never searches.
//
// The bar does not own its delegate: the screen keeps the controller for as
// long as the bar lives. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Timer.h"
#include "ui/SearchBar.h"

namespace tq {

class TQCSearchBarController;

class TQCSearchBarControllerDelegate {
public:
    virtual ~TQCSearchBarControllerDelegate() = default;
    // Run a search for the text; "" means the search was cleared.
    virtual void searchBarControllerPerformSearchWithText(TQCSearchBarController& controller,
                                                          const std::string& text) = 0;
    // Optional: whether the bar may start editing, also asked whether the
    // deletion of a single remembered character may happen.
    virtual bool implementsSearchBarShouldBeginEditing() const { return false; }
    virtual bool searchBarControllerSearchBarShouldBeginEditing(TQCSearchBarController& controller,
                                                                ui::SearchBar& bar) {
        (void)controller, (void)bar;
        return true;
    }
    // Optional: the bar stopped editing.
    virtual bool implementsSearchBarDidEndEditing() const { return false; }
    virtual void searchBarControllerSearchBarDidEndEditing(TQCSearchBarController& controller, ui::SearchBar& bar) {
        (void)controller, (void)bar;
    }
};

class TQCSearchBarController : public ui::SearchBarDelegate,
                               public std::enable_shared_from_this<TQCSearchBarController> {
public:
    static constexpr double kClearDelaySeconds = 2.0;

    // ---- The search bar's delegate
    bool shouldBeginEditing(ui::SearchBar& bar) override;
    void didEndEditing(ui::SearchBar& bar) override;
    void textDidChange(ui::SearchBar& bar, const std::string& text) override;
    bool shouldChangeText(ui::SearchBar& bar, fnd::Range range, const std::string& replacement) override;
    void searchButtonClicked(ui::SearchBar& bar) override;

    // The timer fired: searches for its text (its user information when a
    // string, else "").
    void searchTimerEnded(fnd::Timer& timer);
    // Asks the delegate to search for searchText(); without one nothing happens.
    void performSearch();

    bool didClearSearch() const { return didClearSearch_; }
    void setDidClearSearch(bool v) { didClearSearch_ = v; }
    const std::shared_ptr<fnd::Timer>& searchTimer() const { return searchTimer_; }
    const std::optional<std::string>& searchText() const { return searchText_; }
    void setSearchText(std::optional<std::string> text) { searchText_ = std::move(text); }
    void setDelegate(std::weak_ptr<TQCSearchBarControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TQCSearchBarControllerDelegate> delegate() const { return delegate_.lock(); }

private:
    void cancelTimer();

    bool didClearSearch_ = false;
    std::shared_ptr<fnd::Timer> searchTimer_;
    std::optional<std::string> searchText_;
    std::weak_ptr<TQCSearchBarControllerDelegate> delegate_;
};

}  // namespace tq
