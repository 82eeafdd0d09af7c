/*
 * Resolves per-state values into one title label and one image view, then measures, places and
 * draws them. The setters for state values and for the enabled, selected and highlighted flags end
 * in refresh(), which looks up the entries for the current state(), pushes them into the two
 * subviews and asks for layout and redraw. Measuring and layout read the title and image back from
 * the subviews, so a table changed without refresh() would not show. The background image has no
 * subview: drawRect() looks it up itself.
 */
#include "ui/Button.h"

#include <algorithm>

#include "graphics/Context.h"
#include "ui/Appearance.h"

namespace ui {

Button::Button(ButtonType type) : Button(type, fnd::Rect()) {}

Button::Button(ButtonType type, const fnd::Rect& frame)
    : Control(frame),
      type_(type),
      titleLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
    titleLabel_->setFont(gfx::Font::system(type == ButtonType::System ? 15 : 18));
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::TruncateMiddle);
    // Shared appearance values replace the defaults just set. The colours go into the ordinary
    // state table, so a later setTitleColor() can override or remove them.
    const auto& look = Appearance::shared();
    if (look.buttonTitle.font) titleLabel_->setFont(*look.buttonTitle.font);
    if (look.buttonTitle.color) titleColors_[ControlStateNormal] = *look.buttonTitle.color;
    if (look.buttonTitleColorHighlighted)
        titleColors_[ControlStateHighlighted] = *look.buttonTitleColorHighlighted;
    if (look.buttonTitleColorDisabled) titleColors_[ControlStateDisabled] = *look.buttonTitleColorDisabled;
    setOpaque(false);
    addSubview(imageView_);
    addSubview(titleLabel_);
    refresh();
}

// Tries the exact state, then its single bits, then normal. State 5 (highlighted and selected)
// looks for 5, 1, 4 and last 0; with none of these the result is nullopt.
template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& table, unsigned state) {
    auto it = table.find(state);
    // A combined state falls back to its single bits, highlighted first.
    if (it == table.end() && (state & ControlStateHighlighted)) it = table.find(ControlStateHighlighted);
    if (it == table.end() && (state & ControlStateDisabled)) it = table.find(ControlStateDisabled);
    if (it == table.end() && (state & ControlStateSelected)) it = table.find(ControlStateSelected);
    if (it == table.end()) it = table.find(ControlStateNormal);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// An absent value removes the entry, so the state goes back to its fallback. An empty string is
// stored like any other value and so hides the normal title.
#define TQ_BUTTON_STATE_VALUE(Type, setter, getter, table)           \
    void Button::setter(std::optional<Type> value, unsigned state) { \
        if (value)                                                   \
            table[state] = *value;                                   \
        else                                                         \
            table.erase(state);                                      \
        refresh();                                                   \
    }                                                                \
    std::optional<Type> Button::getter(unsigned state) const {       \
        return lookup(table, state);                                 \
    }

TQ_BUTTON_STATE_VALUE(std::string, setTitle, title, titles_)
TQ_BUTTON_STATE_VALUE(gfx::AttributedString, setAttributedTitle, attributedTitle, attributedTitles_)
TQ_BUTTON_STATE_VALUE(gfx::Color, setTitleColor, titleColor, titleColors_)
TQ_BUTTON_STATE_VALUE(gfx::Image, setImage, image, images_)
TQ_BUTTON_STATE_VALUE(gfx::Image, setBackgroundImage, backgroundImage, backgroundImages_)
#undef TQ_BUTTON_STATE_VALUE

gfx::Color Button::currentTitleColor() const {
    // The lookup already falls back to normal, so a colour set for normal also covers disabled;
    // the tint and grey below apply only when the lookup finds nothing.
    if (auto c = titleColor(state())) return *c;
    if (type_ == ButtonType::System) return isEnabled() ? tintColor() : gfx::Color::white(0.5);
    return gfx::Color::white(1);
}

void Button::setEnabled(bool enabled) {
    // The base class goes first, so that refresh() reads the new state().
    Control::setEnabled(enabled);
    refresh();
}
void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    refresh();
}
void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    refresh();
}

void Button::refresh() {
    const unsigned s = state();
    // An attributed title wins over a plain one, even when it was only found through the fallback
    // to normal.
    if (auto a = attributedTitle(s))
        titleLabel_->setAttributedText(*a);
    else
        titleLabel_->setText(title(s).value_or(""));
    titleLabel_->setTextColor(currentTitleColor());
    imageView_->setImage(image(s));
    titleLabel_->setHidden(titleLabel_->text().empty());
    imageView_->setHidden(!imageView_->image());
    setNeedsLayout();
    setNeedsDisplay();
}

// The proposed size is ignored. A title of 40 by 20 and an image of 16 by 16, with content insets
// of 5 all round and no others, give 66 by 30.
fnd::Size Button::sizeThatFits(fnd::Size) const {
    const fnd::Size t = titleLabel_->text().empty() ? fnd::Size{} : titleLabel_->sizeThatFits({0, 0});
    const fnd::Size i = imageView_->image() ? imageView_->image()->size() : fnd::Size{};
    double w = t.width + i.width + contentInsets_.left + contentInsets_.right;
    double h = std::max(t.height, i.height) + contentInsets_.top + contentInsets_.bottom;
    if (t.width > 0) w += titleInsets_.left + titleInsets_.right;
    if (i.width > 0) w += imageInsets_.left + imageInsets_.right;
    return {w, h};
}

void Button::layoutSubviews() {
    const fnd::Rect content = bounds().inset(contentInsets_);
    const fnd::Size t = titleLabel_->text().empty() ? fnd::Size{} : titleLabel_->sizeThatFits({0, 0});
    const fnd::Size i = imageView_->image() ? imageView_->image()->size() : fnd::Size{};
    // The image keeps its full width and the title gets the rest. With a content width of 100 and
    // an image of 20, a title of 120 is cut to 80. The inner max keeps the width from going
    // negative when the image is wider than the content.
    const double tw = std::min(t.width, std::max(0.0, content.width() - i.width));
    const double total = i.width + tw;
    double x = content.minX();
    switch (contentHorizontalAlignment()) {
        case ContentHorizontalAlignment::Left:
            break;
        case ContentHorizontalAlignment::Right:
            x = content.maxX() - total;
            break;
        default:
            x = content.midX() - total / 2;
            break;
    }
    auto yFor = [&](double h) {
        switch (contentVerticalAlignment()) {
            case ContentVerticalAlignment::Top:
                return content.minY();
            case ContentVerticalAlignment::Bottom:
                return content.maxY() - h;
            default:
                return content.midY() - h / 2;
        }
    };
    // The image and title insets apply after placement, so they change one frame without moving
    // the other.
    imageView_->setFrame(fnd::Rect(x, yFor(i.height), i.width, i.height).inset(imageInsets_));
    titleLabel_->setFrame(fnd::Rect(x + i.width, yFor(t.height), tw, t.height).inset(titleInsets_));
}

void Button::drawRect(gfx::Context& context, const fnd::Rect&) {
    if (auto bg = backgroundImage(state()); bg && !bg->isEmpty()) context.drawImage(*bg, bounds());
}

}  // namespace ui
