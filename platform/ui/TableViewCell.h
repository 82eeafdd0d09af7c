#pragma once
// A row of a table: a content view holding a text label, a detail label and
// an image view placed by the cell style, an accessory, and background views
// for the normal and selected looks. Cells are reused: a table hands a cell
// back out by its reuse identifier after prepareForReuse.
#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace ui {

class TableView;

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessory {
    None = 0,
    DisclosureIndicator = 1,
    DetailDisclosureButton = 2,
    Checkmark = 3
};
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };

class TableViewCell : public View {
  public:
    // The built-in labels' distance from the cell's left edge; a section
    // title is inset by the same so it lines up with the rows' texts.
    static constexpr double kTextInset = 15;

    // The appearance defaults for `className` (or for every cell) apply to
    // the text label and the selected background.
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier, const std::string& className = "");

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    View& contentView() const { return *contentView_; }
    Label& textLabel() const { return *textLabel_; }
    // None for the default style.
    Label* detailTextLabel() const { return detailTextLabel_.get(); }
    ImageView& imageView() const { return *imageView_; }

    TableViewCellAccessory accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessory a) { accessoryType_ = a, setNeedsLayout(); }
    TableViewCellAccessory editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(TableViewCellAccessory a);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    const fnd::EdgeInsets& separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const fnd::EdgeInsets& e) { separatorInset_ = e; }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated);
    bool isEditing() const { return editing_; }
    // Lays the cell out again only when the state changes.
    virtual void setEditing(bool editing, bool animated);
    // Called before the table hands the cell out again: clears selection and
    // highlight.
    virtual void prepareForReuse();

    // The table the cell is in (walking up the superviews), or none.
    TableView* tableView() const;
    // The line the table draws under its row: shown or not, its colour and
    // its left inset. The cell carries it in front of its own content (as the
    // platform's cells do), so opaque content never hides it. The same line
    // again does not lay the cell out.
    void setSeparatorLine(bool shown, const gfx::Color& color, double left);

    void layoutSubviews() override;
    // Draws the built-in accessory (a checkmark in the tint colour, a grey
    // chevron for the disclosure indicator) when no accessory view is set.
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    void showSelectedLook();

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessory accessoryType_ = TableViewCellAccessory::None;
    TableViewCellAccessory editingAccessoryType_ = TableViewCellAccessory::None;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    std::shared_ptr<View> separatorLine_;
    double separatorLeft_ = 0;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    fnd::EdgeInsets separatorInset_{0, 15, 0, 0};
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
};

}  // namespace ui
