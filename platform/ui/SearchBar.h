/*
 * Wraps a text field, a background view and two optional controls into one view, with the field as
 * the owner of the typed text. Text, placeholder, autocorrection and focus calls go straight
 * through to the field, so the bar holds no second copy that could drift from it. Tint, images and
 * scope titles are kept in the bar itself. The delegate is held weakly, so whoever sets it has to
 * keep it alive.
 */
#pragma once
// A search field on a bar, with optional scope segments and a cancel button.
// The field is reachable directly (searchField()) and so is the bar's
// background (backgroundView()). Typing in the field is offered to the
// delegate (shouldChangeText) and reported (textDidChange); return clicks the
// search button.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Image.h"
#include "ui/Button.h"
#include "ui/SegmentedControl.h"
#include "ui/TextField.h"

namespace ui {

// Declared early because the delegate's methods take a SearchBar reference before the class is
// defined.
class SearchBar;

enum class SearchBarIcon { Search = 0, Clear = 1 };

class SearchBarDelegate {
  public:
    virtual ~SearchBarDelegate() = default;
    // The defaults allow editing and accept changes, so a delegate overrides just the questions it
    // wants to answer differently.
    virtual bool shouldBeginEditing(SearchBar&) { return true; }
    virtual void didBeginEditing(SearchBar&) {}
    virtual void didEndEditing(SearchBar&) {}
    virtual void textDidChange(SearchBar&, const std::string& text) { (void)text; }
    virtual bool shouldChangeText(SearchBar&, fnd::Range range, const std::string& replacement) {
        (void)range, (void)replacement;
        return true;
    }
    virtual void searchButtonClicked(SearchBar&) {}
    virtual void cancelButtonClicked(SearchBar&) {}
};

class SearchBar : public View {
  public:
    SearchBar();  // 320 x 44
    explicit SearchBar(const fnd::Rect& frame);
    ~SearchBar() override;

    std::string text() const { return field_->text(); }
    // Setting the text from code tells nobody.
    void setText(std::string text) { field_->setText(std::move(text)); }
    const std::string& placeholder() const { return field_->placeholder(); }
    void setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }
    std::optional<gfx::Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<gfx::Color> c);
    const std::optional<gfx::Image>& backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(std::optional<gfx::Image> i) { backgroundImage_ = std::move(i); }
    std::optional<gfx::Image> searchFieldBackgroundImage(unsigned state) const;
    void setSearchFieldBackgroundImage(std::optional<gfx::Image> image, unsigned state);
    std::optional<gfx::Image> iconImage(SearchBarIcon icon, unsigned state) const;
    void setIconImage(std::optional<gfx::Image> image, SearchBarIcon icon, unsigned state);
    AutocorrectionType autocorrectionType() const { return field_->autocorrectionType(); }
    void setAutocorrectionType(AutocorrectionType t) { field_->setAutocorrectionType(t); }

    // Scope segments under the field when there are titles.
    const std::vector<std::string>& scopeButtonTitles() const { return scopes_; }
    void setScopeButtonTitles(std::vector<std::string> titles);
    int selectedScopeButtonIndex() const;
    void setSelectedScopeButtonIndex(int index);
    SegmentedControl* scopeBar() const { return scopeBar_.get(); }
    // The button's existence is the flag: there is no separate bool to keep in step, and
    // cancelButton() returns null exactly when this is false.
    bool showsCancelButton() const { return cancelButton_ != nullptr; }
    void setShowsCancelButton(bool shows, bool animated = false);
    Button* cancelButton() const { return cancelButton_.get(); }

    TextField& searchField() const { return *field_; }
    View& backgroundView() const { return *background_; }
    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
    // Null once the delegate is gone; otherwise the returned pointer keeps it alive while the
    // caller uses it.
    std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }

    // Focus belongs to the field, so the bar reports itself first responder exactly when the field
    // does.
    bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
    bool resignFirstResponder() override { return field_->resignFirstResponder(); }
    bool isFirstResponder() const override { return field_->isFirstResponder(); }

    void layoutSubviews() override;

  private:
    class Field;
    class FieldDelegate;
    // Typed as the base class because the inline methods above call through it while Field is only
    // declared here. They do so without a null check, so it must be set before they run.
    std::shared_ptr<TextField> field_;  // a Field
    std::shared_ptr<FieldDelegate> fieldDelegate_;
    std::shared_ptr<View> background_;
    std::shared_ptr<SegmentedControl> scopeBar_;
    std::shared_ptr<Button> cancelButton_;
    std::vector<std::string> scopes_;
    std::optional<gfx::Color> barTint_;
    std::optional<gfx::Image> backgroundImage_;
    // Holds plain images, so a state without an image is one without an entry.
    std::map<unsigned, gfx::Image> fieldBackgrounds_;
    std::map<std::pair<int, unsigned>, gfx::Image> icons_;
    std::weak_ptr<SearchBarDelegate> delegate_;
};

}  // namespace ui
