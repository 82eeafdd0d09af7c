#pragma once
// Key/value pairs as a grid: each pair is a right-aligned key label ("key:")
// followed by its centred value label; pairs run left to right in rows, and
// each takes `span` of numberOfColumns equal columns (1 when missing, 0 or
// less). A pair that does not fit on the current row starts the next one,
// even as the first pair. Every layout pass throws the labels away and
// builds new ones; a touchable value is drawn in the standard blue and
// reports taps through labelWasTapped. sizeToFit sets the height to the rows.
//
// Pair keys: "key" (text), "value" (text), "span" (number), "isTouchable".
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Value.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "ui/View.h"
#include "uikit/TQKInsetLabel.h"

namespace tq {

class TQKKeyValueView : public ui::View {
  public:
    using TapBlock = std::function<void(TQKInsetLabel& valueLabel, const fnd::Dictionary& pair)>;

    TQKKeyValueView();
    explicit TQKKeyValueView(const fnd::Rect& frame);

    const std::vector<fnd::Dictionary>& keyValuePairs() const { return keyValuePairs_; }
    void setKeyValuePairs(std::vector<fnd::Dictionary> pairs) { keyValuePairs_ = std::move(pairs); }
    const fnd::EdgeInsets& labelInsets() const { return labelInsets_; }
    void setLabelInsets(const fnd::EdgeInsets& insets) { labelInsets_ = insets; }
    const fnd::EdgeInsets& pairInsets() const { return pairInsets_; }
    void setPairInsets(const fnd::EdgeInsets& insets) { pairInsets_ = insets; }
    const fnd::EdgeInsets& contentInsets() const { return contentInsets_; }
    void setContentInsets(const fnd::EdgeInsets& insets) { contentInsets_ = insets; }
    const std::optional<gfx::Color>& valueUnderlineColor() const { return valueUnderlineColor_; }
    void setValueUnderlineColor(std::optional<gfx::Color> color) { valueUnderlineColor_ = std::move(color); }
    float valueUnderlineWidth() const { return valueUnderlineWidth_; }
    void setValueUnderlineWidth(float width) { valueUnderlineWidth_ = width; }
    unsigned numberOfColumns() const { return numberOfColumns_; }
    void setNumberOfColumns(unsigned columns) { numberOfColumns_ = columns; }
    // Their line heights set the row height; the labels draw in a label's
    // default font all the same.
    const gfx::Font& keyFont() const { return keyFont_; }
    void setKeyFont(const gfx::Font& font) { keyFont_ = font; }
    const gfx::Font& valueFont() const { return valueFont_; }
    void setValueFont(const gfx::Font& font) { valueFont_ = font; }
    const std::shared_ptr<ui::View>& headerView() const { return headerView_; }
    void setHeaderView(std::shared_ptr<ui::View> view) { headerView_ = std::move(view); }
    // Kept for the owner; the layout does not read it.
    bool editable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    const TapBlock& labelWasTapped() const { return labelWasTapped_; }
    void setLabelWasTapped(TapBlock block) { labelWasTapped_ = std::move(block); }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }

    // Removes every subview and builds the grid again.
    void layoutSubviews() override;
    // The current width and the height of the rows, the insets and the header.
    fnd::Size sizeThatFits(fnd::Size size) const override;
    // The grid-building step of a layout pass.
    virtual void layoutHorizontalGrid();

    // Row height: the taller font line plus the pair and label insets.
    double rowHeight() const;

  protected:
    // Runs once, at the start of the first layout pass.
    virtual void initialLayout();

  private:
    void setup();

    std::vector<fnd::Dictionary> keyValuePairs_;
    fnd::EdgeInsets labelInsets_{};
    fnd::EdgeInsets pairInsets_{};
    fnd::EdgeInsets contentInsets_{};
    std::optional<gfx::Color> valueUnderlineColor_;
    float valueUnderlineWidth_ = 0;
    unsigned numberOfColumns_ = 4;
    gfx::Font keyFont_ = gfx::Font::system(17);
    gfx::Font valueFont_ = gfx::Font::system(17);
    std::shared_ptr<ui::View> headerView_;
    bool editable_ = false;
    TapBlock labelWasTapped_;
    bool hasDoneInitialLayout_ = false;
    bool rebuilding_ = false;
};

}  // namespace tq
