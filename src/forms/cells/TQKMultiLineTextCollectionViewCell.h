#pragma once
// The section cell of the kind "MultiLineText": a title line above a text
// view that edits one text field of the form's item and grows with its text.
// Config keys: "field", "label" (else the field name in words), "relation"
// (show the field of the item related by that name) and "required".
//
// With a "relation" the text belongs to another item: it is written into the
// form's item only when the user changed it since it was loaded. Without
// one, every save writes and reports it.
//
// Its interface, "TQKMultiLineTextCollectionViewCell" in the framework
// bundle, is built in code: a 320 x 120 cell holding the title label at
// (8, 8, 304, 21) and below it the text view at (8, 37, 304, 75). A hidden
// title moves the text view's top to 8.
#include <memory>
#include <string>

#include "forms/TQKEditDetailCollectionViewCell.h"
#include "graphics/Font.h"
#include "ui/TextView.h"

namespace ui {
class Label;
}

namespace tq {

class TQKMultiLineTextCollectionViewCell : public TQKEditDetailCollectionViewCell, public ui::TextViewDelegate {
  public:
    static constexpr const char* kReuseIdentifier = "MultiLineText";
    static constexpr const char* kInterfaceName = "TQKMultiLineTextCollectionViewCell";
    static constexpr double kMargin = 8;
    static constexpr double kTitleHeight = 21;
    static constexpr double kTextTop = 37;
    static constexpr float kCornerRadius = 10;

    TQKMultiLineTextCollectionViewCell();
    static void registerInterface();
    // A cell from the interface (registered first when needed).
    static std::shared_ptr<TQKMultiLineTextCollectionViewCell> fromInterface();

    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<ui::TextView> textView() const { return textView_.lock(); }
    void setOutlets(const std::shared_ptr<ui::Label>& title, const std::shared_ptr<ui::TextView>& text);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font) { font_ = font; }
    bool editable() const { return editable_; }
    void setEditable(bool v) { editable_ = v; }
    bool hideTitleLabel() const { return hideTitleLabel_; }
    void setHideTitleLabel(bool v) { hideTitleLabel_ = v; }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }
    // The title: the label, or the field name in words.
    std::string title() const;

    // Section cell.
    void refresh() override;
    fnd::Size sizeNeeded() const override;
    void sizeToFit();
    void sizeTextView();
    void layoutSubviews() override;
    // Refuses an empty required text (adding "\n* <title>" and turning the
    // title red); otherwise stores the text as at the end of editing.
    bool editDetailViewController(TQKEditDetailViewController* controller, const std::string& transactionId,
                                  std::string& message) override;

    // Text view delegate.
    void didChange(ui::TextView& textView) override;
    void didEndEditing(ui::TextView& textView) override;

  private:
    void initialLayout();
    void reportSize();
    void storeText();
    std::shared_ptr<TQKMultiLineTextCollectionViewCell> self() {
        return std::static_pointer_cast<TQKMultiLineTextCollectionViewCell>(shared_from_this());
    }

    std::weak_ptr<ui::Label> titleLabel_;
    std::weak_ptr<ui::TextView> textView_;
    gfx::Font font_ = gfx::Font::system(17);
    bool editable_ = true;
    bool hideTitleLabel_ = false;
    bool hasDoneInitialLayout_ = false;
    // The text as last loaded from the item (or its related item).
    std::string loadedText_;
    std::shared_ptr<TQMItem> fetchedFor_;
};

}  // namespace tq
