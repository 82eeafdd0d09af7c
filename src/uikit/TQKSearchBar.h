#pragma once
// The search field that lists, pickers and grids put above their rows: a
// platform search bar with named buttons at its right end (filter buttons
// that switch between an active and an inactive image, and text buttons in a
// container), accessory views left of the text field, a search text and a
// list of filters remembered per index (one per scope or tab of the owner),
// the free-text query filter of an item type, and a disabled look.
//
// Rules a caller keeps:
// - Every layout pass re-frames the text field: the first pass remembers the
//   field's frame (searchFrame); later passes keep its y and height and only
//   recompute x and width. The buttons stand from the right end in the order
//   they were added (the first one rightmost) and fade in ("addButton",
//   0.3 s) on every pass; the field moves in an animation "makeRoom".
// - The owner adds accessory views to accessoryViews() and to the bar itself.
// - The platform delegate (editing events) is set by the owner as for any
//   search bar, for example to a TQCSearchBarController.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tsl/ordered_map.h>

#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "graphics/Image.h"
#include "ui/Control.h"
#include "ui/SearchBar.h"

namespace tq {

class TQKSearchBar;
class TQMFilter;
class TQMQueryFilter;

class TQKSearchBarButtonDelegate {
public:
    virtual ~TQKSearchBarButtonDelegate() = default;
    // A named button was pressed: `view` is the button of a filter button and
    // the container view of a text button.
    virtual void searchBarButtonPressedWithName(TQKSearchBar& bar, ui::View& view, const std::string& name) = 0;
};

class TQKSearchBar : public ui::SearchBar {
public:
    using Filters = std::vector<std::shared_ptr<TQMFilter>>;
    using Buttons = tsl::ordered_map<std::string, std::shared_ptr<ui::View>>;

    static constexpr double kFadeSeconds = 0.3;
    static constexpr const char* kAddButtonAnimation = "addButton";
    static constexpr const char* kMakeRoomAnimation = "makeRoom";

    TQKSearchBar();
    explicit TQKSearchBar(const fnd::Rect& frame);

    // ---- The platform bar's parts
    // The bar's text field, or null when it is no longer inside the bar.
    ui::TextField* searchTextField() const;
    // Hides the platform bar's background and scope segments (alpha 0).
    void removeBackgroundGradient();
    void hideSearchTextField();
    void layoutSubviews() override;

    // ---- Accessory views, left of the text field
    std::vector<std::shared_ptr<ui::View>>& accessoryViews() { return accessoryViews_; }
    // Out of the list and the tree; an index beyond the list does nothing.
    void removeSearchAccessoryAtIndex(std::size_t index);

    // ---- Named buttons
    // A text button: a system button in a container 2 x padding wider; the
    // style and the class change nothing (the button is always a system one).
    void addButtonOfStyle(int style, const std::string& text, fnd::Size minSize, float padding,
                          const std::string& name);
    void addButtonOfClass(const std::string& className, const std::string& text, fnd::Size minSize, float padding,
                          const std::string& name);
    // A filter button showing the inactive image first; a registered view of
    // the same name leaves the bar.
    void addButtonWithActiveFilterImage(const std::optional<gfx::Image>& activeImage,
                                        const std::optional<gfx::Image>& inactiveImage,
                                        const std::optional<std::string>& buttonText, const std::string& name);
    void addButtonWithActiveFilterImage(const std::optional<gfx::Image>& activeImage,
                                        const std::optional<gfx::Image>& inactiveImage, const std::string& name) {
        addButtonWithActiveFilterImage(activeImage, inactiveImage, std::nullopt, name);
    }
    void removeButtonWithName(const std::string& name, bool animate);
    void removeAllButtonsAnimate(bool animate);
    // Shows the filter button's active or inactive image (none when none is
    // registered); text buttons are left alone.
    void buttonNamed(const std::string& name, bool isActive);
    // The action of every button the bar makes.
    void buttonPressed(ui::View& sender);
    const Buttons& buttons() const { return buttons_; }

    // ---- Texts and filters per index ("%li" keys)
    // Remembers the shown text under the current index and shows the one of
    // the new index; no search starts.
    void setSearchIndex(std::int64_t index);
    std::int64_t currentIndex() const { return currentIndex_; }
    void setCurrentIndex(std::int64_t index) { currentIndex_ = index; }
    void clearSearchTextForIndex(std::int64_t index);
    void clearSearchText() { clearSearchTextForIndex(currentIndex_); }
    const tsl::ordered_map<std::string, std::string>& searchTextByIndex() const { return searchTextByIndex_; }
    std::optional<Filters> filtersForIndex(std::int64_t index) const;
    void setFiltersForIndex(std::optional<Filters> filters, std::int64_t index);
    void clearFiltersForIndex(std::int64_t index) { setFiltersForIndex(std::nullopt, index); }
    std::optional<Filters> filtersForCurrentIndex() const { return filtersForIndex(currentIndex_); }
    void setFiltersForCurrentIndex(std::optional<Filters> filters) {
        setFiltersForIndex(std::move(filters), currentIndex_);
    }
    void clearFiltersForCurrentIndex() { clearFiltersForIndex(currentIndex_); }

    // ---- Searching
    // One clause (an OR, alias "t") of "Like" search filters on the fields of
    // the item type's cell definition ("cellDef", "searchOn") with the text as
    // shown; a query filter without clauses for empty text or a missing
    // definition or field list. Never null.
    std::shared_ptr<TQMQueryFilter> searchQueryFilterForItemType(const std::string& itemType) const;

    // ---- Enabled look
    // Disabling covers the bar with an overlay (inner shadow on its top side)
    // that fades in, or shows at once when one was already up; enabling fades
    // it out and takes it away.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    const std::shared_ptr<ui::View>& disableTintView() const { return disableTintView_; }

    // ---- Properties
    void setSearchButtonDelegate(std::weak_ptr<TQKSearchBarButtonDelegate> d) { searchButtonDelegate_ = std::move(d); }
    std::shared_ptr<TQKSearchBarButtonDelegate> searchButtonDelegate() const { return searchButtonDelegate_.lock(); }
    bool filterButtonsEnabled() const { return filterButtonsEnabled_; }
    void setFilterButtonsEnabled(bool v) { filterButtonsEnabled_ = v; }
    float rightInset() const { return rightInset_; }
    void setRightInset(float inset) { rightInset_ = inset; }
    // Sets the inset and asks for a layout pass.
    void updateRightInset(float inset);
    const std::optional<gfx::Color>& buttonTextColor() const { return buttonTextColor_; }
    void setButtonTextColor(std::optional<gfx::Color> c) { buttonTextColor_ = std::move(c); }
    const std::optional<gfx::Color>& buttonTextHighlightColor() const { return buttonTextHighlightColor_; }
    void setButtonTextHighlightColor(std::optional<gfx::Color> c) { buttonTextHighlightColor_ = std::move(c); }
    const fnd::Rect& searchFrame() const { return searchFrame_; }
    bool firstLayout() const { return firstLayout_; }
    const std::optional<gfx::Image> filterActiveImage(const std::string& name) const;
    const std::optional<gfx::Image> filterInactiveImage(const std::string& name) const;

private:
    void setup();
    void addTextButton(const std::string& text, fnd::Size minSize, float padding, const std::string& name);
    void removeView(const std::shared_ptr<ui::View>& view, bool animate);
    void makeRoomForField(double width, bool animate);
    static std::string indexKey(std::int64_t index);

    Buttons buttons_;
    fnd::Rect searchFrame_;
    bool firstLayout_ = true;
    // The accessories' origin: the field's x at the first pass, so repeated
    // passes start the accessories at the same place.
    double accessoryOrigin_ = 0;
    tsl::ordered_map<std::string, gfx::Image> filterActiveImageDict_;
    tsl::ordered_map<std::string, gfx::Image> filterInactiveImageDict_;
    tsl::ordered_map<std::string, std::string> searchTextByIndex_;
    std::int64_t currentIndex_ = 0;
    std::shared_ptr<ui::View> disableTintView_;
    std::vector<std::shared_ptr<ui::View>> accessoryViews_;
    tsl::ordered_map<std::string, Filters> filtersByIndex_;
    std::weak_ptr<TQKSearchBarButtonDelegate> searchButtonDelegate_;
    bool enabled_ = true;
    bool filterButtonsEnabled_ = true;
    float rightInset_ = 0;
    std::optional<gfx::Color> buttonTextColor_;
    std::optional<gfx::Color> buttonTextHighlightColor_;
};

}  // namespace tq
