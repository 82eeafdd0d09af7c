/*
 * Combines a text field, a background and optional scope and cancel controls in one view, and
 * passes their events to the bar's own delegate. Editing questions and notices arrive through
 * FieldDelegate, typed changes through Field, which compares the text before and after. Both
 * helpers refer back to the bar by plain reference, so neither may be used once the bar is gone.
 * The optional controls exist only while wanted, and adding or removing one asks for a new layout.
 */
#include "ui/SearchBar.h"

#include "ui/Appearance.h"

namespace ui {

// The field tells the bar after each typed change.
class SearchBar::Field : public TextField {
  public:
    explicit Field(SearchBar& bar) : bar_(bar) {}
    void insertText(const std::string& text) override {
        // The qualified call runs the base class's edit; an unqualified one would come back here
        // without end.
        reportAfter([&] { TextField::insertText(text); });
    }
    void deleteBackward() override {
        reportAfter([&] { TextField::deleteBackward(); });
    }

  private:
    template <class F>
    void reportAfter(F change) {
        // Kept from before the edit, so that one which leaves the text the same, such as a refused
        // change, is not reported.
        const std::string before = text();
        change();
        if (text() != before)
            if (auto d = bar_.delegate()) d->textDidChange(bar_, text());
    }
    SearchBar& bar_;
};

class SearchBar::FieldDelegate : public TextFieldDelegate {
  public:
    explicit FieldDelegate(SearchBar& bar) : bar_(bar) {}
    bool shouldBeginEditing(TextField&) override {
        auto d = bar_.delegate();
        // A bar without a delegate allows editing; a delegate can only veto it.
        return !d || d->shouldBeginEditing(bar_);
    }
    void didBeginEditing(TextField&) override {
        if (auto d = bar_.delegate()) d->didBeginEditing(bar_);
    }
    void didEndEditing(TextField&) override {
        if (auto d = bar_.delegate()) d->didEndEditing(bar_);
    }
    bool shouldReturn(TextField&) override {
        // The return key counts as the search button. The answer is true whether or not a delegate
        // heard it.
        if (auto d = bar_.delegate()) d->searchButtonClicked(bar_);
        return true;
    }
    bool shouldChangeCharacters(TextField&, fnd::Range range, const std::string& replacement) override {
        auto d = bar_.delegate();
        return !d || d->shouldChangeText(bar_, range, replacement);
    }

  private:
    SearchBar& bar_;
};

SearchBar::SearchBar() : SearchBar(fnd::Rect(0, 0, 320, 44)) {}

SearchBar::SearchBar(const fnd::Rect& frame)
    : View(frame),
      field_(std::make_shared<Field>(*this)),
      fieldDelegate_(std::make_shared<FieldDelegate>(*this)),
      background_(std::make_shared<View>()) {
    field_->setDelegate(fieldDelegate_);
    field_->setBorderStyle(TextBorderStyle::RoundedRect);
    field_->setPlaceholder("");
    background_->setBackgroundColor(gfx::Color::white(0.79));
    // The background goes in before the field because subviews are drawn in order, and it would
    // otherwise cover the field.
    addSubview(background_);
    addSubview(field_);
    const auto& look = Appearance::shared();
    if (look.searchBarTint) setTintColor(*look.searchBarTint);
    if (look.searchBarBackgroundImage) backgroundImage_ = *look.searchBarBackgroundImage;
    if (look.searchBarBackgroundColor) setBackgroundColor(*look.searchBarBackgroundColor);
}

SearchBar::~SearchBar() = default;

void SearchBar::setBarTintColor(std::optional<gfx::Color> c) {
    barTint_ = c;
    // Passing no colour brings back the same grey the constructor sets.
    background_->setBackgroundColor(c ? *c : gfx::Color::white(0.79));
}

std::optional<gfx::Image> SearchBar::searchFieldBackgroundImage(unsigned state) const {
    auto it = fieldBackgrounds_.find(state);
    // A state without its own image borrows the normal one; the result is empty only when that is
    // missing too.
    if (it == fieldBackgrounds_.end()) it = fieldBackgrounds_.find(ControlStateNormal);
    return it == fieldBackgrounds_.end() ? std::nullopt : std::optional<gfx::Image>(it->second);
}

void SearchBar::setSearchFieldBackgroundImage(std::optional<gfx::Image> image, unsigned state) {
    if (image)
        fieldBackgrounds_[state] = *image;
    else
        fieldBackgrounds_.erase(state);
}

std::optional<gfx::Image> SearchBar::iconImage(SearchBarIcon icon, unsigned state) const {
    auto it = icons_.find({int(icon), state});
    // The fallback changes the state but keeps the icon, so one icon never stands in for another.
    if (it == icons_.end()) it = icons_.find({int(icon), ControlStateNormal});
    return it == icons_.end() ? std::nullopt : std::optional<gfx::Image>(it->second);
}

void SearchBar::setIconImage(std::optional<gfx::Image> image, SearchBarIcon icon, unsigned state) {
    if (image)
        icons_[{int(icon), state}] = *image;
    else
        icons_.erase({int(icon), state});
}

void SearchBar::setScopeButtonTitles(std::vector<std::string> titles) {
    scopes_ = std::move(titles);
    // The old control is dropped and a new one built from the titles, so the selection goes back
    // to the first scope. An empty list leaves no scope bar.
    if (scopeBar_) scopeBar_->removeFromSuperview(), scopeBar_.reset();
    if (!scopes_.empty()) {
        scopeBar_ = std::make_shared<SegmentedControl>(scopes_);
        scopeBar_->setSelectedSegmentIndex(0);
        addSubview(scopeBar_);
    }
    setNeedsLayout();
}

int SearchBar::selectedScopeButtonIndex() const {
    // 0 means either the first scope or no scope bar at all.
    return scopeBar_ ? scopeBar_->selectedSegmentIndex() : 0;
}

void SearchBar::setSelectedScopeButtonIndex(int index) {
    if (scopeBar_) scopeBar_->setSelectedSegmentIndex(index);
}

void SearchBar::setShowsCancelButton(bool shows, bool) {
    if (shows == showsCancelButton()) return;
    if (!shows) {
        cancelButton_->removeFromSuperview();
        cancelButton_.reset();
    } else {
        cancelButton_ = std::make_shared<Button>(ButtonType::System);
        cancelButton_->setTitle("Cancel");
        // Captures the bar as a plain pointer: the bar owns the button, so an owning pointer kept
        // in the handler would form a cycle.
        cancelButton_->addHandler(ControlEventTouchUpInside, [this](Control&) {
            if (auto d = delegate()) d->cancelButtonClicked(*this);
        });
        addSubview(cancelButton_);
    }
    setNeedsLayout();
}

void SearchBar::layoutSubviews() {
    const fnd::Rect b = bounds();
    background_->setFrame(b);
    // The right edge left for the field. In a bar 320 wide it starts at 312, giving a field 304
    // wide; a cancel button takes 252 to 312 and moves the edge to 244, leaving 236.
    double right = b.width() - 8;
    if (cancelButton_) {
        const double w = 60;
        cancelButton_->setFrame(fnd::Rect(right - w, 0, w, 44));
        right -= w + 8;
    }
    // In a very narrow bar the width stops at zero instead of going negative.
    field_->setFrame(fnd::Rect(8, 8, std::max(0.0, right - 8), 28));
    // Takes y 48 to 77, below the 44-point row, so the bar's frame must be at least 77 tall to
    // contain it.
    if (scopeBar_) scopeBar_->setFrame(fnd::Rect(8, 48, b.width() - 16, 29));
}

}  // namespace ui
