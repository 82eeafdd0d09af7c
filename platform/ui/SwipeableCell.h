#pragma once
// A table cell that slides its content aside to show buttons: swiping left
// shows the right buttons, swiping right the left ones. A button's callback
// answers whether the cell may close afterwards.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Image.h"
#include "ui/Button.h"
#include "ui/TableViewCell.h"

namespace ui {

class SwipeableCell;

enum class SwipeSide { Left = 0, Right = 1 };

struct SwipeButton {
    std::string title;
    std::optional<gfx::Image> icon;
    gfx::Color backgroundColor = gfx::Color::white(0.8);
    // Answers whether the cell may close.
    std::function<bool(SwipeableCell&)> callback;
};

class SwipeableCell : public TableViewCell {
  public:
    static constexpr double kButtonWidth = 75;

    using TableViewCell::TableViewCell;

    std::vector<SwipeButton> leftButtons;
    std::vector<SwipeButton> rightButtons;
    std::string transition = "border";

    void openButtons(SwipeSide side, bool animated = false);
    void closeButtons(bool animated = false);
    std::optional<SwipeSide> openSide() const { return open_; }
    // The shown buttons, in order from the cell's edge inwards.
    const std::vector<std::shared_ptr<Button>>& shownButtons() const { return shown_; }
    // Where the last touch on the cell began (cell coordinates).
    fnd::Point lastTouch() const { return lastTouch_; }

    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void layoutSubviews() override;

    // --- test hooks
    void swipe(SwipeSide towards);
    // Taps a shown button: its callback runs, and the cell closes when the
    // callback allows it. False when no such button shows.
    bool tapButton(std::size_t index);

  private:
    std::optional<SwipeSide> open_;
    std::vector<std::shared_ptr<Button>> shown_;
    fnd::Point lastTouch_;
};

}  // namespace ui
