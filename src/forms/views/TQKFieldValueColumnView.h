#pragma once
// Fields as label/value pairs in a grid of equal columns: fields fill each
// row left to right, rows stack from the top, and each field is the view's
// width divided by the number of columns. Configs come from a data source;
// a value button shows a type-1 config, a text field every other. Typing
// writes the new text into the field's config and tells the delegate.
//
// The grid is built at the first layout pass and by reloadData only: widths
// and heights are fixed at that moment, and nothing ties the last row to the
// view's bottom (the host sizes the view).
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "ui/TextField.h"
#include "ui/View.h"

namespace tq {

class TQKFieldValueConfig;
class TQKFieldValueColumnView;

namespace columnview {
class RowView;
}

class TQKFieldValueColumnDataSource {
  public:
    virtual ~TQKFieldValueColumnDataSource() = default;
    virtual long numberOfColumns(TQKFieldValueColumnView& view) = 0;
    virtual long numberOfFields(TQKFieldValueColumnView& view) = 0;
    virtual std::shared_ptr<TQKFieldValueConfig> configForField(TQKFieldValueColumnView& view, long index) = 0;
};

class TQKFieldValueColumnDelegate {
  public:
    virtual ~TQKFieldValueColumnDelegate() = default;
    virtual void didChangeValue(TQKFieldValueColumnView& view, const std::string& value, long index) = 0;
    // A value button was touched up inside.
    virtual void performEdit(TQKFieldValueColumnView& view, ui::View& sender, long index) = 0;
    virtual bool implementsDidChangeFirstResponder() const { return false; }
    virtual void didChangeFirstResponder(TQKFieldValueColumnView&, ui::View* firstResponder) { (void)firstResponder; }
};

class TQKFieldValueColumnView : public ui::View, public ui::TextFieldDelegate {
  public:
    explicit TQKFieldValueColumnView(const fnd::Rect& frame = {});

    // Style, from the sheet's key-value keys at creation.
    std::optional<gfx::Color> fieldLabelColor, fieldLabelEditableColor, valueLabelColor, valueLabelEditableColor;
    std::optional<gfx::Font> fieldLabelFont, fieldLabelEditableFont, valueLabelFont, valueLabelEditableFont;
    fnd::EdgeInsets fieldLabelInsets{};
    fnd::EdgeInsets valueInsets{};
    fnd::EdgeInsets fieldValueInsets{};
    fnd::EdgeInsets edgeInsets{};

    std::shared_ptr<TQKFieldValueColumnDataSource> datasource;
    std::shared_ptr<TQKFieldValueColumnDelegate> delegate;
    // Read only while value views are built.
    bool editing = false;

    const std::vector<std::shared_ptr<columnview::RowView>>& rowViews() const { return rowViews_; }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }

    void setup();
    void addRowView(const std::shared_ptr<columnview::RowView>& row, double height);
    std::shared_ptr<ui::View> valueViewForConfig(const TQKFieldValueConfig& config);
    void layoutSubviews() override;
    void reloadData();

    // Text field delegate.
    void didBeginEditing(ui::TextField& field) override;
    void didEndEditing(ui::TextField& field) override;
    bool shouldChangeCharacters(ui::TextField& field, fnd::Range range, const std::string& replacement) override;

  private:
    std::vector<std::shared_ptr<columnview::RowView>> rowViews_;
    bool hasDoneInitialLayout_ = false;
};

}  // namespace tq
