/*
 * Builds and lays out one table row from stacked views: an optional background, the selected
 * background, the content view with its labels and image, and a separator line. Setters store
 * state and mostly just request a layout pass, and layoutSubviews then works out the frames from
 * that state. Selection and highlight instead go through showSelectedLook, which changes the view
 * tree at once. A built-in accessory is not a view: drawRect strokes it in the strip that
 * layoutSubviews keeps free on the right.
 */
#include "ui/TableViewCell.h"

#include "graphics/Context.h"
#include "graphics/Path.h"
#include "ui/Appearance.h"
#include "ui/TableView.h"

namespace ui {
namespace {
// One gap serves the left and right of the text, the space between image and text, and the space
// outside an accessory view.
constexpr double kInset = TableViewCell::kTextInset;
constexpr double kAccessoryWidth = 33;  // what a built-in accessory takes on the right
constexpr double kSeparatorHeight = 0.5;  // one pixel of the scale-2 screen
}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier,
                             const std::string& className)
    : View(fnd::Rect(0, 0, 320, 44)),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>(fnd::Rect(0, 0, 320, 44))),
      textLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
    setBackgroundColor(gfx::Color::white(1));
    // The content view lies over the selected background, so it has to let what is behind it show
    // through.
    contentView_->setOpaque(false);
    addSubview(contentView_);
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    // Default cells have no detail label, so code that runs for every style must check the pointer
    // first.
    if (style != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setTextColor(gfx::Color::white(0.5));
        detailTextLabel_->setFont(gfx::Font::system(style == TableViewCellStyle::Subtitle ? 12 : 17));
        if (style == TableViewCellStyle::Value1)
            detailTextLabel_->setTextAlignment(gfx::TextAlignment::Right);
        contentView_->addSubview(detailTextLabel_);
    }
    // Only kept here, not added as a subview: showSelectedLook inserts it when the cell is first
    // selected or highlighted.
    auto selected = std::make_shared<View>();
    selected->setBackgroundColor(gfx::Color::white(0.85));
    // Applied last so that a look registered for the class name overrides the defaults above; each
    // part it leaves unset keeps its default.
    if (const auto* look = Appearance::shared().cellLook(className)) {
        if (look->textLabel.font) textLabel_->setFont(*look->textLabel.font);
        if (look->textLabel.color) textLabel_->setTextColor(*look->textLabel.color);
        if (look->selectedBackgroundColor) selected->setBackgroundColor(*look->selectedBackgroundColor);
    }
    selectedBackgroundView_ = selected;
}

// The old view leaves the tree before its pointer is replaced, or it would stay on screen. Passing
// null brings the built-in accessory type back.
void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 puts it behind everything else, including the selected background, which goes in
    // just below the content view.
    if (backgroundView_) insertSubviewAt(backgroundView_, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    showSelectedLook();
}

// Either flag is enough to show the look, so when a tap selects the row and then drops the
// highlight, the background stays in place.
void TableViewCell::showSelectedLook() {
    const bool show = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    if (!selectedBackgroundView_) return;
    // A background already in place is not inserted again. Its frame is set here because no layout
    // pass is requested; later size changes are followed in layoutSubviews.
    if (show && selectedBackgroundView_->superview() != this) {
        selectedBackgroundView_->setFrame(bounds());
        insertSubviewBelow(selectedBackgroundView_, contentView_.get());
    } else if (!show) {
        selectedBackgroundView_->removeFromSuperview();
    }
    textLabel_->setHighlighted(show);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(show);
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    showSelectedLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    showSelectedLook();
}

void TableViewCell::setEditingAccessoryType(TableViewCellAccessory a) {
    if (a == editingAccessoryType_) return;
    editingAccessoryType_ = a;
    // The editing accessory takes its width from the content while editing.
    setNeedsLayout();
}

void TableViewCell::setEditing(bool editing, bool) {
    // The table hands every placed cell its editing state on each pass: only
    // a change moves the accessory, so only a change lays the cell out.
    if (editing == editing_) return;
    editing_ = editing;
    setNeedsLayout();
}

// Only selection and highlight are cleared. Text, image, accessories and editing state survive
// reuse, so whoever fills the cell again must set them.
void TableViewCell::prepareForReuse() {
    selected_ = highlighted_ = false;
    showSelectedLook();
}

void TableViewCell::setSeparatorLine(bool shown, const gfx::Color& color, double left) {
    // The table hands the line to every placed cell on each pass; the same
    // line leaves the cell as it is.
    if (!shown) {
        // separatorLeft_ keeps its old value, which is harmless: the check below also needs a line
        // view, so showing the line again makes a new one and requests layout.
        if (separatorLine_) separatorLine_->removeFromSuperview();
        separatorLine_.reset();
        return;
    }
    if (separatorLine_ && separatorLeft_ == left && separatorLine_->backgroundColor() == color) return;
    if (!separatorLine_) {
        separatorLine_ = std::make_shared<View>();
        separatorLine_->setUserInteractionEnabled(false);
        addSubview(separatorLine_);
    }
    separatorLine_->setBackgroundColor(color);
    separatorLeft_ = left;
    setNeedsLayout();
}

// Walks up the superviews to the nearest table; null while the cell is in none. The pointer is not
// owning.
TableView* TableViewCell::tableView() const {
    for (View* v = superview(); v; v = v->superview())
        if (auto* t = dynamic_cast<TableView*>(v)) return t;
    return nullptr;
}

void TableViewCell::drawRect(gfx::Context& context, const fnd::Rect& rect) {
    View::drawRect(context, rect);
    const auto accessory = editing_ ? editingAccessoryType_ : accessoryType_;
    // A custom accessory view replaces the drawn mark, in editing mode too.
    if (accessoryView_) return;
    const fnd::Rect b = bounds();
    // Centre of the reserved strip: a cell 320 wide and 44 high gives cx = 303.5 and cy = 22.
    const double cx = b.width() - kAccessoryWidth / 2;
    const double cy = b.height() / 2;
    gfx::Path mark;
    if (accessory == TableViewCellAccessory::Checkmark) {
        mark.moveTo({cx - 6, cy});
        mark.lineTo({cx - 2, cy + 4});
        mark.lineTo({cx + 6, cy - 5});
        context.save();
        context.setStrokeColor(tintColor());
    } else if (accessory == TableViewCellAccessory::DisclosureIndicator) {
        mark.moveTo({cx - 3, cy - 6});
        mark.lineTo({cx + 3, cy});
        mark.lineTo({cx - 3, cy + 6});
        context.save();
        context.setStrokeColor(gfx::Color::white(0.78));
    } else {
        // Leaves before any save, while both drawing branches save exactly once, so the single
        // restore at the end stays balanced.
        return;
    }
    context.setLineWidth(2);
    context.addPath(mark);
    context.strokePath();
    context.restore();
}

void TableViewCell::layoutSubviews() {
    const fnd::Rect b = bounds();
    const auto accessory = editing_ ? editingAccessoryType_ : accessoryType_;
    double right = b.width();
    if (accessoryView_) {
        const fnd::Size s = accessoryView_->frame().size;
        // The accessory view keeps its own size and is centred vertically: 20 high in a 44 high
        // row gives y = 12. The content view ends where it starts.
        right -= s.width + kInset;
        accessoryView_->setFrame(fnd::Rect(right + 0, (b.height() - s.height) / 2, s.width, s.height));
    } else if (accessory != TableViewCellAccessory::None) {
        // Must match the strip drawRect centres its mark in: a 320 wide cell leaves 287 for the
        // content.
        right -= kAccessoryWidth;
    }
    contentView_->setFrame(fnd::Rect(0, 0, right, b.height()));
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
    if (separatorLine_) {
        // Sits on the bottom edge, at y = 43.5 in a 44 high row. An inset wider than the cell
        // gives zero width, not a negative one.
        separatorLine_->setFrame(fnd::Rect(separatorLeft_, b.height() - kSeparatorHeight,
                                           std::max(0.0, b.width() - separatorLeft_), kSeparatorHeight));
        // Views added or inserted since the last pass could otherwise cover the line.
        bringSubviewToFront(separatorLine_.get());
    }

    double x = kInset;
    // The image is shown at its natural size, not scaled to the row, and pushes the text right by
    // its width plus one gap. Without an image the text starts at the first gap.
    if (auto& img = imageView_->image()) {
        const fnd::Size s = img->size();
        imageView_->setFrame(fnd::Rect(x, (b.height() - s.height) / 2, s.width, s.height));
        x += s.width + kInset;
    }
    // Clamped because a wide image or accessory can use up the whole row.
    const double w = std::max(0.0, right - x - kInset);
    const double h = b.height();
    switch (style_) {
        case TableViewCellStyle::Subtitle: {
            const double th = textLabel_->sizeThatFits({w, 0}).height;
            const double dh = detailTextLabel_->sizeThatFits({w, 0}).height;
            // Centres both labels as one block: heights 20 and 14 in a 44 high row give top = 5,
            // with the detail label at 25.
            const double top = (h - th - dh) / 2;
            textLabel_->setFrame(fnd::Rect(x, top, w, th));
            detailTextLabel_->setFrame(fnd::Rect(x, top + th, w, dh));
            break;
        }
        case TableViewCellStyle::Value1:
        case TableViewCellStyle::Value2:
            // Both styles split the text width in half; they differ in the right alignment the
            // constructor gives the Value1 detail label.
            textLabel_->setFrame(fnd::Rect(x, 0, w / 2, h));
            detailTextLabel_->setFrame(fnd::Rect(x + w / 2, 0, w / 2, h));
            break;
        case TableViewCellStyle::Default:
            textLabel_->setFrame(fnd::Rect(x, 0, w, h));
            break;
    }
}

}  // namespace ui
