#pragma once
// One attachment row inside a message bubble: a thumbnail, the file name and
// a button over the row. Given a media id it asks the media thumbnails for
// the picture and the store for the MediaAbstract item, and shows what it
// finds; a press goes to its delegate, which decides what opens.
//
// A row is reused for other media ids: a result that arrives for an id the
// row no longer shows is dropped, and a new id forgets the earlier item.
#include <memory>
#include <optional>
#include <string>

#include "ui/View.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

namespace tq {

class TQMItem;
class TQKDiscussionAttachmentView;

class TQKDiscussionAttachmentViewDelegate {
  public:
    virtual ~TQKDiscussionAttachmentViewDelegate() = default;
    virtual void attachmentViewPressed(TQKDiscussionAttachmentView& view, ui::Button& sender) = 0;
};

class TQKDiscussionAttachmentView : public ui::View {
  public:
    static constexpr const char* kInterfaceName = "TQKDiscussionAttachmentView";
    static constexpr const char* kPlaceholderImageName = "camera_small_black";
    static constexpr const char* kNotFoundPrefix = "Media Not Found: ";
    // The interface's row: 150 wide (the attachment column's width) and 130
    // high, so that a row and the column's spacing of 10 take the message
    // cell's allowance of 140 per attachment. The thumbnail sits on the left
    // (100 x 100, inset 5 from the top and the left), the file name below
    // it, and the button covers the whole row.
    static constexpr double kRowWidth = 150;
    static constexpr double kRowHeight = 130;

    explicit TQKDiscussionAttachmentView(const fnd::Rect& frame = {});

    // Registers the interface in the framework bundle (once).
    static void registerInterface();
    // A new row from the interface; none when it is not registered as a row.
    static std::shared_ptr<TQKDiscussionAttachmentView> fromInterface();

    // ---- Outlets (set by the interface)
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::Button>& actionButton() const { return actionButton_; }
    // Connects the outlets, the button's action, and empties the label.
    void setOutlets(std::shared_ptr<ui::ImageView> imageView, std::shared_ptr<ui::Label> label,
                    std::shared_ptr<ui::Button> actionButton);

    void setDelegate(std::weak_ptr<TQKDiscussionAttachmentViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // The MediaAbstract item of the shown id, once found with a text file name.
    const std::shared_ptr<TQMItem>& mediaAbstract() const { return mediaAbstract_; }
    const std::optional<std::string>& mediaId() const { return mediaId_; }
    // An id starts loading (again, when it is the same id); none only stores it.
    void setMediaId(std::optional<std::string> mediaId);

    void actionButtonPressed(ui::Button& sender);

  private:
    void loadMediaId(const std::string& mediaId);
    bool stillShows(const std::string& mediaId) const { return mediaId_ && *mediaId_ == mediaId; }
    void removeOverlay();

    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::Button> actionButton_;
    std::weak_ptr<TQKDiscussionAttachmentViewDelegate> delegate_;
    std::shared_ptr<TQMItem> mediaAbstract_;
    std::optional<std::string> mediaId_;
};

}  // namespace tq
