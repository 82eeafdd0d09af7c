#pragma once
// The form section of the kind "Discussion": a comment on the form's item,
// kept as the "message" of the Discussion item that points at it. The cell
// finds that item (or prepares a new one) on the store's queue, shows its
// message, and on save queues it in the form's transaction, so the comment
// is committed or dropped with the form.
//
// Nothing typed is lost: a save before the lookup has ended finds or
// prepares the item on the spot, text typed before the lookup ended is
// written into the item it finds, and clearing a stored comment saves it
// empty (a prepared item that was never stored still saves nothing empty).
// Text typed and then cancelled with the form is dropped when the form
// refreshes the section outside editing.
#include <cstdint>
#include <memory>
#include <string>

#include "forms/TQKEditDetailCollectionViewCell.h"
#include "ui/TextView.h"

namespace ui {
class Label;
}

namespace tq {

class TQMItem;
class TQMContext;

class TQKEditDiscussionCollectionViewCell : public TQKEditDetailCollectionViewCell,
                                            public ui::TextViewDelegate {
  public:
    static constexpr const char* kInterfaceName = "TQKEditDiscussionCollectionViewCell";
    static constexpr const char* kDiscussionTypePath = "/Data/discussionType[Chat]";
    // The interface: 320 x 120, the title (20 high) 4 from the top and the
    // text view (84 high) below it, both inset 8 from the sides.
    static constexpr double kSectionHeight = 120;

    TQKEditDiscussionCollectionViewCell();
    // Registers the interface in the framework bundle, where forms find the
    // "Discussion" kind (once).
    static void registerInterface();
    static std::shared_ptr<TQKEditDiscussionCollectionViewCell> fromInterface();
    void setOutlets(std::shared_ptr<ui::Label> titleLabel, std::shared_ptr<ui::TextView> textView);

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::TextView>& textView() const { return textView_; }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }
    // The Discussion item being edited, once found or prepared.
    const std::shared_ptr<TQMItem>& discussion() const { return discussion_; }

    void refresh() override;
    fnd::Size sizeNeeded() const override;
    // Saves the comment in the form's transaction. A stored comment is saved
    // only when its text differs from the one found or last queued, and then
    // as the store now holds it with the new text, so nothing else of it is
    // written back.
    bool editDetailViewController(TQKEditDetailViewController* controller, const std::string& transactionId,
                                  std::string& message) override;
    void layoutSubviews() override;
    void didChange(ui::TextView& textView) override;

    struct Lookup {
        std::shared_ptr<TQMItem> discussion;
        bool stored = false;
        bool failed = false;  // the read failed: no discussion, none prepared
    };
    // The stored Discussion of that client id and type, else a new one (not
    // saved) by the context's User, else the signed-in user. Reads the store
    // on the calling thread. A failed read prepares none (it would be a
    // second discussion of the item); a save with text typed then refuses,
    // with a line in its message.
    static Lookup findOrPrepareDiscussion(const std::string& clientId, const std::string& itemType,
                                          const std::shared_ptr<TQMContext>& context);

  private:
    void initialLayout();
    void takeLookup(Lookup lookup);
    bool holdsDiscussionFor(const std::string& clientId) const;

    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::TextView> textView_;
    bool hasDoneInitialLayout_ = false;
    std::shared_ptr<TQMItem> discussion_;
    bool discussionStored_ = false;
    // Each lookup's number; a lookup overtaken by a later one (or by a save
    // that resolved the item itself) is dropped.
    std::uint64_t lookupGeneration_ = 0;
    bool typedBeforeLookup_ = false;
    // The comment as found or last queued for saving; a refresh outside
    // editing puts it back, so a cancelled edit is never saved later.
    std::string committedMessage_;
};

}  // namespace tq
