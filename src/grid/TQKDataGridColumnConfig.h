#pragma once
// One column of a grid: its title, its group title, its width and how its
// cells look. Configs are compared by identity only: the grid finds a column
// by looking its config object up in the list its delegate handed over, so a
// host hands out one distinct config per column. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "graphics/Color.h"
#include "graphics/Font.h"

namespace tq {

class TQKDataGridColumnConfig : public fnd::Object {
  public:
    // White background; everything else empty, 0 or false.
    TQKDataGridColumnConfig();
    static std::shared_ptr<TQKDataGridColumnConfig> config();
    // The width of a column entry without a usable width: the full-screen
    // report's default column width, so that such columns still page.
    static constexpr float kDefaultWidth = 50;
    // From a column entry of a grid definition: "label", "superColumnLabel",
    // "width", "sortDisabled", "numericHighlighting" and "type"; an empty
    // label falls back to "Label", then to the words of "field". A missing,
    // non-positive or not-a-number width reads as kDefaultWidth. Colours,
    // alignment and font are the host's to set.
    static std::shared_ptr<TQKDataGridColumnConfig> configFromItem(const fnd::Value& entry);

    std::string className() const override { return "TQKDataGridColumnConfig"; }
    std::string description() const override;

    // White unless set; the first column's colour fills the row, the last
    // column's the space right of it.
    const std::optional<gfx::Color>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<gfx::Color> color) { backgroundColor_ = std::move(color); }
    // The header title, and the key by which the sort state names the column.
    const std::optional<std::string>& label() const { return label_; }
    void setLabel(std::optional<std::string> label) { label_ = std::move(label); }
    // Adjacent columns with the same group label share one group title.
    const std::optional<std::string>& superColumnLabel() const { return superColumnLabel_; }
    void setSuperColumnLabel(std::optional<std::string> label) { superColumnLabel_ = std::move(label); }
    float width() const { return width_; }
    void setWidth(float width) { width_ = width; }
    const std::optional<gfx::Color>& textColor() const { return textColor_; }
    void setTextColor(std::optional<gfx::Color> color) { textColor_ = std::move(color); }
    // Carried for hosts; the grid draws cell text in its own font.
    const std::optional<gfx::Font>& font() const { return font_; }
    void setFont(std::optional<gfx::Font> font) { font_ = std::move(font); }
    // 0 left, 1 centre, 2 right, 3 justified, 4 natural.
    long long textAlignment() const { return textAlignment_; }
    void setTextAlignment(long long alignment) { textAlignment_ = alignment; }
    bool sortDisabled() const { return sortDisabled_; }
    void setSortDisabled(bool disabled) { sortDisabled_ = disabled; }
    // Text values coloured by sign: positive green, negative red.
    bool numericHighlighting() const { return numericHighlighting_; }
    void setNumericHighlighting(bool highlighting) { numericHighlighting_ = highlighting; }
    // "progressView" draws the cell as a gauge.
    const std::optional<std::string>& type() const { return type_; }
    void setType(std::optional<std::string> type) { type_ = std::move(type); }

    // The label, or "" when there is none.
    const std::string& labelText() const;

  private:
    std::optional<gfx::Color> backgroundColor_;
    std::optional<std::string> label_;
    std::optional<std::string> superColumnLabel_;
    float width_ = 0;
    std::optional<gfx::Color> textColor_;
    std::optional<gfx::Font> font_;
    long long textAlignment_ = 0;
    bool sortDisabled_ = false;
    bool numericHighlighting_ = false;
    std::optional<std::string> type_;
};

using TQKDataGridColumnConfigPtr = std::shared_ptr<TQKDataGridColumnConfig>;

}  // namespace tq
