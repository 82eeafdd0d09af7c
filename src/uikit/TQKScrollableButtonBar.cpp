/*
 * Keeps buttons in the order they were added, sizes each one on adding and places them in a row at
 * layout. A tap on a title button goes through titleTapped, which reports it and then moves the
 * selection; buttons from addButtonOfClass only report. Selection lives in selectedIndex_, while
 * font_ and selectedFont_ style the unselected and selected titles. The bar must be owned by a
 * shared_ptr before titles are added, or the handlers hold an empty weak pointer and taps do
 * nothing.
 */
#include "uikit/TQKScrollableButtonBar.h"

#include <algorithm>

#include "core/StringHelpers.h"
#include "foundation/Text.h"
#include "graphics/TextMeasurer.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

// Empty when the style manager has no such font; callers then leave the button's font alone.
std::optional<gfx::Font> standardFontOfSize(std::size_t index, double size) {
    auto font = TQKStyleManager::standardFontForKey(index);
    if (!font) return std::nullopt;
    return font->withSize(size);
}

}  // namespace

TQKScrollableButtonBar::TQKScrollableButtonBar() { setup(); }

TQKScrollableButtonBar::TQKScrollableButtonBar(const fnd::Rect& frame) : ui::View(frame) { setup(); }

void TQKScrollableButtonBar::setup() {
    scrollView_ = std::make_shared<ui::ScrollView>(fnd::Rect());
    buttons_.clear();
    selectedFont_ = standardFontOfSize(1, 16);
}

std::int64_t TQKScrollableButtonBar::indexOf(const ui::View& button) const {
    // Compares addresses, so two buttons with the same title keep separate indexes.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].get() == &button) return static_cast<std::int64_t>(i);
    return -1;
}

void TQKScrollableButtonBar::addButton(const std::shared_ptr<ui::Button>& button) {
    if (!button) return;
    const auto title = button->title();
    const auto image = button->image();
    fnd::Size size;
    // A title wins over an image. It is measured in the label's present font, so the font must be
    // set before this call. Text of 60 by 18 gives a button of 95 by 32.
    if (title && !title->empty()) {
        const fnd::Size measured =
            gfx::TextMeasurer::shared()->size(*title, button->titleLabel().font(), fnd::Size{0, 0});
        size = fnd::Size{measured.width + kTitlePadding, measured.height};
    } else if (image) {
        size = image->size();
    }
    size.height = std::max(size.height, kMinimumHeight);
    button->setBounds(fnd::Rect(fnd::Point{0, 0}, size));
    buttons_.push_back(button);
}

void TQKScrollableButtonBar::addButtonOfClass(const ButtonFactory& factory, const std::string& title,
                                              ButtonHandler handler) {
    auto button = factory ? factory() : nullptr;
    // Also covers a factory that returns null.
    if (!button) button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    button->setFrame(fnd::Rect());
    button->setTitle(title);
    // Weak because the bar owns the button and the button owns the handler. Once the bar is gone,
    // the caller's handler does not run either.
    std::weak_ptr<ui::View> weakBar = weak_from_this();
    button->addHandler(ui::ControlEventTouchUpInside,
                       [weakBar, handler = std::move(handler)](ui::Control& sender) {
                           auto bar = std::static_pointer_cast<TQKScrollableButtonBar>(weakBar.lock());
                           if (!bar) return;
                           auto& tapped = static_cast<ui::Button&>(sender);
                           // The index is looked up at the tap, so it stays right after other
                           // buttons are removed.
                           if (auto delegate = bar->delegate())
                               delegate->buttonBarViewDidSelectTitleAtIndex(*bar, tapped.title().value_or(""),
                                                                            bar->indexOf(tapped));
                           if (handler) handler(tapped);
                       });
    addButton(button);
}

std::shared_ptr<ui::Button> TQKScrollableButtonBar::makeTitleButton(const std::string& title, double fontSize,
                                                                    ButtonHandler handler) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::System);
    button->setTitle(title);
    // The bar's font takes the size of the title added last, and unSelect later gives that font to
    // every button.
    font_ = standardFontOfSize(0, fontSize);
    if (!selectedFont_) selectedFont_ = standardFontOfSize(1, 15);
    // Set before addButton, which measures the title with it.
    if (font_) button->titleLabel().setFont(*font_);
    std::weak_ptr<ui::View> weakBar = weak_from_this();
    button->addHandler(ui::ControlEventTouchUpInside,
                       [weakBar, handler = std::move(handler)](ui::Control& sender) {
                           if (auto bar = std::static_pointer_cast<TQKScrollableButtonBar>(weakBar.lock()))
                               bar->titleTapped(static_cast<ui::Button&>(sender), handler);
                       });
    addButton(button);
    return button;
}

void TQKScrollableButtonBar::addTitle(const std::string& title) {
    auto button = makeTitleButton(title, 15, {});
    button->setAccessibilityLabel("button" + camelCaseFromNaturalLanguage(title, true));
    // selectedIndex_ starts at 0, so the first title in an empty bar is selected at once.
    if (indexOf(*button) == selectedIndex_) button->setSelected(true);
}

std::shared_ptr<ui::Button> TQKScrollableButtonBar::addTitle(const std::string& title, ButtonHandler handler) {
    return makeTitleButton(title, 17, std::move(handler));
}

void TQKScrollableButtonBar::titleTapped(ui::Button& button, const ButtonHandler& handler) {
    // Index and title are taken before anyone is told, since a listener may change the bar.
    const std::int64_t index = indexOf(button);
    const std::string title = button.title().value_or("");
    if (auto delegate = delegate_.lock()) delegate->buttonBarViewDidSelectTitleAtIndex(*this, title, index);
    if (didSelectTitleHandler_) didSelectTitleHandler_(*this, title, index);
    // Set after the listeners ran: during their calls selectedIndex() still gives the old index,
    // and a selection they make is replaced by this one.
    selectedIndex_ = index;
    // Clears the tapped button too, so it must come before the new selection is applied.
    unSelect();
    button.setSelected(true);
    if (selectedFont_) button.titleLabel().setFont(*selectedFont_);
    if (handler) handler(button);
}

void TQKScrollableButtonBar::unSelect() {
    for (const auto& button : buttons_) {
        button->setSelected(false);
        if (font_) button->titleLabel().setFont(*font_);
    }
}

void TQKScrollableButtonBar::selectIndex(std::int64_t index) {
    // Stored even when out of range: -1 leaves nothing selected, and 2 on an empty bar selects the
    // third button if addTitle(title) adds it.
    selectedIndex_ = index;
    unSelect();
    if (index < 0 || index >= static_cast<std::int64_t>(buttons_.size())) return;
    auto& button = buttons_[static_cast<std::size_t>(index)];
    button->setSelected(true);
    if (selectedFont_) button->titleLabel().setFont(*selectedFont_);
}

std::optional<std::string> TQKScrollableButtonBar::selectedTitle() const {
    // The index can outlive its button: with 2 selected of three, removing one leaves two buttons
    // and no selected title.
    if (selectedIndex_ < 0 || selectedIndex_ >= static_cast<std::int64_t>(buttons_.size())) return std::nullopt;
    return buttons_[static_cast<std::size_t>(selectedIndex_)]->title();
}

std::int64_t TQKScrollableButtonBar::indexOfTitle(const std::string& text) const {
    const std::string wanted = fnd::text::lowercase(text);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const auto title = buttons_[i]->title();
        if (title && fnd::text::lowercase(*title) == wanted) return static_cast<std::int64_t>(i);
    }
    return -1;
}

void TQKScrollableButtonBar::removeButtonWithIndex(std::size_t index) {
    if (index >= buttons_.size()) return;
    // All buttons are detached, and layoutSubviews attaches again those still in the list, so the
    // erased one stays out.
    for (const auto& button : buttons_) button->removeFromSuperview();
    buttons_.erase(buttons_.begin() + static_cast<std::ptrdiff_t>(index));
    layoutSubviews();
}

void TQKScrollableButtonBar::layoutSubviews() {
    scrollView_->setFrame(bounds());
    // One-time set-up; later passes only resize the scroll view and place buttons.
    if (!firstLayoutDone_) {
        firstLayoutDone_ = true;
        addSubview(scrollView_);
        scrollView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        scrollView_->setShowsHorizontalScrollIndicator(false);
        scrollView_->setShowsVerticalScrollIndicator(false);
        scrollView_->setScrollEnabled(true);
        scrollView_->setBounces(true);
        scrollView_->setAlwaysBounceHorizontal(true);
        scrollView_->setAlwaysBounceVertical(false);
    }
    const double middle = bounds().height() / 2;
    double x = kSpacing;
    for (const auto& button : buttons_) {
        // Picks up buttons added since the last pass.
        if (!button->superview()) scrollView_->addSubview(button);
        const fnd::Size size = button->bounds().size;
        // In a bar 44 high, buttons 95 and 60 wide and 32 high sit at y 6, at x 12 and 119.
        button->setFrame(fnd::Rect(x, middle - size.height / 2, size.width, size.height));
        x += size.width + kSpacing;
    }
    // x already includes the gap after the last button, 191 in that example.
    scrollView_->setContentSize(fnd::Size{x, bounds().height()});
}

}  // namespace tq
