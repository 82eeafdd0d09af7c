#pragma once
// The small popover with a message sender's full name, opened from the
// sender mark of a message cell: first and last name, each capitalised,
// joined by one blank.
#include <memory>
#include <string>

#include "ui/controllers/ViewController.h"

namespace ui {
class Label;
}

namespace tq {

class TQMItem;

class TQKMessageSenderPopoverViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQKMessageSenderPopoverViewController";
    // Room around the name, in each direction together.
    static constexpr double kNameInset = 40;

    TQKMessageSenderPopoverViewController();
    // Registers the interface in the framework bundle (once).
    static void registerInterface();
    // A popover made from its interface.
    static std::shared_ptr<TQKMessageSenderPopoverViewController> fromInterface();

    const std::shared_ptr<TQMItem>& userItem() const { return userItem_; }
    void setUserItem(std::shared_ptr<TQMItem> user) { userItem_ = std::move(user); }
    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    void setNameLabel(std::shared_ptr<ui::Label> label) { nameLabel_ = std::move(label); }

    // The full name of a User item: "firstName" and "lastName", each
    // capitalised, a missing part empty, joined by one blank.
    static std::string fullNameOfUser(const std::shared_ptr<TQMItem>& user);
    // Shows the sender's name, sizes the label to it and asks for the
    // label's size plus the inset as the popover's size.
    void update();
    void viewWillAppear(bool animated) override;

  private:
    std::shared_ptr<TQMItem> userItem_;
    std::shared_ptr<ui::Label> nameLabel_;
};

}  // namespace tq
