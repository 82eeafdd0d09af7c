#pragma once
// A small container: a header bar in the standard blue with a title above
// a content area that embeds another controller (in practice a form view).
// Setting the content controller embeds nothing until reloadData; reloading
// again with the same controller embeds it once.
//
// Its interface, "DetailFormViewController" in the framework bundle, is
// built in code: a 320 x 480 root, a 44-point header (an image at its start,
// hidden by a zero width, the title, two hidden buttons at its end) and the
// content area below it, all stretching with the root.
#include <memory>

#include "ui/controllers/ViewController.h"

namespace ui {
class Button;
class ImageView;
class Label;
class LayoutConstraint;
}  // namespace ui

namespace tq {

class DetailFormViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "DetailFormViewController";
    static constexpr double kHeaderHeight = 44;

    DetailFormViewController();
    static void registerInterface();

    std::shared_ptr<ui::View> headerView() const { return headerView_.lock(); }
    std::shared_ptr<ui::ImageView> headerImageView() const { return headerImageView_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> imageViewWidthConstraint() const { return imageViewWidthConstraint_.lock(); }
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<ui::Button> actionButton() const { return actionButton_.lock(); }
    std::shared_ptr<ui::Button> closeButton() const { return closeButton_.lock(); }
    std::shared_ptr<ui::View> contentView() const { return contentView_.lock(); }
    const std::shared_ptr<ui::ViewController>& contentViewController() const { return contentViewController_; }
    void setContentViewController(std::shared_ptr<ui::ViewController> controller) {
        contentViewController_ = std::move(controller);
    }

    // Shows the title and embeds the content controller once; nothing before
    // the view has loaded.
    void reloadData();
    void viewDidLoad() override;

    struct Outlets {
        std::shared_ptr<ui::View> header;
        std::shared_ptr<ui::ImageView> image;
        std::shared_ptr<ui::LayoutConstraint> imageWidth;
        std::shared_ptr<ui::Label> title;
        std::shared_ptr<ui::Button> action, close;
        std::shared_ptr<ui::View> content;
    };
    void setOutlets(const Outlets& outlets);

  private:
    std::weak_ptr<ui::View> headerView_;
    std::weak_ptr<ui::ImageView> headerImageView_;
    std::weak_ptr<ui::LayoutConstraint> imageViewWidthConstraint_;
    std::weak_ptr<ui::Label> titleLabel_;
    std::weak_ptr<ui::Button> actionButton_, closeButton_;
    std::weak_ptr<ui::View> contentView_;
    std::shared_ptr<ui::ViewController> contentViewController_;
};

}  // namespace tq
