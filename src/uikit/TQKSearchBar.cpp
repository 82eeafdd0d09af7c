/*
 * Runs a search bar whose text field shares its row with accessory views and named buttons.
 * Buttons live in buttons_ by name; a press reaches buttonPressed, which finds the name by view
 * identity and tells the delegate. layoutSubviews places buttons from the right and accessories
 * from the left, gives the field the remaining width, and keeps the result in searchFrame_ as the
 * start of the next animation. Texts and filters are stored per index, apart from the layout. A
 * shared_ptr must own the bar before buttons are added, because their handlers take a weak
 * reference at that moment.
 */
#include "uikit/TQKSearchBar.h"

#include <cmath>

#include "core/StringHelpers.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMDefinition.h"
#include "graphics/TextMeasurer.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "ui/Animator.h"
#include "ui/Button.h"
#include "uikit/TQKLayerEffects.h"

namespace tq {

namespace {

// The "Like" comparison: the field contains the text.
constexpr unsigned kSearchBarLikeComparison = 4;
// Provisional x of a new filter button: layoutSubviews replaces it while filter buttons are
// enabled, but keeps the button's y.
constexpr double kSearchBarFilterButtonX = 400;

gfx::Color searchBarLightGray() { return gfx::Color::white(2.0 / 3.0); }

}  // namespace

TQKSearchBar::TQKSearchBar() { setup(); }

TQKSearchBar::TQKSearchBar(const fnd::Rect& frame) : ui::SearchBar(frame) { setup(); }

void TQKSearchBar::setup() {
    enabled_ = true;
    filterButtonsEnabled_ = true;
    firstLayout_ = true;
    setAutocorrectionType(ui::AutocorrectionType::No);
    std::string placeholder = "Search";
    if (auto bundle = TQKLocalizationTool::currentBundle()) placeholder = bundle->localizedString("Search", "");
    setPlaceholder(placeholder);
    // The field carries a tint of its own, because layoutSubviews makes the bar's tint fully
    // transparent.
    searchField().setTintColor(gfx::Color::systemBlue());
}

std::string TQKSearchBar::indexKey(std::int64_t index) { return std::to_string(index); }

ui::TextField* TQKSearchBar::searchTextField() const {
    ui::TextField& field = searchField();
    return field.isDescendantOf(this) ? &field : nullptr;
}

void TQKSearchBar::removeBackgroundGradient() {
    backgroundView().setAlpha(0);
    if (auto* scopes = scopeBar()) scopes->setAlpha(0);
}

// Layout passes still re-frame the hidden field but do not show it again.
void TQKSearchBar::hideSearchTextField() {
    if (auto* field = searchTextField()) {
        field->setHidden(true);
        field->setUserInteractionEnabled(false);
    }
}

void TQKSearchBar::removeSearchAccessoryAtIndex(std::size_t index) {
    if (index >= accessoryViews_.size()) return;
    // This copy keeps the view alive after the erase, so it can still be taken out of its
    // superview.
    auto view = accessoryViews_[index];
    accessoryViews_.erase(accessoryViews_.begin() + static_cast<std::ptrdiff_t>(index));
    view->removeFromSuperview();
}

void TQKSearchBar::updateRightInset(float inset) {
    rightInset_ = inset;
    setNeedsLayout();
}

void TQKSearchBar::layoutSubviews() {
    ui::SearchBar::layoutSubviews();
    removeBackgroundGradient();
    setTintColor(gfx::Color::rgba(0, 0, 0, 0));

    ui::TextField* field = searchTextField();
    // Measured after the base class's layout, so the remembered frame is the one that layout gave
    // the field. Until then searchFrame_ holds nothing useful, which is why makeRoomForField and
    // removeView check firstLayout_.
    if (firstLayout_) {
        if (field) searchFrame_ = field->frame();
        accessoryOrigin_ = searchFrame_.origin.x;
        firstLayout_ = false;
    }

    const double barWidth = frame().width();
    const double barHeight = frame().height();
    // The inset counts at the right edge and again in the gap after each button. Bar width 320 and
    // inset 5 give padding 15 and right 305; buttons 40 and 30 wide then stand at 265 to 305 and
    // 220 to 250, and right ends at 205.
    const double padding = rightInset_ + 10.0;
    double right = barWidth - padding;
    if (filterButtonsEnabled_) {
        for (const auto& [name, view] : buttons_) {
            const double w = view->frame().width();
            const double y = view->frame().origin.y;
            // Alpha, visibility and frame are set outside the animation block, so just the return
            // to alpha 1 is animated. Unhiding undoes an earlier pass made with the filter buttons
            // disabled.
            view->setAlpha(0);
            view->setHidden(false);
            view->setFrame(fnd::Rect(right - w, y, w, barHeight));
            right -= w + padding;
            ui::Animator::beginAnimations(kAddButtonAnimation);
            ui::Animator::setAnimationDuration(kFadeSeconds);
            view->setAlpha(1);
            ui::Animator::commitAnimations();
        }
    } else {
        // The buttons stay registered while hidden, so enabling them again needs no more than a
        // new layout pass.
        for (const auto& entry : buttons_) entry.second->setHidden(true);
        right -= padding;
    }

    double accessoryX = accessoryOrigin_;
    double accessoryWidth = 0;
    // Centres the 32 point high accessories: a bar height of 44 gives 22 - 16 = 6, so they span 6
    // to 38.
    const double accessoryY = std::round(barHeight * 0.5) - 16;
    for (const auto& view : accessoryViews_) {
        const double w = view->frame().width();
        view->setFrame(fnd::Rect(accessoryX, accessoryY, w, 32));
        accessoryX += w + 10;
        accessoryWidth += w + 10;
    }

    if (field) {
        // Puts the field back at its last placed frame first, so the animation starts there
        // whatever frame the base class's layout has just set.
        field->setFrame(searchFrame_);
        // The accessories move x to the right and take the same amount off the width, so the
        // field's right end stays put. With origin 8 and right 205, no accessory gives 8 to 213;
        // one 20 wide gives x 38 and width 175, again ending at 213.
        const fnd::Rect placed(accessoryX, searchFrame_.origin.y, right - accessoryWidth, searchFrame_.height());
        ui::Animator::beginAnimations(kMakeRoomAnimation);
        ui::Animator::setAnimationDuration(kFadeSeconds);
        field->setFrame(placed);
        ui::Animator::commitAnimations();
        searchFrame_ = placed;
    }
    // Subviews added after the overlay lie above it, so it is raised again on each pass.
    if (disableTintView_) bringSubviewToFront(disableTintView_.get());
}

void TQKSearchBar::addButtonOfStyle(int style, const std::string& text, fnd::Size minSize, float padding,
                                    const std::string& name) {
    (void)style;
    addTextButton(text, minSize, padding, name);
}

void TQKSearchBar::addButtonOfClass(const std::string& className, const std::string& text, fnd::Size minSize,
                                    float padding, const std::string& name) {
    (void)className;
    addTextButton(text, minSize, padding, name);
}

// Builds a system button inside a plain container and registers the container, not the button,
// under the name. That is why buttonPressed also looks at the sender's superview and why
// buttonNamed passes over text buttons.
void TQKSearchBar::addTextButton(const std::string& text, fnd::Size minSize, float padding,
                                 const std::string& name) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::System);
    const fnd::Size measured =
        gfx::TextMeasurer::shared()->size(text, button->titleLabel().font(), bounds().size);
    // The minimum size is a lower bound: text 40 wide with a minimum of 60 and padding 5 gives a
    // button 60 wide at x 5 in a container 70 wide.
    const double width = std::max(measured.width, minSize.width);
    const double height = std::max(measured.height, minSize.height);
    auto container = std::make_shared<ui::View>(fnd::Rect(0, 0, 2.0 * padding + width, height));
    // The y is centred against the bar, not the container; it fits once layoutSubviews has
    // stretched the container to the bar's height.
    button->setFrame(fnd::Rect(padding, bounds().height() * 0.5 - height * 0.5, width, height));
    button->setTitle(text);
    // A weak reference, since the bar owns the button and the button owns the handler; a strong
    // one would form a cycle and keep the bar alive.
    std::weak_ptr<ui::View> weakBar = weak_from_this();
    button->addHandler(ui::ControlEventTouchUpInside, [weakBar](ui::Control& sender) {
        if (auto bar = std::dynamic_pointer_cast<TQKSearchBar>(weakBar.lock())) bar->buttonPressed(sender);
    });
    button->setAccessibilityLabel("button" + camelCaseFromNaturalLanguage(name, true));
    button->setContentMode(ui::ContentMode::Center);
    // A replaced text button leaves the bar, as a replaced filter button does.
    if (auto found = buttons_.find(name); found != buttons_.end()) found->second->removeFromSuperview();
    // Assigning to an existing name keeps its place in the ordered map, so a replacement stands
    // where the old button stood.
    buttons_[name] = container;
    container->addSubview(button);
    addSubview(container);
}

void TQKSearchBar::addButtonWithActiveFilterImage(const std::optional<gfx::Image>& activeImage,
                                                  const std::optional<gfx::Image>& inactiveImage,
                                                  const std::optional<std::string>& buttonText,
                                                  const std::string& name) {
    // A missing image erases the entry, so buttonNamed cannot show one left by an earlier button
    // of the same name.
    if (inactiveImage)
        filterInactiveImageDict_[name] = *inactiveImage;
    else
        filterInactiveImageDict_.erase(name);
    if (activeImage)
        filterActiveImageDict_[name] = *activeImage;
    else
        filterActiveImageDict_.erase(name);

    const fnd::Size imageSize = inactiveImage ? inactiveImage->size() : fnd::Size();
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom,
                                               fnd::Rect(kSearchBarFilterButtonX, 0, imageSize.width, imageSize.height));
    button->setImage(inactiveImage);
    std::weak_ptr<ui::View> weakBar = weak_from_this();
    button->addHandler(ui::ControlEventTouchUpInside, [weakBar](ui::Control& sender) {
        if (auto bar = std::dynamic_pointer_cast<TQKSearchBar>(weakBar.lock())) bar->buttonPressed(sender);
    });
    // Colours are read when the button is made; changing them later does not affect buttons
    // already in the bar.
    if (buttonTextColor_) {
        button->setTitleColor(buttonTextColor_);
        button->setTintColor(buttonTextColor_);
    }
    if (buttonTextHighlightColor_) button->setTitleColor(buttonTextHighlightColor_, ui::ControlStateHighlighted);
    if (buttonText && !buttonText->empty()) {
        const fnd::Size measured = gfx::TextMeasurer::shared()->size(
            *buttonText, button->titleLabel().font(), fnd::Size{300, imageSize.height});
        // The text widens the button beyond its image: image 20 and text 40 give 20 + 40 + 10 =
        // 70. layoutSubviews keeps this width.
        fnd::Rect widened = button->frame();
        widened.size.width += measured.width + 10;
        button->setFrame(widened);
        for (unsigned state : {ui::ControlStateNormal, ui::ControlStateSelected, ui::ControlStateHighlighted})
            button->setTitle(*buttonText, state);
        button->setTitleColor(searchBarLightGray(), ui::ControlStateSelected);
        button->setTitleColor(searchBarLightGray(), ui::ControlStateHighlighted);
        button->setAccessibilityLabel("button" + camelCaseFromNaturalLanguage(*buttonText, true));
    }
    button->setContentMode(ui::ContentMode::Center);
    if (auto found = buttons_.find(name); found != buttons_.end()) found->second->removeFromSuperview();
    buttons_[name] = button;
    addSubview(button);
}

// The animation blocks hold the view by shared_ptr, so callers may drop it from buttons_ while it
// is still fading. Before the first layout pass the view leaves at once, even when animate is
// true.
void TQKSearchBar::removeView(const std::shared_ptr<ui::View>& view, bool animate) {
    if (!view) return;
    if (!firstLayout_ && animate) {
        ui::Animator::animate(
            kFadeSeconds, 0, ui::AnimationCurveEaseIn, [view] { view->setAlpha(0); },
            [view](bool) { view->removeFromSuperview(); });
    } else {
        view->removeFromSuperview();
    }
}

// Gives the field a new width at its present x, y and height, and records that in searchFrame_.
// The width is provisional, as the next layout pass computes it again from the registered buttons
// and accessories.
void TQKSearchBar::makeRoomForField(double width, bool animate) {
    if (firstLayout_) return;
    ui::TextField* field = searchTextField();
    if (!field) return;
    field->setFrame(searchFrame_);
    const fnd::Rect placed(searchFrame_.origin.x, searchFrame_.origin.y, width, searchFrame_.height());
    if (animate) {
        ui::Animator::beginAnimations(kMakeRoomAnimation);
        ui::Animator::setAnimationDuration(kFadeSeconds);
        field->setFrame(placed);
        ui::Animator::commitAnimations();
    } else {
        field->setFrame(placed);
    }
    searchFrame_ = placed;
}

void TQKSearchBar::removeButtonWithName(const std::string& name, bool animate) {
    if (auto found = buttons_.find(name); found != buttons_.end()) removeView(found->second, animate);
    // Runs for an unknown name too. A bar 320 wide gives the field 305 here, and 310 in
    // removeAllButtonsAnimate.
    makeRoomForField(frame().width() - 15, animate);
    filterInactiveImageDict_.erase(name);
    filterActiveImageDict_.erase(name);
    buttons_.erase(name);
}

void TQKSearchBar::removeAllButtonsAnimate(bool animate) {
    for (const auto& [name, view] : buttons_) {
        removeView(view, animate);
        // A filter button stops reacting while it fades. A text button's container fails this
        // cast, but its press finds no entry once buttons_ is cleared.
        if (auto* button = dynamic_cast<ui::Button*>(view.get()))
            button->removeHandlers(ui::ControlEventTouchUpInside);
    }
    filterInactiveImageDict_.clear();
    filterActiveImageDict_.clear();
    makeRoomForField(frame().width() - 10, animate);
    buttons_.clear();
}

// An unknown name changes nothing. For a known filter button without a registered image the
// current image is cleared.
void TQKSearchBar::buttonNamed(const std::string& name, bool isActive) {
    const auto& images = isActive ? filterActiveImageDict_ : filterInactiveImageDict_;
    const auto found = buttons_.find(name);
    if (found == buttons_.end()) return;
    auto* button = dynamic_cast<ui::Button*>(found->second.get());
    if (!button) return;
    const auto image = images.find(name);
    button->setImage(image == images.end() ? std::nullopt : std::optional<gfx::Image>(image->second));
}

// The control does not carry its name, so the views are compared by address: first the sender
// itself, which matches a filter button, then its superview, which matches a text button's
// container. A press on a button no longer registered reaches no delegate.
void TQKSearchBar::buttonPressed(ui::View& sender) {
    auto delegate = searchButtonDelegate_.lock();
    if (!delegate) return;
    for (const auto& [name, view] : buttons_) {
        if (view.get() == &sender) {
            delegate->searchBarButtonPressedWithName(*this, sender, name);
            return;
        }
    }
    ui::View* container = sender.superview();
    if (!container) return;
    for (const auto& [name, view] : buttons_) {
        if (view.get() == container) {
            delegate->searchBarButtonPressedWithName(*this, *container, name);
            return;
        }
    }
}

// With "ab" shown at index 0, switching to 1 stores "ab" under "0" and shows an empty text if "1"
// has none; switching back restores "ab". The same index returns early and stores nothing.
void TQKSearchBar::setSearchIndex(std::int64_t index) {
    if (index == currentIndex_) return;
    const std::string shown = text();
    searchTextByIndex_[indexKey(currentIndex_)] = shown;
    const auto found = searchTextByIndex_.find(indexKey(index));
    const std::string next = found == searchTextByIndex_.end() ? std::string() : found->second;
    if (next != shown) setText(next);
    // Changed last: the old index is needed as the key above, and code that runs during setText
    // still sees it.
    currentIndex_ = index;
}

// Empties the remembered text and leaves the shown one alone; leaving the current index stores the
// shown text again.
void TQKSearchBar::clearSearchTextForIndex(std::int64_t index) { searchTextByIndex_[indexKey(index)] = ""; }

// Null means nothing was set for the index, which differs from a stored empty list. The returned
// list is a copy that shares its filter objects.
std::optional<TQKSearchBar::Filters> TQKSearchBar::filtersForIndex(std::int64_t index) const {
    const auto found = filtersByIndex_.find(indexKey(index));
    if (found == filtersByIndex_.end()) return std::nullopt;
    return found->second;
}

void TQKSearchBar::setFiltersForIndex(std::optional<Filters> filters, std::int64_t index) {
    if (filters)
        filtersByIndex_[indexKey(index)] = std::move(*filters);
    else
        filtersByIndex_.erase(indexKey(index));
}

const std::optional<gfx::Image> TQKSearchBar::filterActiveImage(const std::string& name) const {
    const auto found = filterActiveImageDict_.find(name);
    return found == filterActiveImageDict_.end() ? std::nullopt : std::optional<gfx::Image>(found->second);
}

const std::optional<gfx::Image> TQKSearchBar::filterInactiveImage(const std::string& name) const {
    const auto found = filterInactiveImageDict_.find(name);
    return found == filterInactiveImageDict_.end() ? std::nullopt : std::optional<gfx::Image>(found->second);
}

// Each string in "searchOn" yields one filter carrying the same text: fields "name" and "code"
// with "ab" give two filters in one clause. The store, the definition and the field list may each
// be missing; the filter list then stays empty.
std::shared_ptr<TQMQueryFilter> TQKSearchBar::searchQueryFilterForItemType(const std::string& itemType) const {
    const std::string searchText = text();
    std::vector<std::shared_ptr<TQMFilter>> filters;
    if (!searchText.empty()) {
        auto store = StoreServices::shared();
        const auto definitions = store ? store->definitionsByNameForDefinitionType("cellDef") : std::nullopt;
        std::shared_ptr<TQMDefinition> cellDef;
        if (definitions) {
            if (auto found = definitions->find(itemType); found != definitions->end()) cellDef = found->second;
        }
        const fnd::Value fields = cellDef ? cellDef->valueForKey("searchOn") : fnd::Value();
        if (fields.isArray()) {
            for (const auto& field : fields.array()) {
                // Entries that are not strings are skipped, without dropping the rest of the list.
                if (!field.isString()) continue;
                auto filter = TQMFilter::initWithField(field.stringValue(), fnd::Value(searchText),
                                                       kSearchBarLikeComparison);
                filter->setIsSearchFilter(true);
                filter->setValueIsTyped(true);
                filters.push_back(std::move(filter));
            }
        }
    }
    auto queryFilter = std::make_shared<TQMQueryFilter>();
    queryFilter->addClauseWithFilters(filters);
    return queryFilter;
}

void TQKSearchBar::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        // Remembered before the old overlay goes. Disabling again builds a new overlay with the
        // current bounds and background colour, and showing it at full alpha avoids a second fade.
        const bool wasShowing = disableTintView_ != nullptr;
        if (disableTintView_) {
            disableTintView_->removeFromSuperview();
            disableTintView_.reset();
        }
        auto overlay = std::make_shared<ui::View>(bounds());
        overlay->setAlpha(0);
        overlay->setBackgroundColor(backgroundColor());
        addSubview(overlay);
        TQKLayerEffects::innerShadowhadowOnLayer(overlay->layer(), 5, TQKLayerEffects::kTop);
        bringSubviewToFront(overlay.get());
        disableTintView_ = overlay;
        if (wasShowing)
            overlay->setAlpha(1);
        else
            ui::Animator::animate(kFadeSeconds, [overlay] { overlay->setAlpha(1); });
    } else if (auto overlay = std::move(disableTintView_)) {
        // The member is empty before the fade starts, so layout passes no longer raise the old
        // overlay and a new disable starts with a fresh one. The blocks keep the old overlay alive
        // until it has left the bar.
        disableTintView_.reset();
        ui::Animator::animate(
            kFadeSeconds, [overlay] { overlay->setAlpha(0); }, [overlay](bool) { overlay->removeFromSuperview(); });
    }
}

}  // namespace tq
