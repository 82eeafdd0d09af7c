#pragma once
// The small popover with a message sender's full name, shown from the
// sender's mark in the older message cell. Its interface is built in code:
// one label on a clear background, 20 points from each edge.
#include <memory>

#include "ui/controllers/ViewController.h"

namespace ui {
class Label;
}

namespace tq {

class TQMItem;

class TQKMessageSenderPopoverViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQKMessageSenderPopoverViewController";
    // The room around the name, in each direction.
    static constexpr double kNameMargin = 40;

    TQKMessageSenderPopoverViewController();
    static std::shared_ptr<TQKMessageSenderPopoverViewController> make();
    static void registerInterface();

    const std::shared_ptr<TQMItem>& userItem() const { return userItem_; }
    void setUserItem(std::shared_ptr<TQMItem> user) { userItem_ = std::move(user); }
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    void setNameLabel(std::shared_ptr<ui::Label> label) { nameLabel_ = std::move(label); }

    void viewWillAppear(bool animated) override;
    // "First Last", each part capitalised; a missing part is empty text.
    void update();
    // Runs update, then answers the name label's size plus the margins.
    fnd::Size preferredContentSizeForName();

  private:
    std::shared_ptr<TQMItem> userItem_;
    std::shared_ptr<ui::Label> nameLabel_;
};

}  // namespace tq
