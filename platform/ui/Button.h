/*
 * Declares a control that keeps its state-keyed tables apart from the two subviews that show the
 * result. The tables are what counts: a setter changes one, and the private refresh() copies the
 * values for the current state into the label and the image view. The same copy runs when the
 * enabled, selected or highlighted flag is set.
 */
#pragma once
// A button: per-state title, attributed title, title colour, image and
// background image, each falling back to the normal state's; a title label
// and an image view laid out centred within the content insets.
#include <map>
#include <optional>
#include <string>

#include "graphics/AttributedString.h"
#include "graphics/Image.h"
#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace ui {

// System starts with a title font of 15 instead of 18 and, with no title colour set, uses the tint
// colour, or grey when disabled. Button's own code treats the other two alike.
enum class ButtonType { Custom = 0, System = 1, DetailDisclosure = 2 };

class Button : public Control {
  public:
    explicit Button(ButtonType type = ButtonType::Custom);
    Button(ButtonType type, const fnd::Rect& frame);

    ButtonType buttonType() const { return type_; }

    // --- per state (normal 0, highlighted 1, disabled 2, selected 4)
    void setTitle(std::optional<std::string> title, unsigned state = ControlStateNormal);
    // Gives what the table yields for that state, fallback included, not just what was set for it.
    std::optional<std::string> title(unsigned state = ControlStateNormal) const;
    void setAttributedTitle(std::optional<gfx::AttributedString> title, unsigned state = ControlStateNormal);
    std::optional<gfx::AttributedString> attributedTitle(unsigned state = ControlStateNormal) const;
    void setTitleColor(std::optional<gfx::Color> color, unsigned state = ControlStateNormal);
    std::optional<gfx::Color> titleColor(unsigned state = ControlStateNormal) const;
    void setImage(std::optional<gfx::Image> image, unsigned state = ControlStateNormal);
    std::optional<gfx::Image> image(unsigned state = ControlStateNormal) const;
    void setBackgroundImage(std::optional<gfx::Image> image, unsigned state = ControlStateNormal);
    std::optional<gfx::Image> backgroundImage(unsigned state = ControlStateNormal) const;
    // What shows in the current state.
    std::optional<std::string> currentTitle() const { return title(state()); }
    gfx::Color currentTitleColor() const;

    // Text, text colour and hidden flag set directly on the label last only until the next
    // refresh() overwrites them; the per-state setters make them stay. The font is not touched by
    // refresh().
    Label& titleLabel() const { return *titleLabel_; }
    ImageView& imageView() const { return *imageView_; }
    bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
    void setAdjustsImageWhenHighlighted(bool v) { adjustsImage_ = v; }
    const fnd::EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const fnd::EdgeInsets& e) { contentInsets_ = e, setNeedsLayout(); }
    const fnd::EdgeInsets& titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const fnd::EdgeInsets& e) { titleInsets_ = e, setNeedsLayout(); }
    const fnd::EdgeInsets& imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const fnd::EdgeInsets& e) { imageInsets_ = e, setNeedsLayout(); }

    // These three are overridden because the state picks the table entries, so a change of flag
    // has to refresh the subviews.
    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;

    // Measured title plus image plus the content insets.
    fnd::Size sizeThatFits(fnd::Size size) const override;
    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& table, unsigned state);
    void refresh();

    ButtonType type_;
    // Keyed by the state bits; a missing key means the state uses its fallback.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, gfx::AttributedString> attributedTitles_;
    std::map<unsigned, gfx::Color> titleColors_;
    std::map<unsigned, gfx::Image> images_;
    std::map<unsigned, gfx::Image> backgroundImages_;
    // This and the image view are made in the constructor and not replaced later, so the accessors
    // can return references without a null check.
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    bool adjustsImage_ = true;
    fnd::EdgeInsets contentInsets_;
    fnd::EdgeInsets titleInsets_;
    fnd::EdgeInsets imageInsets_;
};

}  // namespace ui
