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
    // From a column entry of a grid definition: "label", "superColumnLabel",
    // "width", "sortDisabled", "numericHighlighting" and "type"; an empty
    // label falls back to "Label", then to the words of "field". Colours,
    // alignment and font are the host's to set.
    static std::shared_ptr<TQKDataGridColumnConfig> configFromItem(const fnd::Value& entry);

    std::string className() const override { return "TQKDataGridColumnConfig"; }
    std::string description() const override;

    std::optional<gfx::Color> backgroundColor;
    std::optional<std::string> label;
    std::optional<std::string> superColumnLabel;
    float width = 0;
    std::optional<gfx::Color> textColor;
    std::optional<gfx::Font> font;  // carried for hosts; the grid draws in its own font
    long long textAlignment = 0;    // 0 left, 1 centre, 2 right, 3 justified, 4 natural
    bool sortDisabled = false;
    bool numericHighlighting = false;
    std::optional<std::string> type;  // "progressView" draws a gauge

    // The label, or "" when there is none.
    const std::string& labelText() const;
};

using TQKDataGridColumnConfigPtr = std::shared_ptr<TQKDataGridColumnConfig>;

}  // namespace tq
