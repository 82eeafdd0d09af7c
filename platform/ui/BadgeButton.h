#pragma once
// A button that carries a small count label in its top-right corner (unread
// messages and the like). The badge exists only while its text is non-empty:
// an empty or absent text removes it. The edge insets move the badge in
// from the button's corner (right inset pushes it left, top inset down).
// A title that would lie under the badge moves below it, or else to its
// left, where the button has room for it.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Geometry.h"
#include "ui/Button.h"

namespace ui {

class Label;

class BadgeButton : public Button {
  public:
    explicit BadgeButton(ButtonType type = ButtonType::Custom);
    BadgeButton(ButtonType type, const fnd::Rect& frame);

    const std::optional<std::string>& badgeText() const { return badgeText_; }
    void setBadgeText(std::optional<std::string> text);
    const fnd::EdgeInsets& badgeEdgeInsets() const { return badgeInsets_; }
    void setBadgeEdgeInsets(const fnd::EdgeInsets& insets);
    // The badge label while one is shown; none otherwise.
    std::shared_ptr<Label> badgeLabel() const { return badge_; }

    void layoutSubviews() override;

  private:
    std::optional<std::string> badgeText_;
    fnd::EdgeInsets badgeInsets_;
    std::shared_ptr<Label> badge_;
};

}  // namespace ui
