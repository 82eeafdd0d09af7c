#pragma once
// The border of the in-place editing controls (label, list, slider): an
// editable control has a 1-point border, blue while selected and dark grey
// otherwise; one that is not editable has none.
namespace ui {
class Layer;
}

namespace tq {

void applyEditableBorder(ui::Layer& layer, bool editable, bool selected);

}  // namespace tq
