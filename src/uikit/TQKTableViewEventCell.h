#pragma once
// A swipeable table cell that lets a delegate veto and observe every change
// of its selected and highlighted states (the table's own changes included),
// and remembers the last touch that began in it, so that an owner with
// side-by-side tables can find the column under the finger and mirror a
// row's state. The setState… forms change the state without asking or
// telling the delegate, for mirrored cells that must not report back.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "ui/SwipeableCell.h"
#include "ui/Touch.h"

namespace tq {

class TQKTableViewEventCell;

// Every method optional: implements() names those the delegate answers.
class TQKTableViewEventCellDelegate {
  public:
    enum Optional : std::uint64_t {
        ShouldChangeSelected = 1u << 0,
        ShouldChangeHighlighted = 1u << 1,
        DidChangeSelected = 1u << 2,
        DidChangeHighlighted = 1u << 3,
    };
    virtual ~TQKTableViewEventCellDelegate() = default;
    virtual std::uint64_t implements() const { return 0; }
    // NO vetoes the change.
    virtual bool cellShouldChangeSelected(TQKTableViewEventCell&, bool) { return true; }
    virtual bool cellShouldChangeHighlighted(TQKTableViewEventCell&, bool) { return true; }
    virtual void cellDidChangeSelected(TQKTableViewEventCell&, bool) {}
    virtual void cellDidChangeHighlighted(TQKTableViewEventCell&, bool) {}
};

class TQKTableViewEventCell : public ui::SwipeableCell {
  public:
    TQKTableViewEventCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    std::shared_ptr<TQKTableViewEventCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKTableViewEventCellDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // The last touch that began in the cell (a copy: the driver's touch
    // objects live only for one sequence); none until then. The swipeable
    // base's point form stays reachable as SwipeableCell::lastTouch().
    const std::optional<ui::Touch>& lastTouch() const { return lastTouch_; }

    // Asks the delegate, changes the state, tells the delegate.
    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
    // Change the state only.
    void setStateSelected(bool selected, bool animated);
    void setStateHighlighted(bool highlighted, bool animated);

    void touchesBegan(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;

  private:
    std::weak_ptr<TQKTableViewEventCellDelegate> delegate_;
    std::optional<ui::Touch> lastTouch_;
};

}  // namespace tq
