/*
 * Keeps an optional badge label in step with its text and places it over the button's own layout.
 * Setting a text makes the label on first use and lays out at once; clearing the text drops the
 * label. A layout pass lets Button place the title first, then sizes the badge, and moves the
 * title only if the two overlap.
 */
#include "ui/BadgeButton.h"

#include <algorithm>

#include "graphics/Color.h"
#include "graphics/Font.h"
#include "ui/Label.h"
#include "ui/Layer.h"

namespace ui {

namespace {
constexpr double kBadgeHeight = 18;
constexpr double kBadgePadding = 6;
}  // namespace

BadgeButton::BadgeButton(ButtonType type) : Button(type) {}

BadgeButton::BadgeButton(ButtonType type, const fnd::Rect& frame) : Button(type, frame) {}

void BadgeButton::setBadgeText(std::optional<std::string> text) {
    // An empty text becomes an absent one, so badgeText() never holds an empty string.
    if (text && text->empty()) text.reset();
    badgeText_ = std::move(text);
    if (!badgeText_) {
        if (badge_) badge_->removeFromSuperview();
        badge_.reset();
        return;
    }
    if (!badge_) {
        badge_ = std::make_shared<Label>();
        badge_->setFont(gfx::Font::boldSystem(12));
        badge_->setTextColor(gfx::Color::white(1));
        badge_->setTextAlignment(gfx::TextAlignment::Center);
        badge_->setBackgroundColor(gfx::Color::rgba(1, 0.23, 0.19));
        badge_->layer().setCornerRadius(kBadgeHeight / 2);
        badge_->setClipsToBounds(true);
        badge_->setUserInteractionEnabled(false);
        addSubview(badge_);
    }
    badge_->setText(*badgeText_);
    setNeedsLayout();
    layoutIfNeeded();
}

void BadgeButton::setBadgeEdgeInsets(const fnd::EdgeInsets& insets) {
    badgeInsets_ = insets;
    setNeedsLayout();
}

void BadgeButton::layoutSubviews() {
    // Has to come first: it puts the title back in its normal place, so shifts from earlier passes
    // do not add up.
    Button::layoutSubviews();
    if (!badge_) return;
    const fnd::Size text = badge_->sizeThatFits({bounds().width(), kBadgeHeight});
    // The minimum width equals the height, so a short text gives a circle. A text 10 wide gives
    // max(18, 16) = 18; in a button 100 wide with a right inset of 5, x is 100 - 18 - 5 = 77.
    const double width = std::max(kBadgeHeight, text.width + kBadgePadding);
    const double x = bounds().width() - width - badgeInsets_.right + badgeInsets_.left;
    const double y = badgeInsets_.top - badgeInsets_.bottom;
    const fnd::Rect badge(fnd::Point{x, y}, fnd::Size{width, kBadgeHeight});
    badge_->setFrame(badge);
    bringSubviewToFront(badge_.get());
    // The title gives way to the badge rather than lie under it: centred in
    // the room below the badge when it fits there, else just left of it; a
    // title clear of the badge stays where the button put it.
    fnd::Rect title = titleLabel().frame();
    if (title.isEmpty() || !title.intersects(badge)) return;
    const fnd::Rect content = bounds().inset(contentEdgeInsets());
    if (content.maxY() - badge.maxY() >= title.height())
        title.origin.y = (badge.maxY() + content.maxY() - title.height()) / 2;
    else if (badge.minX() - content.minX() >= title.width())
        title.origin.x = badge.minX() - title.width();
    else
        return;
    titleLabel().setFrame(title);
}

}  // namespace ui
