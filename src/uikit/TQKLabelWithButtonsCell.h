#pragma once
// A table cell that shows its text label with a row of titled buttons on its
// right: the first button added stands rightmost, each one exactly as wide
// as its title, buttonSpacing points (20) right of each. The one-time work
// (the load block, the delegate's load call, where buttons are usually
// added) happens on the first layout pass, not at creation. With
// hideButtonsWhenNotSelected the buttons show only while the cell is
// selected. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Button.h"
#include "ui/TableViewCell.h"

namespace tq {

class TQKLabelWithButtonsCell;

// Both methods optional: implements() names those the delegate answers.
class TQKLabelWithButtonsCellDelegate {
  public:
    enum Optional : std::uint64_t {
        DidLoad = 1u << 0,
        ButtonTapped = 1u << 1,
    };
    virtual ~TQKLabelWithButtonsCellDelegate() = default;
    virtual std::uint64_t implements() const { return 0; }
    virtual void labelWithButtonsCellDidLoad(TQKLabelWithButtonsCell&) {}
    virtual void labelWithButtonsCellButtonTapped(TQKLabelWithButtonsCell&, ui::Button&, std::int64_t) {}
};

class TQKLabelWithButtonsCell : public ui::TableViewCell {
  public:
    using CellBlock = std::function<void(TQKLabelWithButtonsCell& cell)>;
    using EventHandler =
        std::function<void(TQKLabelWithButtonsCell& cell, ui::Button& button, std::int64_t index)>;

    TQKLabelWithButtonsCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    bool hasDoneFirstLayout() const { return hasDoneFirstLayout_; }
    float buttonSpacing() const { return buttonSpacing_; }
    void setButtonSpacing(float spacing) { buttonSpacing_ = spacing; }
    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
    const CellBlock& cellDidLoadBlock() const { return cellDidLoadBlock_; }
    void setCellDidLoadBlock(CellBlock block) { cellDidLoadBlock_ = std::move(block); }
    std::shared_ptr<TQKLabelWithButtonsCellDelegate> tqkDelegate() const { return tqkDelegate_.lock(); }
    void setTqkDelegate(std::weak_ptr<TQKLabelWithButtonsCellDelegate> delegate) {
        tqkDelegate_ = std::move(delegate);
    }
    bool hideButtonsWhenNotSelected() const { return hideButtonsWhenNotSelected_; }
    void setHideButtonsWhenNotSelected(bool hide) { hideButtonsWhenNotSelected_ = hide; }

    // A system button titled so, reporting taps with its index at that time
    // to the handler, then to the delegate. Its accessibility label is
    // "button" and the camel case of the title ("Select All": "buttonselectAll").
    std::shared_ptr<ui::Button> addButtonWithTitle(const std::string& title, EventHandler handler = {});
    // Takes the button out of the list and out of the cell; an index outside
    // the list does nothing.
    void removeButtonAtIndex(std::int64_t index);
    void setButtonsHidden(bool hidden);

    void setSelected(bool selected, bool animated) override;
    void layoutSubviews() override;

  protected:
    void setup();
    // Runs once, on the first layout pass.
    virtual void initialLayout();

  private:
    void buttonTapped(ui::Button& button, const EventHandler& handler);

    bool hasDoneFirstLayout_ = false;
    float buttonSpacing_ = 20;
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    CellBlock cellDidLoadBlock_;
    std::weak_ptr<TQKLabelWithButtonsCellDelegate> tqkDelegate_;
    bool hideButtonsWhenNotSelected_ = false;
};

}  // namespace tq
