/*
 * Sets border width and colour together on each call, so a control that stops being editable loses
 * the border it had; selection counts only while it is editable.
 */
#include "controls/EditableBorder.h"

#include "graphics/Color.h"
#include "ui/Layer.h"

namespace tq {

void applyEditableBorder(ui::Layer& layer, bool editable, bool selected) {
    if (editable) {
        layer.setBorderWidth(1);
        layer.setBorderColor(selected ? gfx::Color::rgba(0, 0, 1) : gfx::Color::white(1.0 / 3.0));
    } else {
        layer.setBorderWidth(0);
        layer.setBorderColor(gfx::Color::white(0, 0));
    }
}

}  // namespace tq
